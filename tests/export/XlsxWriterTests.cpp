// The parallel xlsx writer against the reference: a table of every kind of cell exported by
// TncExcelExport and written with libxlsxwriter as the exporter used to, compared part by part
// and cell by cell (compare_xlsx.py, openpyxl); the container checked with unzip and Python's
// zipfile for several thread counts and with the large-file fields; cancel and write failures
// of the writer itself; the ordered piece pool on its own.
#include "ZentixControls/TncExcelExport.h"
#include "vcl/DBClient.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include "xlsx/OrderedPiecePool.h"
#include "xlsx/XlsxSheet.h"
#include "xlsx/XlsxSummary.h"
#include "xlsx/XlsxWorkbookWriter.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include "ConceptRows.h"
#include "XlsxReader.h"
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A scratch file of no name for the sheets' pieces, as the exporter gives the writer one.
struct ScratchFile {
    // O_TMPFILE takes a directory, not a file name, and makes a file with no entry in it, so
    // nothing has to be deleted and the space is freed when the descriptor closes. Where the file
    // system refuses the flag, Fd is -1, which the constructor reports and the destructor skips.
    int Fd = ::open(QDir::tempPath().toLocal8Bit().constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ScratchFile() { EXPECT_GE(Fd, 0) << "no anonymous scratch file"; }
    ~ScratchFile() { if (Fd >= 0) ::close(Fd); }
};


// Stands for a row without a date. Zero and negative numbers are real dates for TDateTime, so they
// cannot mean "none". NaN is not equal even to itself, which is why the code asks std::isnan
// instead of comparing.
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

// A default QVariant is null and means that the cell is not written at all, which is different
// from a zero or an empty text. The members stand in the order of kFields, and the initialisers in
// Rows() depend on that order.
struct TRow {
    QVariant Text, Empl, Value, Number, Big, Flag;
    TDateTime Date = kNull;
};

// Four bytes of UTF-8 but a surrogate pair in UTF-16, so QString::size() counts it as 2. That
// makes it useful for testing the cut at the cell's length limit.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");

// Every kind of cell and the texts that are hard to write.
std::vector<TRow> Rows()
{
    // The position of each row matters: index i lands on sheet row i + 2, below the header. The
    // comparison test names cells by address, so index 3 is C5, index 5 is A7 and index 6 is C8. A
    // row inserted before those moves the addresses.
    return {
        {u"Peña D'Ángelo ü"_qs, 12345678.0, 1234.5, 7, qlonglong(1) << 53, true, EncodeDate(2024, 1, 31)},
        {u"<a href=\"x\">&amp; 'q' > b</a>"_qs, 98765432.0, -0.125, -3, qlonglong(-9000000000), false,
         EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0)},
        {}, // nothing at all: the row is left out
        {u"=1+1"_qs, 5.0, 0.1 + 0.2, 0, 0, {}, EncodeDate(1899, 6, 15)},
        {QString::fromLatin1("a\x01" "b\x1F" "c\r\n\td"), 1.0, 1e300, std::numeric_limits<int>::min(), {}, {},
         EncodeDate(1900, 1, 15)},
        {u"_x0041_ y _x00e9_"_qs, 2.0, -1e-7, std::numeric_limits<int>::max(), {}, {}, EncodeDate(1900, 3, 1)},
        {QString(40000, u'a'), 3.0, 1e15 + 0.5, {}, {}, {}, EncodeDate(9999, 12, 31)},
        // The emoji takes two of the cell's 32,767 units and no longer fits.
        {QString(32766, u'b') + kEmoji + u'c', 4.0, 123456789.125, {}, {}, {}, EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0)},
        {u" leading and trailing "_qs + kEmoji, {}, 0.0, 1, {}, true, EncodeDate(1, 1, 1)},
    };
}

// Label is UTF-8 and is read with fromUtf8, while Name is plain ASCII read as Latin-1.
struct TSpec {
    const char* Name;
    TFieldType Type;
    const char* Label;
};
// Columns are addressed by number elsewhere: ExpectedWidth treats 2 as the amount and 6 as the
// date, and WriteReference picks each cell's format by index. Reordering this table means changing
// both, and the value list in DataSet too.
const TSpec kFields[] = {
    {"TXT", TFieldType::ftString, "Texto & <más>"},  {"COD_EMPL", TFieldType::ftFloat, "Identificación"},
    {"VAL", TFieldType::ftFloat, "Valor"},           {"NUM", TFieldType::ftInteger, "Número"},
    {"BIG", TFieldType::ftLargeint, "Grande"},       {"SI", TFieldType::ftBoolean, "Sí o no"},
    {"FEC", TFieldType::ftDateTime, "Fecha"},
};

// Builds the in-memory table that both writers export. The fields have to be added before
// CreateDataSet, and each row goes through Append, the field setters and Post.
std::unique_ptr<TClientDataSet> DataSet(const std::vector<TRow>& rows)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsTipos"));
    for (const TSpec& f : kFields)
        ds->AddField({QString::fromLatin1(f.Name), f.Type, 0, QString::fromUtf8(f.Label)});
    ds->CreateDataSet();
    for (const TRow& r : rows) {
        ds->Append();
        // The first six fields in column order. A null is skipped and not assigned, so the field
        // keeps the empty state that Append gave it. The date is handled apart because its "none"
        // is a NaN and not a null QVariant.
        const QVariant values[] = {r.Text, r.Empl, r.Value, r.Number, r.Big, r.Flag};
        for (int c = 0; c < 6; ++c)
            if (!values[c].isNull())
                ds->Fields()[c]->SetAsVariant(values[c]);
        if (!std::isnan(r.Date))
            ds->Fields()[6]->SetAsDateTime(r.Date);
        ds->Post();
    }
    return ds;
}

// The column widths the exporter fits: the field's width, room for separators in amounts, the
// date's text, the label and the filter button; between 4 and 60.
double ExpectedWidth(const TField* field, int column)
{
    // Computed as a double because the amount's extra third need not be whole. A field 10 wide in
    // column 2 gives 10 + 3.33 + 1 = 14.33 before the label is considered.
    double width = field->DisplayWidth();
    if (column == 2)
        width += width / 3 + 1;
    // 31 December 2000 has two digits in both day and month, so a numeric date format is measured
    // at its full length.
    if (column == 6)
        width = std::max(width, double(FormatDateTime(FormatSettings.ShortDateFormat, EncodeDate(2000, 12, 31)).size()));
    // The label can win over the data: "Identificación" has 14 characters, so its column is at
    // least 14 + 2 + 1 = 17 wide.
    width = std::max(width, double(field->DisplayLabel().size()) + 2);
    return std::clamp(width + 1, 4.0, 60.0);
}

// At most 32,767 UTF-16 units, never half a character.
QByteArray CellText(QString text)
{
    // 40,000 letters are simply cut to 32,767. The row of 32,766 letters, an emoji and a "c" has
    // 32,769 units; the cut falls between the emoji's two halves.
    if (text.size() > 32767) {
        text.truncate(32767);
        // A lone high surrogate has no valid UTF-8 form, so it is dropped too. In the emoji row
        // this leaves the 32,766 letters alone.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text.toUtf8();
}

// The same workbook written with libxlsxwriter in constant-memory mode, as the exporter wrote it.
void WriteReference(const QString& path, TDataSet& ds, const std::vector<TRow>& rows, const TDocumentProperties& p)
{
    // Both byte arrays are named variables because the library receives bare pointers into them; a
    // temporary would be gone at the end of its statement.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory and flushes it when a later
    // one starts. Cells must therefore be written row by row from the top: the header first, then
    // the data in ascending order.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    // An ASSERT in a helper returns from the helper only. The calling test goes on and then fails
    // in the comparison, for want of a reference file.
    ASSERT_NE(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* integer = workbook_add_format(book);
    format_set_num_format(integer, "0");
    lxw_format* amount = workbook_add_format(book);
    format_set_num_format(amount, "#,##0.00");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");
    // Styles numbered in this order whatever the cells use first.
    for (lxw_format* f : {bold, integer, amount, date, dateTime})
        lxw_format_get_xf_index(f);

    // The properties structure holds plain char pointers, so these arrays have to stay alive until
    // workbook_set_properties has been called.
    QByteArray title = p.Title.toUtf8(), subject = p.Subject.toUtf8(), author = p.Author.toUtf8(),
                     company = p.Company.toUtf8(), comments = p.Comments.toUtf8();
    lxw_doc_properties properties{};
    // A null pointer leaves the property out of the file, whereas an empty string would be a
    // value. The cases without properties depend on this.
    properties.title = p.Title.isEmpty() ? nullptr : title.data();
    properties.subject = p.Subject.isEmpty() ? nullptr : subject.data();
    properties.author = p.Author.isEmpty() ? nullptr : author.data();
    properties.company = p.Company.isEmpty() ? nullptr : company.data();
    properties.comments = p.Comments.isEmpty() ? nullptr : comments.data();
    workbook_set_properties(book, &properties);
    for (const auto& [name, value] : p.Custom)
        workbook_set_custom_property_string(book, name.toUtf8().constData(), value.toUtf8().constData());

    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja 1");
    const lxw_col_t columns = lxw_col_t(ds.Fields().Count());
    for (lxw_col_t c = 0; c < columns; ++c)
        worksheet_set_column(sheet, c, c, ExpectedWidth(ds.Fields()[c], c), nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    // The filter spans the header in row 0 and the data in rows 1 to rows.size(), so the last row
    // index is the row count itself and not one less.
    worksheet_autofilter(sheet, 0, 0, lxw_row_t(rows.size()), columns - 1);
    for (lxw_col_t c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, c, ds.Fields()[c]->DisplayLabel().toUtf8().constData(), bold);
    // An empty text writes no cell, the same as a null one. The cut to the cell's limit happens
    // here, since libxlsxwriter refuses longer strings.
    auto text = [&](lxw_row_t at, lxw_col_t c, const QString& value) {
        if (!value.isEmpty())
            worksheet_write_string(sheet, at, c, CellText(value).constData(), nullptr);
    };
    // A row with nothing set still uses up its number, so the rows after it keep their place and
    // the sheet has a gap there.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRow& r = rows[i];
        const auto at = lxw_row_t(i + 1);
        if (!r.Text.isNull())
            text(at, 0, r.Text.toString());
        if (!r.Empl.isNull())
            worksheet_write_number(sheet, at, 1, r.Empl.toDouble(), integer);
        if (!r.Value.isNull())
            worksheet_write_number(sheet, at, 2, r.Value.toDouble(), amount);
        if (!r.Number.isNull())
            worksheet_write_number(sheet, at, 3, r.Number.toDouble(), integer);
        // A sheet stores numbers as doubles. The test's largest value, 2 to the power 53, still
        // converts exactly.
        if (!r.Big.isNull())
            worksheet_write_number(sheet, at, 4, double(r.Big.toLongLong()), integer);
        if (!r.Flag.isNull())
            worksheet_write_boolean(sheet, at, 5, r.Flag.toBool(), nullptr);
        if (!std::isnan(r.Date)) {
            int h, mi, s, ms;
            DecodeTime(r.Date, h, mi, s, ms);
            // TDateTime counts from 30 December 1899, so 2 is 1 January 1900 and 2958466 the day
            // after 31 December 9999; dates outside go in as text. Spreadsheets count a 29
            // February 1900 that never was, so days before 1 March 1900, which is 61, are lowered
            // by one: 15 January 1900 is 16 here and 15 in the sheet. Any hour, minute or second
            // selects the format with the time.
            if (r.Date < 2 || r.Date >= 2958466)
                text(at, 6, DateTimeToStr(r.Date));
            else
                worksheet_write_number(sheet, at, 6, r.Date < 61 ? r.Date - 1 : r.Date, h || mi || s ? dateTime : date);
        }
    }
    // Closing is what assembles the file, and it also frees the workbook with its sheets and
    // formats, so none of those pointers may be used afterwards.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// The expectations here do not stop the test. If the script prints nothing that parses, the result
// is an empty array, which reads as "no differences"; the caller notices because it demands an
// exact number of them.
QJsonArray Differences(const QString& ours, const QString& reference)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZENTIX_XLSX_COMPARE_SCRIPT), ours, reference});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// googletest builds a new fixture for each test, so each one starts with an empty directory of its
// own, which is removed together with its files when the fixture is destroyed.
class XlsxWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The environment belongs to the whole process, so TearDown removes the variable again
        // before the next test runs.
        qputenv("ZENTIX_OPEN_COMMAND", "none");
    }
    void TearDown() override { qunsetenv("ZENTIX_OPEN_COMMAND"); }

    // Takes every field in dataset order, so the exported columns line up with those of
    // WriteReference. The path returned is the one the exporter reports and not the one that was
    // asked for, so the caller opens the file really written.
    QString Export(TDataSet& ds, const TDocumentProperties& properties, const QString& name)
    {
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(&ds);
        for (TField* f : ds.Fields())
            exporter.CamposExportar.Add(f->FieldName());
        exporter.Properties = properties;
        exporter.OutputFile = Dir.filePath(name);
        exporter.ExportDataSet();
        return exporter.LastFile();
    }

    QTemporaryDir Dir;
};

// The same three cell differences are demanded for each set of properties. A property written
// differently would add a fourth and fail the count.
TEST_F(XlsxWriterTest, TheFileHoldsWhatTheReferenceWriterWritesForTheSameTable)
{
    const std::vector<TRow> rows = Rows();
    auto ds = DataSet(rows);
    TDocumentProperties full;
    full.Title = u"Reporte & <enero>"_qs;
    full.Subject = u"Nómina"_qs;
    full.Author = u"Área de Personal"_qs;
    full.Company = u"Compañía \"Uno\""_qs;
    full.Comments = u"Generado para revisión"_qs;
    full.Custom = {{u"Periodo"_qs, u"2024-01"_qs}, {u"Empresa"_qs, u"1 & 2"_qs}};
    TDocumentProperties empty;
    TDocumentProperties titleOnly;
    titleOnly.Title = u"Solo título"_qs;
    const std::pair<const char*, TDocumentProperties*> cases[] = {{"no properties", &empty},
                                                                   {"every property", &full},
                                                                   {"title only", &titleOnly}};
    for (const auto& [what, properties] : cases) {
        SCOPED_TRACE(what);
        const QString ours = Export(*ds, *properties, u"nuevo.xlsx"_qs);
        const QString reference = Dir.filePath(u"referencia.xlsx"_qs);
        WriteReference(reference, *ds, rows, *properties);
        const QJsonArray differences = Differences(ours, reference);
        // The intended differences: the reference writes a literal "_x0041_" as it is, which a
        // spreadsheet reads as "A", and rounds amounts to 16 digits; the file keeps the text and
        // the exact double.
        ASSERT_EQ(differences.size(), 3) << QJsonDocument(differences).toJson().toStdString();
        // The differences come in row order: C5, A7, C8. The text is therefore the middle one, and
        // the two rounded amounts are the first and the last.
        const QJsonObject d = differences[1].toObject();
        EXPECT_EQ(d[u"where"].toString(), u"Hoja 1!A7"_qs);
        EXPECT_EQ(d[u"ours"].toObject()[u"value"].toString(), u"_x0041_ y _x00e9_"_qs);
        EXPECT_EQ(d[u"reference"].toObject()[u"value"].toString(), u"A y é"_qs);
        // Both values need 17 significant digits. With 16, 0.1 + 0.2 becomes 0.3 and 1e15 + 0.5
        // loses its half.
        const std::pair<const char*, double> rounded[] = {{"Hoja 1!C5", 0.1 + 0.2}, {"Hoja 1!C8", 1e15 + 0.5}};
        for (int i = 0; i < 2; ++i) {
            const QJsonObject r = differences[i == 0 ? 0 : 2].toObject();
            EXPECT_EQ(r[u"where"].toString().toStdString(), rounded[i].first);
            EXPECT_TRUE(r[u"rounded"].toBool());
            EXPECT_EQ(r[u"ours"].toObject()[u"value"].toDouble(), rounded[i].second) << "the stored double exactly";
        }
    }
}

TEST(XlsxText, EveryTextBecomesWellFormedXmlThatReadsBackAsTheText)
{
    struct TCase {
        const char* Input;
        const char* Xml;
    };
    // A control character becomes _xHHHH_, and so does a carriage return, which an XML parser
    // would otherwise turn into a line feed. Text that already looks like such an escape has its
    // first underscore escaped: "_x0041_" becomes "_x005F_x0041_". With three digits or letters
    // beyond F it is no escape and stays. Some literals are split in two because a hex escape
    // would otherwise swallow a following "b" as another digit.
    const TCase cases[] = {
        {"plain", "plain"},
        {"a & b < c > d \"q\"", "a &amp; b &lt; c &gt; d \"q\""},
        {"\x01\x1F\r\n\t", "_x0001__x001F__x000D_\n\t"},
        {"_x0041_", "_x005F_x0041_"},
        {"_X0041_ _Xffff_", "_x005F_X0041_ _x005F_Xffff_"},
        {"_x004_ _xZZZZ_ _x", "_x004_ _xZZZZ_ _x"},
        // Invalid UTF-8 (a stray byte, a cut sequence, an overlong form, a surrogate) is replaced.
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE", "_xFFFE_"},
        {"\xC3\xB1\xF0\x9F\x98\x80", "\xC3\xB1\xF0\x9F\x98\x80"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Input);
        // AppendText adds to the end of what it is given, so each case needs a fresh string.
        std::string xml;
        xlsx::AppendText(xml, c.Input);
        EXPECT_EQ(xml, c.Xml);
        // The decoder keeps state and its error flag between calls, so each case has its own. It
        // checks that the output is valid UTF-8 even when the input was not.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(QByteArray::fromStdString(xml));
        EXPECT_FALSE(utf8.hasError());
    }
    // Inside an attribute a double quote would end the value, so it is escaped there, while the
    // second case above leaves quotes in cell text alone.
    std::string attribute;
    xlsx::AppendAttribute(attribute, "a\"b");
    EXPECT_EQ(attribute, "a&quot;b");

}

// The sheet's number is the shortest text that reads back as the very double, in the reference's
// notation (fixed from 1E-04 to below 1E+16); the CSV's the same digits, never with an exponent.
TEST(XlsxNumbers, EveryDoubleIsWrittenAsTheShortestTextThatReadsBackAsItself)
{
    struct TCase {
        double Value;
        const char* Sheet;
        const char* Csv; // nullptr: too long to spell out here
    };
    // The cases lie on both sides of each change of notation: 1e15 is written in full and 1e16
    // with an exponent. For 1234567890123456789 the nearest double is 1234567890123456768, and the
    // CSV spells out that whole number. 5e-324 and 1.7976931348623157e308 are the smallest and the
    // largest positive doubles.
    const TCase cases[] = {
        {12345678, "12345678", "12345678"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {315072.92000000004, "315072.92000000004", "315072.92000000004"},
        {-9000000000, "-9000000000", "-9000000000"},
        {1e300, "1E+300", nullptr},
        {-1.5e-7, "-1.5E-07", "-0.00000015"},
        {1e-4, "0.0001", "0.0001"},
        {1e15, "1000000000000000", "1000000000000000"},
        {1e15 + 0.5, "1000000000000000.5", "1000000000000000.5"},
        {1e16, "1E+16", "10000000000000000"},
        {1e21, "1E+21", "1000000000000000000000"},
        {123456789012345680.0, "1.2345678901234568E+17", "123456789012345680"},
        {1234567890123456789.0, "1.2345678901234568E+18", "1234567890123456768"},
        {5e-324, "5E-324", nullptr},
        {1.7976931348623157e308, "1.7976931348623157E+308", nullptr},
        {-0.0, "-0", "-0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sheet);
        std::string sheet, csv;
        xlsx::AppendNumber(sheet, c.Value);
        xlsx::AppendShortestNumber(csv, c.Value, true);
        EXPECT_EQ(sheet, c.Sheet);
        if (c.Csv) {
            EXPECT_EQ(csv, c.Csv);
        }
        // Checked for the cases without an expected CSV text as well, whose digits are otherwise
        // verified only by reading them back.
        EXPECT_EQ(csv.find_first_of("eE"), std::string::npos) << csv;
        for (const std::string& text : {sheet, csv}) {
            const double back = std::strtod(text.c_str(), nullptr);
            // Compares the bits, because == holds 0.0 and -0.0 to be equal and would miss a lost
            // sign.
            EXPECT_EQ(std::memcmp(&back, &c.Value, sizeof back), 0) << text << " reads back as another double";
        }
    }
}

// Rows enough for many pieces of a small size.
std::unique_ptr<TClientDataSet> BigDataSet(int rows)
{
    // The container test relies on what these rows hold: the second column is the row's index from
    // 0 and the third is that index times 1.25.
    return testdata::ConceptRows(QStringLiteral("CdsGrande"), rows);
}

// Pairs the first three fields with a text, an integer and an amount by position. The columns keep
// pointers to the dataset's fields, so the dataset has to outlive them.
std::vector<xlsx::TColumn> Columns(TDataSet& ds)
{
    std::vector<xlsx::TColumn> columns;
    const xlsx::TCellKind kinds[] = {xlsx::TCellKind::Text, xlsx::TCellKind::Integer, xlsx::TCellKind::Amount};
    for (int c = 0; c < 3; ++c)
        columns.push_back({ds.Fields()[c], kinds[c], 20, ds.Fields()[c]->FieldName().toStdString(), {}});
    return columns;
}

// Writes the dataset's three columns with the writer itself into `path`.
void WriteDirect(TDataSet& ds, const QString& path, const xlsx::TWriterSettings& settings, std::size_t rowsPerSheet,
                 std::vector<xlsx::TColumn> columns = {}, xlsx::TXlsxWorkbookWriter::TProgress progress = {},
                 const xlsx::TSummarySheet* summary = nullptr)
{
    // An empty list stands for the usual three columns, so only tests that need others pass their
    // own.
    if (columns.empty())
        columns = Columns(ds);
    xlsx::TWorkbookLayout formats;
    formats.DateFormat = "dd/mm/yyyy";
    formats.DateTimeFormat = "dd/mm/yyyy hh:mm:ss";
    formats.Created = 1700000000; // a fixed time, so that runs can be compared byte for byte
    const TDocumentProperties properties;
    // Settings and OnProgress are set after construction and have to be in place before Write,
    // which does all the work.
    xlsx::TXlsxWorkbookWriter writer(columns, std::size_t(ds.RecordCount()), rowsPerSheet, formats, properties, summary);
    writer.Settings = settings;
    writer.OnProgress = std::move(progress);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The cancel and failure tests make Write throw, and this guard closes the output on that path
    // too. Write is lent both descriptors; closing them stays with this function.
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } close{fd};
    const ScratchFile scratch;
    writer.Write(fd, scratch.Fd);
}

// {"testzip", "zip64" (entries whose local header has the large-file fields), "sheets": [{"name",
// "rows", "first", "last"}]}, read with zipfile and openpyxl.
QJsonObject CheckContainer(const QString& path)
{
    // The large-file fields are looked for by hand in each entry's local header, since zipfile
    // reports what the central directory says. That header has 30 fixed bytes, with the lengths of
    // the name and of the extra data in the last four. The extra data is a chain of tag, size and
    // content, and tag 1 marks the 64-bit sizes. "first" is the second row, the one below the
    // header.
    static const char* script = R"py(
import json, struct, sys, zipfile, openpyxl
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    zip64 = []
    with open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset)
            head = f.read(30)
            name_len, extra_len = struct.unpack("<HH", head[26:30])
            extra = f.read(name_len + extra_len)[name_len:]
            at = 0
            while at + 4 <= len(extra):
                tag, size = struct.unpack("<HH", extra[at:at + 4])
                if tag == 1:
                    zip64.append(info.filename)
                at += 4 + size
book = openpyxl.load_workbook(path, read_only=True)
sheets = []
for ws in book.worksheets:
    rows = [[c for c in r] for r in ws.iter_rows(values_only=True)]
    sheets.append({"name": ws.title, "rows": len(rows), "first": list(rows[1]) if len(rows) > 1 else [],
                   "last": list(rows[-1])})
json.dump({"testzip": bad, "zip64": zip64, "sheets": sheets}, sys.stdout)
)py";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The -t option makes unzip read every entry and check its checksum; 0 means all were sound. A
// timeout, a crash or a missing program gives -1, so none of them can pass for a success.
int UnzipTest(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    if (!unzip.waitForFinished(120000))
        return -1;
    return unzip.exitStatus() == QProcess::NormalExit ? unzip.exitCode() : -1;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 12,000 rows at 5,000 a sheet give two full sheets and one of 2,000, so both a full sheet and a
// partly filled last one are covered.
TEST_F(XlsxWriterTest, TheContainerIsSoundForAnyThreadCountAndWithTheLargeFileFields)
{
    constexpr int kRows = 12000;
    auto ds = BigDataSet(kRows);
    for (const bool zip64 : {false, true}) {
        // Begins empty again for each setting of the large-file fields, since those change the
        // bytes. Only files of different thread counts are compared with each other.
        QByteArray first;
        for (const unsigned threads : {1u, 2u, 15u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (zip64 ? ", zip64" : ""));
            xlsx::TWriterSettings settings;
            settings.Threads = threads;
            settings.PieceBytes = 64 << 10; // some twenty pieces a sheet
            // With a threshold of 0 every sheet entry gets the large-file fields without needing
            // gigabytes of data. The other value is the largest size that fits the ordinary 32-bit
            // fields, far above these sheets.
            settings.Zip64Threshold = zip64 ? 0 : 0xFFFFFFFFu;
            const QString path = Dir.filePath(QStringLiteral("hilos-%1.xlsx").arg(threads));
            WriteDirect(*ds, path, settings, 5000);
            EXPECT_EQ(UnzipTest(path), 0);
            const QJsonObject check = CheckContainer(path);
            EXPECT_TRUE(check[u"testzip"].isNull());
            const QJsonArray sheets = check[u"sheets"].toArray();
            ASSERT_EQ(sheets.size(), 3);
            const int rows[] = {5000, 5000, 2000};
            // For the third sheet, s = 2: it has 2,001 rows with the header, its first index is
            // 10,000, its last 11,999, and the last amount 11,999 * 1.25 = 14,998.75. A piece
            // lost, repeated or put on the wrong sheet would shift these.
            for (int s = 0; s < 3; ++s) {
                const QJsonObject sheet = sheets[s].toObject();
                EXPECT_EQ(sheet[u"name"].toString(), QStringLiteral("Hoja %1").arg(s + 1));
                EXPECT_EQ(sheet[u"rows"].toInt(), rows[s] + 1);
                EXPECT_EQ(sheet[u"first"].toArray()[1].toInt(), s * 5000);
                EXPECT_EQ(sheet[u"last"].toArray()[1].toInt(), s * 5000 + rows[s] - 1);
                EXPECT_DOUBLE_EQ(sheet[u"last"].toArray()[2].toDouble(), (s * 5000 + rows[s] - 1) * 1.25);
            }
            const QJsonArray large = check[u"zip64"].toArray();
            if (zip64) {
                EXPECT_EQ(large, (QJsonArray{u"xl/worksheets/sheet1.xml"_qs, u"xl/worksheets/sheet2.xml"_qs,
                                             u"xl/worksheets/sheet3.xml"_qs}));
            } else {
                EXPECT_TRUE(large.isEmpty());
            }
            // The pieces are the same whoever compresses them: so is the file.
            const QByteArray bytes = Contents(path);
            if (first.isEmpty())
                first = bytes;
            // Possible only because WriteDirect fixes the creation time. The comparison sits
            // inside EXPECT_TRUE so that a failure does not print two whole files.
            EXPECT_TRUE(bytes == first) << "differs from the one-thread file";
        }
    }
}

// Each piece adds its rows to a part of the summary of its own, on whichever thread makes it; the
// parts joined give the same sheet for any thread count, however the groups spread over the
// pieces and the sheets, and it adds up the data sheets exactly.
TEST_F(XlsxWriterTest, TheSummaryIsTheSameForAnyThreadCountAndAddsUpEveryPiece)
{
    // Group and employee are the row number modulo 7 and 50, so every pair turns up within 350
    // rows. Each group is therefore spread over all three sheets and over many small pieces, and
    // the partial results really have to be merged.
    constexpr int kRows = 12000;
    TClientDataSet ds(nullptr, QStringLiteral("CdsResumen"));
    ds.AddField({QStringLiteral("COD_CONC"), TFieldType::ftInteger, 0, QStringLiteral("Concepto")});
    ds.AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Empleado")});
    ds.AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds.CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
        ds.Append();
        ds.Fields()[0]->SetAsInteger(i % 7);
        ds.Fields()[1]->SetAsFloat(1000 + i % 50);
        // Amounts to the cent, as payroll values are; their binary sums are not.
        ds.Fields()[2]->SetAsFloat(((i % 13 - 6) * 123457 + i % 100) / 100.0);
        ds.Post();
    }
    const xlsx::TCellKind kinds[] = {xlsx::TCellKind::Integer, xlsx::TCellKind::Identification, xlsx::TCellKind::Amount};
    std::vector<xlsx::TColumn> columns;
    for (int c = 0; c < 3; ++c)
        columns.push_back({ds.Fields()[c], kinds[c], 12, ds.Fields()[c]->DisplayLabel().toStdString(), {}});
    // Set before the summary is filled in below, because Sums takes its own copy of this column,
    // format included.
    columns[2].NumberFormat = "#,##0.00;[Red]-#,##0.00";
    // One line for each value of the key, with the count of different employees, the count of rows
    // and the sum of the amounts. WriteDirect receives only a pointer to it, so it has to live
    // through the write.
    xlsx::TSummarySheet summary;
    summary.SheetName = "Resumen";
    summary.Keys = {columns[0]};
    summary.Distinct = {columns[1]};
    summary.Sums = {columns[2]};
    summary.DistinctHeader = "Empleados";
    summary.RowsHeader = "Filas";
    summary.TotalLabel = "Total";

    QByteArray first;
    for (const unsigned threads : {1u, 2u, 15u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        xlsx::TWriterSettings settings;
        settings.Threads = threads;
        // The piece size changes along with the thread count, so the sums are also compared
        // between a sheet added up in one go and one joined from many parts.
        settings.PieceBytes = threads == 1 ? 64 << 20 : 16 << 10; // one piece a sheet, or dozens
        const QString path = Dir.filePath(QStringLiteral("resumen-%1.xlsx").arg(threads));
        WriteDirect(ds, path, settings, 5000, columns, {}, &summary);
        // The reader gives both what the summary sheet says and the same figures recomputed from
        // the data sheets, so the two can be compared without repeating the arithmetic here.
        const QJsonObject read =
            testxlsx::ReadSummary(path, u"Resumen"_qs, u"Empleados"_qs, u"Filas"_qs, {u"Empleado"_qs});
        EXPECT_EQ(read[u"sheets"].toArray(), (QJsonArray{u"Hoja 1"_qs, u"Hoja 2"_qs, u"Hoja 3"_qs, u"Resumen"_qs}));
        const QJsonArray groups = read[u"recomputed"].toArray();
        ASSERT_EQ(groups.size(), 7);
        EXPECT_EQ(read[u"summary"].toArray(), groups);
        EXPECT_EQ(read[u"summary_total"].toObject(), read[u"recomputed_total"].toObject());
        EXPECT_EQ(read[u"summary_total"].toObject()[u"rows"].toInt(), kRows);
        EXPECT_EQ(read[u"summary_total"].toObject()[u"distinct"].toInt(), 50);
        for (const QJsonValue& group : groups)
            EXPECT_EQ(group.toObject()[u"distinct"].toInt(), 50) << "seven and fifty have no common factor";
        // Sheet 4 is the summary, after the three data sheets. It is unpacked and compared as XML
        // because pieces of different sizes may compress to different bytes even when their
        // content is the same.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet4.xml")});
        ASSERT_TRUE(unzip.waitForFinished(60000));
        const QByteArray sheet = unzip.readAllStandardOutput();
        // Without this check, two failed extractions would both be empty and would count as equal.
        ASSERT_TRUE(sheet.contains("<sheetData>")) << sheet.left(200).toStdString();
        if (first.isEmpty())
            first = sheet;
        EXPECT_TRUE(sheet == first) << "differs from the one-thread summary";
    }
}

TEST_F(XlsxWriterTest, ProgressComesFromTheCallingThreadAndAnExceptionThereStopsTheWriting)
{
    auto ds = BigDataSet(20000);
    xlsx::TWriterSettings settings;
    settings.Threads = 4;
    settings.PieceBytes = 16 << 10;
    // No minimum time between calls, so progress is reported as often as the writer can and the
    // test does not depend on the speed of the machine.
    settings.ProgressInterval = std::chrono::milliseconds(0);
    const auto caller = std::this_thread::get_id();
    // Neither this vector nor the flag has a lock: the calls are expected on the calling thread
    // alone, which is what the test verifies.
    std::vector<std::size_t> seen;
    bool otherThread = false;
    auto progress = [&](std::size_t done, std::size_t total) {
        otherThread |= std::this_thread::get_id() != caller;
        seen.push_back(done);
        EXPECT_EQ(total, 20000u);
        // Abort throws EAbort out of the callback. The limit lies well inside the 20,000 rows, so
        // pieces are still outstanding when it is passed.
        if (done > 5000)
            Abort();
    };
    // 1,048,575 is the sheet's limit of 1,048,576 rows less the header, so everything goes on one
    // sheet.
    EXPECT_THROW(WriteDirect(*ds, Dir.filePath(u"cancelado.xlsx"_qs), settings, 1048575, {}, progress), EAbort);
    EXPECT_FALSE(otherThread);
    ASSERT_GE(seen.size(), 2u);
    // The first call comes with nothing written yet, so a caller can show its progress at 0 before
    // the work begins.
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_GT(seen.back(), 5000u);
    EXPECT_LT(seen.back(), 20000u) << "stopped while pieces were still being written";
}

// The exception has to arrive with its own type: the expectation names EConvertError, so a generic
// error raised in its place would fail.
TEST_F(XlsxWriterTest, AFailureInAWorkerReachesTheCallingThread)
{
    auto ds = BigDataSet(3000);
    std::vector<xlsx::TColumn> columns = Columns(*ds);
    // Text read as an integer: the field refuses it in whichever thread formats the row.
    columns[0].Kind = xlsx::TCellKind::Integer;
    xlsx::TWriterSettings settings;
    settings.Threads = 3;
    settings.PieceBytes = 8 << 10;
    EXPECT_THROW(WriteDirect(*ds, Dir.filePath(u"fallo.xlsx"_qs), settings, 1048575, columns), EConvertError);
}

TEST_F(XlsxWriterTest, AFullDiskIsAWriteErrorWithItsCause)
{
    auto ds = BigDataSet(2000);
    const std::vector<xlsx::TColumn> columns = Columns(*ds);
    xlsx::TWorkbookLayout formats;
    const TDocumentProperties properties;
    // The writer is used directly here and not through WriteDirect, because the output has to be a
    // device that is already there and not a new file.
    xlsx::TXlsxWorkbookWriter writer(columns, 2000, 1048575, formats, properties);
    writer.Settings.Threads = 2;
    // /dev/full opens normally but answers each write with "no space left", so a full disk can be
    // tried without filling one.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full here";
    // Caught by hand because EXPECT_THROW checks only the type, and the error code matters as
    // well. The scratch file is on the ordinary temporary directory, so the failure comes from the
    // output alone.
    try {
        const ScratchFile scratch;
    writer.Write(fd, scratch.Fd);
        ADD_FAILURE() << "wrote to a full disk";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC) << e.what();
    }
    ::close(fd);
}

TEST_F(XlsxWriterTest, ACancelWhileTheFileIsWrittenLeavesNothingBehind)
{
    // One thread and rows enough for many pieces, so that the writing takes several progress calls.
    qputenv("ZENTIX_EXPORT_THREADS", "1");
    auto ds = BigDataSet(400000);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    for (TField* f : ds->Fields())
        exporter.CamposExportar.Add(f->FieldName());
    exporter.OutputFile = Dir.filePath(u"cancelado.xlsx"_qs);
    // Doubles as the evidence that the abort happened midway: it stays 0 if no call came between
    // the start and the end.
    std::size_t stoppedAt = 0;
    exporter.OnProgress = [&](std::size_t done, std::size_t total) {
        // The calls at 0 and at the total are let through, so the abort falls when part of the
        // rows is done and an unfinished output has to be cleaned up.
        if (done > 0 && done < total) {
            stoppedAt = done;
            Abort();
        }
    };
    EXPECT_THROW(exporter.ExportDataSet(), EAbort);
    // EXPECT_THROW does not leave the function when it fails, so this line is reached either way
    // and later tests do not inherit the single thread.
    qunsetenv("ZENTIX_EXPORT_THREADS");
    EXPECT_GT(stoppedAt, 0u) << "no progress call came while the file was written";
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would also be found.
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

using namespace std::chrono_literals;
using TIndexPool = xlsx::TOrderedPiecePool<std::size_t>;

// Waits up to `seconds` for `done`; whether it came.
template <class TDone>
bool WaitUntil(TDone done, int seconds = 10)
{
    // A steady clock, so a change of the system time can neither cut the wait short nor stretch
    // it. The condition is tested before the deadline, and so at least once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Every maker the same: `make` for each piece.
TIndexPool::TNewMaker Makers(TIndexPool::TMake make)
{
    // The pool asks for a new maker through a factory; here each call returns a copy of the same
    // function. The tests' functions capture by reference, so all the copies share the same
    // counters.
    return [make = std::move(make)] { return make; };
}

// Counts the makes under way, so a test can tell that none outlives the pool.
struct TMakeCount {
    std::atomic<int> Started{0}, Finished{0};
    // Counting in the destructor covers makes that end by an exception too; otherwise a failing
    // piece would look unfinished for ever.
    struct TScope {
        TMakeCount& Count;
        explicit TScope(TMakeCount& count) : Count(count) { ++Count.Started; }
        ~TScope() { ++Count.Finished; }
    };
    // Also true before the first make has started, so it means something only once work is known
    // to have begun.
    bool Idle() const { return Started == Finished; }
};

// The bound is 2 * threads + 1, so 3 pieces for one worker and 7 for three. It limits how much
// finished work can pile up in memory while the caller is slow.
TEST(OrderedPiecePool, NoMorePiecesAreInFlightThanTheBound)
{
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        // A piece is in flight from its start until the caller asks for the next one.
        std::atomic<int> inFlight{0}, most{0};
        auto make = [&](std::size_t index, xlsx::TPieceWorker&) {
            // Keeps the highest count seen. When another thread changes `most` first, the exchange
            // loads the new value into `seen`, and the loop goes on only while this count is still
            // higher.
            const int now = ++inFlight;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            return index;
        };
        // Declared after the counters and the function that its workers use, so it is destroyed
        // before them.
        TIndexPool pool(60, threads, Makers(make));
        const int bound = int(pool.InFlightBound());
        EXPECT_EQ(bound, 2 * int(threads) + 1);
        // The workers run ahead up to the bound and stop there while the caller takes nothing.
        EXPECT_TRUE(WaitUntil([&] { return inFlight == bound; }));
        // Reaching the bound does not show that the workers stop there, so they get a little more
        // time to overrun it.
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(inFlight, bound) << "the workers ran past the bound";
        // The previous piece is given back by the next Take, so the count is lowered just before
        // that call. Lowering it afterwards would let a worker start a new piece first and push
        // the count over the bound. The first Take has nothing to give back.
        for (std::size_t i = 0; i < pool.Pieces(); ++i) {
            if (i > 0)
                --inFlight;
            EXPECT_EQ(pool.Take(), i);
        }
        EXPECT_EQ(most, bound);
    }
}

TEST(OrderedPiecePool, PiecesComeInOrderWhateverOrderTheWorkersFinishThem)
{
    constexpr std::size_t kPieces = 50;
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        std::mutex mutex;
        std::vector<std::size_t> finished;
        std::set<std::thread::id> makers;
        std::atomic<bool> pieceOneDone{false};
        auto make = [&](std::size_t index, xlsx::TPieceWorker&) {
            // With company, the first piece ends only after the second.
            if (index == 0 && threads > 1) {
                // A single worker could never satisfy this wait, because piece 1 would come only
                // after piece 0; hence the condition on the thread count.
                EXPECT_TRUE(WaitUntil([&] { return pieceOneDone.load(); }));
            }
            // Several workers get here at once, and neither the vector nor the set can be changed
            // by two threads together.
            std::lock_guard lock(mutex);
            finished.push_back(index);
            makers.insert(std::this_thread::get_id());
            if (index == 1)
                pieceOneDone = true;
            // Not the bare index, so that the check shows the made value reaching the caller and
            // not merely a counter.
            return 1000 + index;
        };
        std::vector<std::size_t> taken;
        {
            TIndexPool pool(kPieces, threads, Makers(make));
            EXPECT_EQ(pool.Threads(), threads);
            while (!pool.AllTaken())
                taken.push_back(pool.Take());
            // Asking for more than there is raises an error at once instead of waiting for a piece
            // that will never come.
            EXPECT_THROW(pool.Take(), std::logic_error);
        }
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < kPieces; ++i)
            expected.push_back(1000 + i);
        EXPECT_EQ(taken, expected);
        ASSERT_EQ(finished.size(), kPieces);
        if (threads > 1) {
            EXPECT_NE(finished.front(), 0u) << "the pieces were finished in order: nothing shown";
        }
        // At most, not exactly: a worker may find all the pieces gone before it gets one.
        EXPECT_LE(makers.size(), threads);
        EXPECT_EQ(makers.count(std::this_thread::get_id()), 0u) << "a piece was made on the calling thread";
    }
}

// A worker's `error` at the sixth piece: the workers busy with later pieces are stopped, the
// caller gets the error, and once the pool is gone no make is under way.
template <class TError>
void ExpectTheWorkersFailureInTheCaller(const TError& error)
{
    TMakeCount count;
    std::atomic<int> later{0}, stoppedEarly{0};
    // Pieces 0 to 4 are finished at once, piece 5 fails, and any later one waits up to 30 seconds
    // for the stop. A pool that did not signal its workers would leave `stoppedEarly` at 0.
    auto make = [&](std::size_t index, xlsx::TPieceWorker& worker) -> std::size_t {
        const TMakeCount::TScope scope(count);
        if (index == 5) {
            // Once another worker is busy with a later piece.
            EXPECT_TRUE(WaitUntil([&] { return later > 0; }));
            throw error;
        }
        if (index > 5) {
            ++later;
            // Only the pool's stop ends these.
            if (WaitUntil([&] { return worker.Stopping(); }, 30))
                ++stoppedEarly;
        }
        return index;
    };
    std::size_t taken = 0;
    {
        TIndexPool pool(100, 4, Makers(make));
        try {
            for (; taken < pool.Pieces(); ++taken)
                pool.Take();
            ADD_FAILURE() << "no failure came";
        } catch (const TError&) {
        }
        // Stopped by the failure itself, before the pool is destroyed.
        EXPECT_TRUE(WaitUntil([&] { return count.Idle(); }));
        EXPECT_GT(stoppedEarly, 0);
    }
    // The five pieces before the failing one may still be handed over, but never the sixth or one
    // after it. The error can also come sooner, so fewer is allowed.
    EXPECT_LE(taken, 5u);
    EXPECT_TRUE(count.Idle());
    // The workers cannot run far ahead of the caller, so at the time of the failure most of the
    // 100 pieces have not been started.
    EXPECT_LT(count.Started, 100) << "the other pieces were made all the same";
}

TEST(OrderedPiecePool, AWorkersFailureOfAnyKindStopsTheOthersAndIsRaisedInTheCaller)
{
    {
        SCOPED_TRACE("std::bad_alloc");
        ExpectTheWorkersFailureInTheCaller(std::bad_alloc());
    }
    {
        SCOPED_TRACE("EConvertError");
        ExpectTheWorkersFailureInTheCaller(EConvertError(u"«abc» no es un número"_qs));
    }
    {
        SCOPED_TRACE("not an exception class");
        // An int derives from no exception class, so this passes only if the pool carries over
        // whatever was thrown and not just std::exception.
        ExpectTheWorkersFailureInTheCaller(42);
    }
}

TEST(OrderedPiecePool, ProgressRunsOnTheCallerWithNoWorkerHoldingAndItsAbortStopsThePool)
{
    TMakeCount count;
    std::atomic<int> holding{0};
    auto make = [&](std::size_t index, xlsx::TPieceWorker& worker) {
        const TMakeCount::TScope scope(count);
        for (int batch = 0; batch < 5; ++batch) {
            // The lock is named so that it lasts to the end of the round; an unnamed one would be
            // released at once. Between rounds the worker lets go, which gives the caller its
            // chance to run the progress call.
            const std::shared_lock held = worker.Hold();
            // Asked again in each round after the lock is obtained, because the stop may have come
            // during the wait for it. The value returned then is a filler that nobody takes.
            if (worker.Stopping())
                return std::size_t(0);
            ++holding;
            std::this_thread::sleep_for(200us);
            --holding;
        }
        return index;
    };
    const auto caller = std::this_thread::get_id();
    int calls = 0, whileHeld = 0, elsewhere = 0;
    auto progress = [&] {
        ++calls;
        // `holding` is above 0 only while some worker has its lock, so any count here means that
        // progress ran beside a worker at work.
        whileHeld += holding != 0;
        elsewhere += std::this_thread::get_id() != caller;
        if (calls == 5)
            Abort();
    };
    {
        TIndexPool pool(200, 4, Makers(make), progress, 0ms);
        EXPECT_THROW(
            {
                while (!pool.AllTaken())
                    pool.Take();
            },
            EAbort);
        EXPECT_TRUE(WaitUntil([&] { return count.Idle(); })) << "the workers went on after the abort";
        // After an abort the remaining pieces will not be made, so a further Take fails at once
        // and does not block.
        EXPECT_THROW(pool.Take(), std::logic_error);
    }
    // Exactly five: neither the later Take nor the pool's destruction calls progress again after
    // it has thrown.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(whileHeld, 0);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(count.Idle());
    EXPECT_LT(count.Started, 200);
}

TEST(OrderedPiecePool, ZeroPiecesStartNoWorker)
{
    std::atomic<int> makers{0};
    // The factory itself is counted here, so the test sees even a worker that was set up and then
    // found nothing to do.
    TIndexPool pool(0, 4, [&] {
        ++makers;
        return TIndexPool::TMake([](std::size_t index, xlsx::TPieceWorker&) { return index; });
    });
    // Four threads were asked for, but the pool reports those it really has.
    EXPECT_EQ(pool.Threads(), 0u);
    EXPECT_TRUE(pool.AllTaken());
    EXPECT_THROW(pool.Take(), std::logic_error);
    EXPECT_EQ(makers, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt wants an application object before QProcess and the rest are used. It keeps a reference
    // to argc, which lives as long as main does, and googletest then removes its own options from
    // the arguments.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
