// The spreadsheet exporter, end to end: datasets built in memory are exported to a temporary
// folder and the files are read back with openpyxl (tests/support/xlsx_dump.py), cell by cell.
#include "CsvReader.h"
#include "TncExportFile.h"
#include "XlsxReader.h"
#include "ZentixControls/ExportInterrupts.h"
#include "ZentixControls/TncExcelExport.h"
#include "vcl/Clock.h"
#include "vcl/DBClient.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// Both printers stand in the global namespace, outside the anonymous one below, because the test
// library finds PrintTo through the namespace of its argument's type. The bar between the items
// keeps file names with blanks or commas readable.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '{' << list.join(u" | "_qs).toStdString() << '}'; }

namespace {

// One sheet as the reading script describes it. Rows is an array of rows, each an array of cell
// objects with the keys t (type), v (value), f (number format) and bold; row 0 is the sheet's
// first row. ReadXlsx fills the members by position, so a member added or moved here has to be
// added or moved there too.
struct TSheet {
    QString Name;
    QString Freeze;
    QString AutoFilter;
    QJsonObject Widths;
    qint64 XmlSize = 0;
    QJsonArray Rows;
    QString PrintTitles;
    QString Orientation;
    bool FitToWidth = false;

    int RowCount() const { return int(Rows.size()); }
    // An index outside the array gives an empty object rather than a crash, so a missing cell
    // reads as an empty type and value. That is why the tests assert the row count before they
    // look at cells.
    QJsonObject Cell(int row, int column) const { return Rows.at(row).toArray().at(column).toObject(); }
    QString Type(int row, int column) const { return Cell(row, column)[u"t"].toString(); }
    QJsonValue Value(int row, int column) const { return Cell(row, column)[u"v"]; }
    QString Format(int row, int column) const { return Cell(row, column)[u"f"].toString(); }
};

// The file as an independent reader sees it.
std::vector<TSheet> ReadXlsx(const QString& path)
{
    std::vector<TSheet> sheets;
    for (const QJsonValue& value : testxlsx::Read(path)[u"sheets"].toArray()) {
        const QJsonObject s = value.toObject();
        // The order follows TSheet's members. The size comes through a double because JSON has one
        // kind of number; every whole number up to 2^53 survives that exactly.
        sheets.push_back({s[u"name"].toString(), s[u"freeze"].toString(), s[u"filter"].toString(),
                          s[u"widths"].toObject(), qint64(s[u"xml_size"].toDouble()), s[u"rows"].toArray(),
                          s[u"print_titles"].toString(), s[u"orientation"].toString(), s[u"fit_to_width"].toBool()});
    }
    return sheets;
}

// Everything in a folder, hidden temporaries included.
QStringList Entries(const QString& folder)
{
    // Hidden and System have to be asked for, since a plain listing leaves them out, and a
    // forgotten temporary could be just such a file. Without the dot entries an empty folder gives
    // an empty list, and the order by name lets the tests compare whole lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void Set(TDataSet& ds, const char* name, const QVariant& value)
{
    // A null variant leaves the field untouched, so in a freshly appended row it stays null. The
    // tables of rows below write {} for that. It does not clear a field that already has a value.
    if (!value.isNull())
        ds.FieldByName(QString::fromLatin1(name))->SetAsVariant(value);
}

// The report's kinds of columns, a hidden one among them.
std::unique_ptr<TClientDataSet> PayrollDataSet()
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsPrueba"));
    ds->AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Identificación")});
    ds->AddField({QStringLiteral("NOM_EMPL"), TFieldType::ftString, 0, QStringLiteral("Nombre del Empleado")});
    ds->AddField({QStringLiteral("COD_AREA"), TFieldType::ftInteger, 0, QStringLiteral("Cód. Área")});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds->AddField({QStringLiteral("FEC_ACUM"), TFieldType::ftDateTime, 0, QStringLiteral("Fecha Liquidación")});
    // The only field flagged hidden. The export test lists it by name and expects it in the sheet,
    // so what counts there is the list and not the flag.
    ds->AddField({QStringLiteral("COD_GRUN"), TFieldType::ftString, 16, QStringLiteral("Código Grun"), ffHidden});
    ds->CreateDataSet();
    struct TRow {
        QVariant Empl, Nombre, Area, Valor;
        TDateTime Fecha;
        QVariant Grun;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Row n here lands in sheet row n + 1 counting from 0, as the header takes row 0. The third
    // row has only its code, so its other cells must come out empty; the fourth and fifth hold the
    // texts at the cell's limit and the two old dates.
    const TRow rows[] = {
        {12345678.0, u"=1+1"_qs, 7, 1234.5, EncodeDate(2024, 1, 31), u"oculto"_qs},
        {98765432.0, u"Peña D'Ángelo ñ"_qs, -3, -0.125, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0), u"x"_qs},
        {5.0, {}, {}, {}, 0, {}},
        {1.0, QString(40000, u'a'), 0, 1e9 + 0.01, EncodeDate(1900, 1, 15), {}},
        // The emoji takes two of the cell's 32,767 units and no longer fits.
        {2.0, QString(32766, u'a') + emoji + u'b', 0, 0.0, EncodeDate(1899, 6, 15), {}},
    };
    for (const TRow& r : rows) {
        ds->Append();
        Set(*ds, "COD_EMPL", r.Empl);
        Set(*ds, "NOM_EMPL", r.Nombre);
        Set(*ds, "COD_AREA", r.Area);
        Set(*ds, "VAL_ACUM", r.Valor);
        // Zero stands for "no date" in the table above, and the field is then left null. The date
        // of 1899 is a negative number of days, so the test is for zero and not for a positive
        // value.
        if (r.Fecha != 0)
            ds->FieldByName(u"FEC_ACUM"_qs)->SetAsDateTime(r.Fecha);
        Set(*ds, "COD_GRUN", r.Grun);
        ds->Post();
    }
    return ds;
}

// Rows enough to fill several megabytes of sheet data.
std::unique_ptr<TClientDataSet> BigDataSet(int rows)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsGrande"));
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40});
    ds->AddField({QStringLiteral("COD_CONC"), TFieldType::ftSmallint});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat});
    ds->CreateDataSet();
    // The running number makes each text differ from the others, so the names cannot be stored
    // once for all the rows and the file really grows with them.
    for (int i = 0; i < rows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsString(QStringLiteral("Concepto de nómina número %1 del mes").arg(i));
        ds->Fields()[1]->SetAsInteger(i % 1000);
        ds->Fields()[2]->SetAsFloat(i * 1.25);
        ds->Post();
    }
    return ds;
}

// Payroll rows of three concepts, interleaved, with the report's columns for a summary by concept.
// Concept 10's values add up to -7061.91 exactly, where binary addition gives -7061.910000000007;
// its employees are four, one number under two identification types. Concept 100 has no quantity,
// and a value as a database may store it, 64531.259999999995: its exact sum has more digits than a
// double holds. The codes sort otherwise as text ("10" < "100" < "2").
std::unique_ptr<TClientDataSet> ConceptTotalsDataSet()
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsConceptos"));
    ds->AddField({QStringLiteral("TIP_DOCU"), TFieldType::ftString, 1, QStringLiteral("Tipo Identificación")});
    ds->AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Identificación")});
    ds->AddField({QStringLiteral("COD_CONC"), TFieldType::ftSmallint, 0, QStringLiteral("Cód. Concepto")});
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40, QStringLiteral("Nombre del Concepto")});
    ds->AddField({QStringLiteral("TIP_CONC"), TFieldType::ftString, 1, QStringLiteral("Tipo Concepto")});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds->AddField({QStringLiteral("CAN_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Cantidad")});
    ds->CreateDataSet();
    struct TRow {
        const char* Tipo;
        double Empleado;
        int Concepto;
        QVariant Valor, Cantidad;
    };
    // Worked by hand, concept 2 has 3 rows of three employees with quantities 15 + 20 and a null,
    // 35 in all. Concept 10 has 5 rows but four employees, as C 1001 comes twice; its quantities
    // are 0.1 + 0.2 + 0.3 - 1.5 + 2.0 = 1.1. Concept 100 has 2 rows and only null quantities, so
    // its sum must be an empty cell and not 0. Changing a row here changes the figures expected by
    // the summary tests.
    const TRow rows[] = {
        {"C", 1001, 10, -658144.36, 0.1},    {"C", 1001, 2, 1500000.0, 15.0}, {"C", 1002, 10, 625380.73, 0.2},
        {"C", 1003, 100, 64531.259999999995, {}}, {"E", 1001, 10, 474794.31, 0.3}, {"C", 1002, 2, 1750001.0, 20.0},
        {"C", 1001, 10, -440875.75, -1.5},   {"C", 1003, 2, 910000.5, {}},    {"C", 1003, 10, -8216.84, 2.0},
        {"C", 1001, 100, 12650000.0, {}},
    };
    // Name and type hang on the code alone, so the three group fields together still make one
    // group per code.
    const std::map<int, std::pair<const char*, const char*>> concepts = {
        {2, {"Salario Básico", "D"}}, {10, {"Descuento de Préstamo", "C"}}, {100, {"Horas Extra", "D"}}};
    for (const TRow& r : rows) {
        ds->Append();
        Set(*ds, "TIP_DOCU", QString::fromLatin1(r.Tipo));
        Set(*ds, "COD_EMPL", r.Empleado);
        Set(*ds, "COD_CONC", r.Concepto);
        Set(*ds, "NOM_CONC", QString::fromUtf8(concepts.at(r.Concepto).first));
        Set(*ds, "TIP_CONC", QString::fromLatin1(concepts.at(r.Concepto).second));
        Set(*ds, "VAL_ACUM", r.Valor);
        Set(*ds, "CAN_ACUM", r.Cantidad);
        ds->Post();
    }
    return ds;
}

// The report's description of its summary, over ConceptTotalsDataSet's fields.
TExportSummary ConceptSummary()
{
    TExportSummary summary;
    summary.SheetName = u"Resumen"_qs;
    summary.GroupNoun = u"concepto"_qs;
    summary.Parameters = {{u"Fecha Inicial"_qs, u"01/01/2024"_qs}, {u"Condiciones"_qs, u"COD_CONC <> 7"_qs}};
    summary.GroupFields = {u"COD_CONC"_qs, u"NOM_CONC"_qs, u"TIP_CONC"_qs};
    // The pair is what counts as one employee: C 1001 and E 1001 are two people although the
    // number is the same.
    summary.DistinctFields = {u"TIP_DOCU"_qs, u"COD_EMPL"_qs};
    summary.SumFields = {u"CAN_ACUM"_qs, u"VAL_ACUM"_qs};
    // One header per column, in the order in which the columns are written: the three group
    // fields, the count of distinct pairs, the count of rows, and the two sums. That makes 3 + 2 +
    // 2 = 7; a list of another length is refused.
    summary.Headers = {u"Cód. Concepto"_qs, u"Nombre del Concepto"_qs, u"Tipo Concepto"_qs, u"Empleados"_qs,
                       u"Filas"_qs,         u"Cantidad"_qs,            u"Valor"_qs};
    return summary;
}

// Gives each test a temporary folder of its own and points the exporter at it through the
// environment. A test may therefore demand that the folder holds exactly the finished file, or
// nothing. What a test changes process-wide has to be undone in TearDown, as the next test runs in
// the same process.
class ExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        qputenv("ZENTIX_EXPORT_DIR", QFile::encodeName(Dir.path()));
        // Set for all the tests so that none of them launches a program on its file; the test
        // about the open command puts its own script here instead.
        qputenv("ZENTIX_OPEN_COMMAND", "none");
    }
    void TearDown() override
    {
        qunsetenv("ZENTIX_EXPORT_DIR");
        qunsetenv("ZENTIX_OPEN_COMMAND");
        // Takes away the fixed clock that a test may have set, so that the next one does not run
        // at that moment.
        SetClock({});
    }

    // Adds to the export list without emptying it, so a second call on the same exporter lengthens
    // the list. The order of the names is the order of the columns.
    void List(TncExcelExport& exporter, std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            exporter.CamposExportar.Add(QString::fromLatin1(name));
    }

    QTemporaryDir Dir;
};

TEST_F(ExportTest, CellsKeepTheirTypesAndTheHeaderIsBoldFrozenAndFiltered)
{
    auto ds = PayrollDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    EXPECT_EQ(exporter.objectName(), u"ncExcelExport"_qs);
    exporter.SetDataSet(ds.get());
    // Not the dataset's order, and the hidden field listed.
    List(exporter, {"NOM_EMPL", "COD_EMPL", "COD_AREA", "VAL_ACUM", "FEC_ACUM", "COD_GRUN"});
    exporter.ExportDataSet();

    ASSERT_TRUE(QFileInfo(exporter.LastFile()).isFile());
    // The folder holds the finished file and nothing else: whatever temporary the export worked
    // with is gone by the time it returns.
    EXPECT_EQ(Entries(Dir.path()), QStringList{QFileInfo(exporter.LastFile()).fileName()});
    const auto sheets = ReadXlsx(exporter.LastFile());
    ASSERT_EQ(sheets.size(), 1u);
    const TSheet& s = sheets[0];
    EXPECT_EQ(s.Name, u"Hoja 1"_qs);
    EXPECT_EQ(s.Freeze, u"A2"_qs);
    // Six columns, and the header plus five data rows: the filter covers just the filled area.
    EXPECT_EQ(s.AutoFilter, u"A1:F6"_qs);
    ASSERT_EQ(s.RowCount(), 6);

    const QString labels[] = {u"Nombre del Empleado"_qs, u"Identificación"_qs, u"Cód. Área"_qs,
                              u"Valor"_qs, u"Fecha Liquidación"_qs, u"Código Grun"_qs};
    const char* letters[] = {"A", "B", "C", "D", "E", "F"};
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(s.Value(0, c).toString(), labels[c]);
        EXPECT_TRUE(s.Cell(0, c)[u"bold"].toBool());
        // The widths are keyed by column letter. The label is the least a column must show; the
        // upper bound matters for the name column, whose longest text has tens of thousands of
        // characters.
        const double width = s.Widths[QLatin1String(letters[c])].toDouble();
        EXPECT_GE(width, labels[c].size());
        EXPECT_LE(width, 61);
    }

    struct TExpect {
        int Row, Column;
        const char* Type;
        QJsonValue Value;
        const char* Format;
    };
    // Rows and columns count from 0, with the header in row 0, and the columns follow the list
    // given to the exporter. The text "=1+1" must stay a text and not turn into a formula. A date
    // without a time and one with a time take different formats, decided cell by cell within the
    // one column.
    const TExpect cells[] = {
        {1, 0, "text", u"=1+1"_qs, "General"},
        {1, 1, "number", 12345678, "0"},
        {1, 2, "number", 7, "0"},
        {1, 3, "number", 1234.5, "#,##0.00"},
        {1, 4, "date", u"2024-01-31 00:00:00"_qs, "dd/mm/yyyy"},
        {1, 5, "text", u"oculto"_qs, "General"},
        {2, 0, "text", u"Peña D'Ángelo ñ"_qs, "General"},
        {2, 1, "number", 98765432, "0"},
        {2, 2, "number", -3, "0"},
        {2, 3, "number", -0.125, "#,##0.00"},
        {2, 4, "date", u"2024-02-29 13:45:10"_qs, "dd/mm/yyyy hh:mm:ss"},
        {3, 1, "number", 5, "0"},
        {3, 0, "empty", QJsonValue::Null, ""},
        {3, 2, "empty", QJsonValue::Null, ""},
        {3, 3, "empty", QJsonValue::Null, ""},
        {3, 4, "empty", QJsonValue::Null, ""},
        {3, 5, "empty", QJsonValue::Null, ""},
        {4, 3, "number", 1e9 + 0.01, "#,##0.00"},
        // Before 1 March 1900 the spreadsheet's day count is one less than ours.
        {4, 4, "date", u"1900-01-15 00:00:00"_qs, "dd/mm/yyyy"},
        // Before 1900 the spreadsheet has no dates: the date stays readable as text.
        {5, 4, "text", u"15/06/1899"_qs, "General"},
    };
    for (const TExpect& e : cells) {
        SCOPED_TRACE(testing::Message() << "row " << e.Row << " column " << e.Column);
        EXPECT_EQ(s.Type(e.Row, e.Column), QLatin1String(e.Type));
        // The kind of the expected value picks the comparison: numbers as doubles, texts as texts.
        // For the empty cells the type alone is checked, and an empty format in the table means
        // that none is compared.
        if (e.Value.isDouble()) {
            EXPECT_DOUBLE_EQ(s.Value(e.Row, e.Column).toDouble(), e.Value.toDouble());
        } else if (!e.Value.isNull()) {
            EXPECT_EQ(s.Value(e.Row, e.Column).toString(), e.Value.toString());
        }
        if (*e.Format) {
            EXPECT_EQ(s.Format(e.Row, e.Column), QLatin1String(e.Format));
        }
    }
    // Texts longer than a cell holds are cut at the limit.
    EXPECT_EQ(s.Value(4, 0).toString(), QString(32767, u'a'));
    // 32766 letters and the emoji's two units make 32768, one too many. Cutting at 32767 would
    // leave half of a surrogate pair, which is no character, so the whole emoji goes and the text
    // ends one unit short of the limit.
    EXPECT_EQ(s.Value(5, 0).toString(), QString(32766, u'a'));
}

TEST_F(ExportTest, RowsBeyondASheetContinueOnFurtherSheetsWithTheSameHeader)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsSiete"));
    ds->AddField({QStringLiteral("NUM"), TFieldType::ftInteger, 0, QStringLiteral("Número")});
    ds->AddField({QStringLiteral("TXT"), TFieldType::ftString, 10, QStringLiteral("Texto")});
    ds->CreateDataSet();
    for (int i = 1; i <= 7; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsInteger(i);
        ds->Fields()[1]->SetAsString(QStringLiteral("fila %1").arg(i));
        ds->Post();
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"NUM", "TXT"});
    // Seven rows at three a sheet give sheets of 3, 3 and 1. The limit counts data rows only; the
    // header comes on top in each sheet.
    exporter.RowsPerSheet = 3;
    exporter.ExportDataSet();

    const auto sheets = ReadXlsx(exporter.LastFile());
    ASSERT_EQ(sheets.size(), 3u);
    // Runs on from sheet to sheet, so a row lost, repeated or moved at a sheet boundary shows as a
    // wrong number. After seven rows it has to stand at 8.
    int expected = 1;
    for (std::size_t n = 0; n < sheets.size(); ++n) {
        const TSheet& s = sheets[n];
        SCOPED_TRACE(s.Name.toStdString());
        const int dataRows = n < 2 ? 3 : 1;
        EXPECT_EQ(s.Name, QStringLiteral("Hoja %1").arg(n + 1));
        EXPECT_EQ(s.Freeze, u"A2"_qs);
        EXPECT_EQ(s.AutoFilter, QStringLiteral("A1:B%1").arg(dataRows + 1));
        // The widths are those of the whole export, not of the rows that happen to fall in a
        // sheet, so the sheets line up.
        EXPECT_EQ(s.Widths, sheets[0].Widths);
        ASSERT_EQ(s.RowCount(), dataRows + 1);
        EXPECT_EQ(s.Value(0, 0).toString(), u"Número"_qs);
        EXPECT_TRUE(s.Cell(0, 1)[u"bold"].toBool());
        for (int r = 1; r <= dataRows; ++r, ++expected) {
            EXPECT_EQ(s.Value(r, 0).toInt(), expected);
            EXPECT_EQ(s.Value(r, 1).toString(), QStringLiteral("fila %1").arg(expected));
        }
    }
    EXPECT_EQ(expected, 8);
}

// Two promises in one test: a refused export leaves the file of that name byte for byte as it was,
// and a good one replaces it under the same name. LastFile stays empty after the refusal, so a
// caller cannot take the older file for a new one.
TEST_F(ExportTest, AnUnknownFieldFailsBeforeAnythingIsWrittenAndAnExistingFileStays)
{
    auto ds = PayrollDataSet();
    const QString target = Dir.filePath(u"salida.xlsx"_qs);
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("anterior");
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    exporter.OutputFile = target;
    // The good field comes first, so the refusal cannot be due to the first name alone, and the
    // list has to be checked as a whole before the file is touched.
    List(exporter, {"COD_EMPL", "NO_EXISTE"});
    try {
        exporter.ExportDataSet();
        FAIL() << "an unknown field was exported";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(u"NO_EXISTE"_qs)) << e.what();
    }
    EXPECT_EQ(Entries(Dir.path()), QStringList{u"salida.xlsx"_qs});
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "anterior");
    old.close();
    EXPECT_TRUE(exporter.LastFile().isEmpty());

    // Once the list is right, the complete new file takes the old one's place.
    exporter.CamposExportar.Delete(1);
    // Index 1 was the unknown field; the same exporter, still bound to its dataset, now has a list
    // that it can export.
    exporter.ExportDataSet();
    EXPECT_EQ(exporter.LastFile(), target);
    EXPECT_EQ(Entries(Dir.path()), QStringList{u"salida.xlsx"_qs});
    const auto sheets = ReadXlsx(target);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].RowCount(), 6);
}

// The stored doubles that are hardest to print, read back from the sheet by openpyxl and from the
// CSV file by Python's csv module: each is the very double, in both.
TEST_F(ExportTest, AmountsReadBackFromTheSheetAndTheCsvAsExactlyTheStoredDoubles)
{
    // Each value is hard in its own way: digits beyond the cents, the smallest and the largest
    // doubles, a negative zero, numbers whose plain text is long, and one that is tiny. Any
    // rounding to fewer than 17 significant digits would change some of them.
    const double values[] = {315072.92000000004, 0.1 + 0.2, 5e-324, 1.7976931348623157e308, -1.7976931348623157e308,
                             -0.0, 1e21, 123456789012345680.0, -1234.5678, 1e-7};
    TClientDataSet ds(nullptr, QStringLiteral("CdsExactos"));
    ds.AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds.CreateDataSet();
    for (const double value : values) {
        ds.Append();
        ds.Fields()[0]->SetAsFloat(value);
        ds.Post();
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(&ds);
    List(exporter, {"VAL_ACUM"});
    exporter.OutputFile = Dir.filePath(u"exactos.xlsx"_qs);
    exporter.ExportDataSet();
    const auto sheets = ReadXlsx(exporter.OutputFile);
    // The same exporter writes both files; the ending of the name decides the kind. The sheet is
    // read before the name changes, as the reading goes by OutputFile.
    exporter.OutputFile = Dir.filePath(u"exactos.csv"_qs);
    exporter.ExportDataSet();
    const QJsonArray records = testcsv::Read(exporter.OutputFile);

    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].RowCount(), int(std::size(values)) + 1);
    ASSERT_EQ(records.size(), qsizetype(std::size(values)) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << values[i]);
        const int row = int(i) + 1;
        EXPECT_EQ(sheets[0].Type(row, 0), u"number"_qs);
        // openpyxl reads "-0" as the integer 0: the sign of zero is all that a reader may drop.
        EXPECT_EQ(sheets[0].Value(row, 0).toDouble(), values[i]);
        const QByteArray csv = records[row].toArray()[0].toString().toLatin1();
        const double back = std::strtod(csv.constData(), nullptr);
        // Compared by bytes because == takes -0.0 and 0.0 as equal, and in the CSV file the sign
        // of zero has to survive. The sheet above is compared with == for that same reason, the
        // other way round.
        EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << csv.constData();
    }
}

// A column's own number format reaches each of its number cells, whatever the column's kind, and
// leaves the value exact; columns without one keep their kind's. More formats than one digit
// numbers their styles, and the CSV file has the same text with them as without them.
TEST_F(ExportTest, EachColumnsOwnNumberFormatReachesItsCellsAndTheValuesStayExact)
{
    struct TColumnCase {
        const char* Field;
        TFieldType Type;
        const char* Format; // empty: the kind's
        const char* ReadFormat;
    };
    // Format is what the exporter is told and ReadFormat what the reader must find. They differ
    // only for VAL_OTRO, which is given none and must show the usual format of a real number.
    // COD_EMPL has the name of a code but a format of its own, and that one wins.
    const TColumnCase columns[] = {
        {"VAL_ACUM", TFieldType::ftFloat, "#,##0.00;[Red]-#,##0.00", "#,##0.00;[Red]-#,##0.00"},
        {"CAN_ACUM", TFieldType::ftFloat, "General;[Red]-General", "General;[Red]-General"},
        {"COD_AREA", TFieldType::ftInteger, "0;[Red]-0", "0;[Red]-0"},
        {"COD_EMPL", TFieldType::ftFloat, "#,##0", "#,##0"},
        {"FEC_ACUM", TFieldType::ftDateTime, "yyyy-mm-dd", "yyyy-mm-dd"},
        {"VAL_BASE", TFieldType::ftFloat, "0.000", "0.000"},
        {"VAL_OTRO", TFieldType::ftFloat, "", "#,##0.00"},
        // The same code as another column's: one style for both.
        {"VAL_IGUAL", TFieldType::ftFloat, "#,##0.00;[Red]-#,##0.00", "#,##0.00;[Red]-#,##0.00"},
    };
    const double values[] = {-658144.36, 0.1 + 0.2, -0.125};
    TClientDataSet ds(nullptr, QStringLiteral("CdsFormatos"));
    for (const TColumnCase& c : columns)
        ds.AddField({QString::fromLatin1(c.Field), c.Type, 0});
    ds.CreateDataSet();
    for (const double value : values) {
        ds.Append();
        for (int c = 0; c < int(std::size(columns)); ++c) {
            // The whole-number column gets the sign of the value and not the value itself, so its
            // negative format is used as well; the date is the same in every row.
            if (columns[c].Type == TFieldType::ftInteger)
                ds.Fields()[c]->SetAsInteger(value < 0 ? -7 : 7);
            else if (columns[c].Type == TFieldType::ftDateTime)
                ds.Fields()[c]->SetAsDateTime(EncodeDate(2024, 1, 31));
            else
                ds.Fields()[c]->SetAsFloat(value);
        }
        ds.Post();
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(&ds);
    for (const TColumnCase& c : columns) {
        exporter.CamposExportar.Add(QString::fromLatin1(c.Field));
        // Only the columns with a format of their own get an entry, so that VAL_OTRO tests the
        // absence of an entry and not an entry without text.
        if (*c.Format)
            exporter.NumberFormats.insert(QString::fromLatin1(c.Field), QString::fromLatin1(c.Format));
    }
    exporter.OutputFile = Dir.filePath(u"formatos.xlsx"_qs);
    exporter.ExportDataSet();
    const auto sheets = ReadXlsx(exporter.OutputFile);
    exporter.OutputFile = Dir.filePath(u"formatos.csv"_qs);
    exporter.ExportDataSet();
    // Kept before the formats are cleared, because the next export writes over the same CSV file.
    const QJsonArray withFormats = testcsv::Read(exporter.OutputFile);
    exporter.NumberFormats.clear();
    exporter.ExportDataSet();
    EXPECT_EQ(testcsv::Read(exporter.OutputFile), withFormats) << "the CSV file knows no formats";

    ASSERT_EQ(sheets.size(), 1u);
    const TSheet& s = sheets[0];
    ASSERT_EQ(s.RowCount(), int(std::size(values)) + 1);
    for (int c = 0; c < int(std::size(columns)); ++c) {
        SCOPED_TRACE(columns[c].Field);
        EXPECT_TRUE(s.Cell(0, c)[u"bold"].toBool()) << "the header keeps its own style";
        for (int row = 1; row <= int(std::size(values)); ++row) {
            EXPECT_EQ(s.Type(row, c), columns[c].Type == TFieldType::ftDateTime ? u"date"_qs : u"number"_qs);
            EXPECT_EQ(s.Format(row, c), QLatin1String(columns[c].ReadFormat));
            if (columns[c].Type == TFieldType::ftFloat) {
                // Exact equality on purpose: 0.1 + 0.2 must not come back as 0.3, although its
                // format shows two decimals.
                EXPECT_EQ(s.Value(row, c).toDouble(), values[row - 1]) << "the very double";
            }
        }
    }
}

TEST_F(ExportTest, ANumberFormatForAFieldThatIsNotExportedIsRefused)
{
    auto ds = PayrollDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"COD_EMPL", "VAL_ACUM"});
    // COD_AREA is a field of the dataset but not in the export list, so a check against the
    // dataset's fields would let it pass; the check has to be against the exported columns.
    exporter.NumberFormats.insert(u"COD_AREA"_qs, u"0;[Red]-0"_qs);
    // The second round binds the same dataset again and must fail with the same message: binding
    // keeps the formats, so a wrong one does not vanish without a word.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the dataset bound again, the format where it was" : "as described");
        if (again)
            exporter.SetDataSet(ds.get());
        try {
            exporter.ExportDataSet();
            ADD_FAILURE() << "a format for a column that is not there was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"El formato de número de 'COD_AREA' no es de ninguno de los campos exportados de 'CdsPrueba'"_qs);
        }
        EXPECT_TRUE(Entries(Dir.path()).isEmpty());
    }
}

// The summary sheet read back beside its figures worked out again from the data sheets (three of
// them here) with exact decimals: every group, its order, the total, the formats and the layout.
TEST_F(ExportTest, TheSummarySheetAddsUpTheDataSheetsByConceptToTheLastDigit)
{
    auto ds = ConceptTotalsDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    for (TField* field : ds->Fields())
        exporter.CamposExportar.Add(field->FieldName());
    exporter.NumberFormats = {{u"VAL_ACUM"_qs, u"#,##0.00;[Red]-#,##0.00"_qs}, {u"CAN_ACUM"_qs, u"General;[Red]-General"_qs}};
    exporter.Summary = ConceptSummary();
    // Ten rows at four a sheet make data sheets of 4, 4 and 2 rows, and the concepts are spread
    // over all of them, so no group can be added up within one sheet.
    exporter.RowsPerSheet = 4;
    exporter.OutputFile = Dir.filePath(u"conceptos.xlsx"_qs);
    exporter.ExportDataSet();

    // The reader finds the columns by their headers: the count of employees, the count of rows,
    // and the two data columns that together identify an employee. From these it works the groups
    // out again from the data sheets, independently of the exporter's own sums.
    const QJsonObject summary =
        testxlsx::ReadSummary(exporter.OutputFile, u"Resumen"_qs, u"Empleados"_qs, u"Filas"_qs,
                              {u"Tipo Identificación"_qs, u"Identificación"_qs});
    EXPECT_EQ(summary[u"sheets"].toArray(), (QJsonArray{u"Hoja 1"_qs, u"Hoja 2"_qs, u"Hoja 3"_qs, u"Resumen"_qs}))
        << "the data sheets first, as they were; the summary last";
    EXPECT_EQ(summary[u"parameters"].toArray(),
              (QJsonArray{QJsonArray{u"Fecha Inicial"_qs, u"01/01/2024"_qs}, QJsonArray{u"Condiciones"_qs, u"COD_CONC <> 7"_qs}}));
    EXPECT_EQ(summary[u"headers"].toArray(), (QJsonArray{u"Cód. Concepto"_qs, u"Nombre del Concepto"_qs, u"Tipo Concepto"_qs,
                                                         u"Empleados"_qs, u"Filas"_qs, u"Cantidad"_qs, u"Valor"_qs}));
    const QJsonArray recomputed = summary[u"recomputed"].toArray();
    // Asserted before the comparison, since two empty lists would be equal and prove nothing.
    ASSERT_EQ(recomputed.size(), 3);
    EXPECT_EQ(summary[u"summary"].toArray(), recomputed) << QJsonDocument(summary).toJson().toStdString();
    EXPECT_EQ(summary[u"summary_total"].toObject(), summary[u"recomputed_total"].toObject());
    EXPECT_EQ(summary[u"total_label"].toString(), u"Total"_qs);

    // The figures themselves, in the codes' order as numbers.
    struct TExpect {
        int Code;
        int Employees, Rows;
        QJsonValue Quantity, Value;
    };
    // The order is 2, 10, 100 because the codes sort as numbers; as texts 2 would come last. The
    // null quantity of concept 100 tells "no quantity known" from a sum of zero.
    const TExpect expected[] = {
        {2, 3, 3, u"35"_qs, u"4160001.5"_qs},
        {10, 4, 5, u"1.1"_qs, u"-7061.91"_qs},
        // The double nearest the exact sum, 12714531.259999999995.
        {100, 2, 2, QJsonValue::Null, u"12714531.26"_qs},
    };
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(expected[g].Code);
        const QJsonObject group = summary[u"summary"].toArray()[g].toObject();
        EXPECT_EQ(group[u"key"].toArray()[0].toInt(), expected[g].Code);
        EXPECT_EQ(group[u"distinct"].toInt(), expected[g].Employees);
        EXPECT_EQ(group[u"rows"].toInt(), expected[g].Rows);
        EXPECT_EQ(group[u"sums"].toArray(), (QJsonArray{expected[g].Quantity, expected[g].Value}));
    }
    const QJsonObject total = summary[u"summary_total"].toObject();
    // The groups count 3 + 4 + 2 = 9 employees, but the total has 4: it counts the distinct pairs
    // over all the rows and is not the sum of the column above it.
    EXPECT_EQ(total[u"distinct"].toInt(), 4) << "1001 under two types, 1002, 1003";
    EXPECT_EQ(total[u"rows"].toInt(), 10);
    // 35 + 1.1 = 36.1, the missing quantity adding nothing, and 4160001.5 - 7061.91 + 12714531.26
    // = 16867470.85.
    EXPECT_EQ(total[u"sums"].toArray(), (QJsonArray{u"36.1"_qs, u"16867470.85"_qs}));
    EXPECT_EQ(summary[u"recomputed_exact"].toArray()[1].toArray(), (QJsonArray{u"1.1"_qs, u"-7061.91"_qs}));
    EXPECT_EQ(summary[u"recomputed_exact"].toArray()[2].toArray()[1].toString(), u"12714531.259999999995"_qs);
    // Added as doubles, concept 10 would not have come out to the cent.
    double binary = 0;
    // Added in the order of the rows, as plain doubles. This guards the test data: if the amounts
    // were ever changed to some that binary addition gets right, the test would no longer prove
    // that the sums are exact.
    for (const double v : {-658144.36, 625380.73, 474794.31, -440875.75, -8216.84})
        binary += v;
    EXPECT_NE(binary, -7061.91);

    const QJsonObject red{{u"Cantidad"_qs, QJsonArray{u"General;[Red]-General"_qs}},
                          {u"Valor"_qs, QJsonArray{u"#,##0.00;[Red]-#,##0.00"_qs}}};
    EXPECT_EQ(summary[u"data_formats"].toObject(), red);
    // The two sums take over the formats of their data columns; the two counts have no data column
    // behind them and show as whole numbers.
    QJsonObject summaryFormats = red;
    summaryFormats[u"Empleados"_qs] = QJsonArray{u"0"_qs};
    summaryFormats[u"Filas"_qs] = QJsonArray{u"0"_qs};
    EXPECT_EQ(summary[u"summary_formats"].toObject(), summaryFormats);

    // The layout: the data sheets' columns unchanged; the summary's header bold, frozen and on
    // every printed page, landscape and a page wide, as the data sheets are.
    const auto sheets = ReadXlsx(exporter.OutputFile);
    ASSERT_EQ(sheets.size(), 4u);
    for (const TSheet& s : sheets) {
        SCOPED_TRACE(s.Name.toStdString());
        EXPECT_EQ(s.Orientation, u"landscape"_qs);
        EXPECT_TRUE(s.FitToWidth);
        if (s.Name == u"Resumen"_qs)
            continue;
        // The header and four rows, and in the third sheet the header and the two rows left over.
        EXPECT_EQ(s.RowCount(), s.Name == u"Hoja 3"_qs ? 3 : 5);
        EXPECT_EQ(s.Value(0, 5).toString(), u"Valor"_qs);
        EXPECT_EQ(s.PrintTitles, u"$1:$1"_qs);
    }
    const TSheet& resumen = sheets[3];
    // Two parameters take rows 1 and 2, and the header stands in row 4, so the frozen part ends
    // above row 5. One more parameter would move all of this down by a row.
    EXPECT_EQ(resumen.Freeze, u"A5"_qs);
    EXPECT_EQ(resumen.PrintTitles, u"$4:$4"_qs);
    EXPECT_TRUE(resumen.AutoFilter.isEmpty());
    for (int c = 0; c < 7; ++c)
        EXPECT_TRUE(resumen.Cell(3, c)[u"bold"].toBool()) << c;
    EXPECT_TRUE(resumen.Cell(0, 0)[u"bold"].toBool()) << "a parameter's label";
    // Index 7 is the eighth row: four rows up to the header, three groups, and then the total.
    EXPECT_EQ(resumen.Type(7, 5), u"number"_qs);
    EXPECT_EQ(resumen.Value(7, 6).toDouble(), 16867470.85);

    // The CSV file stays one table: the header and the rows, nothing after them.
    exporter.OutputFile = Dir.filePath(u"conceptos.csv"_qs);
    exporter.ExportDataSet();
    const QJsonArray records = testcsv::Read(exporter.OutputFile);
    // The header and the ten rows, although the description still has its summary and its four
    // rows a sheet: neither cuts or lengthens the CSV file.
    ASSERT_EQ(records.size(), 11);
    EXPECT_EQ(records[0].toArray()[0].toString(), u"Tipo Identificación"_qs);
    EXPECT_EQ(records[10].toArray()[1].toString(), u"1001"_qs);
}

// A group's sums given by the caller take the place of its rows' in the group's row and the total;
// a group the caller knows nothing of adds up its rows; the counts are always the rows'.
TEST_F(ExportTest, ASummarysGroupShowsTheSumsTheCallerGivesIt)
{
    auto ds = ConceptTotalsDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    for (TField* field : ds->Fields())
        exporter.CamposExportar.Add(field->FieldName());
    exporter.Summary = ConceptSummary();
    // Filled by the callback through a reference, so that the test can tell which groups were
    // asked about, how often and in what order.
    QList<QVariantList> asked;
    // The key holds the group fields in their order, code first. The sums returned follow
    // SumFields, quantity at 0 and value at 1. Returning nullopt leaves the group to its rows,
    // which is not the same as returning sums of zero.
    exporter.Summary.GroupSums = [&](const QVariantList& key) -> std::optional<std::vector<TDecimalSum>> {
        asked << key;
        if (key.value(0).toLongLong() != 10)
            return std::nullopt;
        std::vector<TDecimalSum> sums(2);
        sums[0].Add(7.5);
        sums[1].Add(0.25);
        return sums;
    };
    exporter.OutputFile = Dir.filePath(u"dadas.xlsx"_qs);
    exporter.ExportDataSet();

    // One question per group, in the order in which the groups are written, and none for the
    // total. A callback that does costly work can count on that.
    EXPECT_EQ(asked, (QList<QVariantList>{{qlonglong(2), u"Salario Básico"_qs, u"D"_qs},
                                          {qlonglong(10), u"Descuento de Préstamo"_qs, u"C"_qs},
                                          {qlonglong(100), u"Horas Extra"_qs, u"D"_qs}}));
    const QJsonObject summary = testxlsx::ReadSummary(exporter.OutputFile, u"Resumen"_qs, u"Empleados"_qs, u"Filas"_qs,
                                                      {u"Tipo Identificación"_qs, u"Identificación"_qs});
    const QJsonArray groups = summary[u"summary"].toArray();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0], summary[u"recomputed"].toArray()[0]) << "its rows' sums";
    EXPECT_EQ(groups[1].toObject()[u"sums"].toArray(), (QJsonArray{u"7.5"_qs, u"0.25"_qs}));
    EXPECT_EQ(groups[1].toObject()[u"rows"].toInt(), 5);
    EXPECT_EQ(groups[1].toObject()[u"distinct"].toInt(), 4);
    // 35 + 7,5 and 4.160.001,5 + 0,25 + 12.714.531,26 (the double nearest 12.714.531,259999999995).
    const QJsonObject total = summary[u"summary_total"].toObject();
    // The total adds the sums as the groups show them: the 7.5 and 0.25 given for concept 10 come
    // in, and its rows' 1.1 and -7061.91 are left out.
    EXPECT_EQ(total[u"sums"].toArray(), (QJsonArray{u"42.5"_qs, u"16874533.01"_qs}));
    EXPECT_EQ(total[u"rows"].toInt(), 10);
}

// A sum beyond what a double holds has no number of the sheet: the export fails naming the
// concept, or the total, and leaves the older file.
TEST_F(ExportTest, ASumThatNoNumberOfTheSheetHoldsFailsTheExportNamingTheConcept)
{
    struct TCase {
        const char* What;
        std::vector<std::pair<int, double>> Rows; // concept and value
        const char* Message;
    };
    // The largest double fits by itself, and twice it does not, so a group fails as soon as it has
    // two of them.
    const double huge = std::numeric_limits<double>::max();
    // In the first case concept 10 alone overflows. In the second each group holds one value and
    // fits, and only the total goes beyond the range; the -1 of concept 100 is far too small to
    // bring it back. The message names a group by its key fields joined with dashes.
    const TCase cases[] = {
        {"in a concept", {{2, 1}, {10, huge}, {10, huge}},
         "La suma de Valor del concepto 10 - Descuento de Préstamo - C no cabe en un número de la hoja de cálculo; "
         "no se generó el archivo..."},
        {"in the total", {{2, huge}, {10, huge}, {100, -1}},
         "La suma total de Valor no cabe en un número de la hoja de cálculo; no se generó el archivo..."},
    };
    const QString target = Dir.filePath(u"anterior.xlsx"_qs);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("anterior");
        }
        auto ds = ConceptTotalsDataSet();
        // Drops the rows and keeps the fields, so that the case's own rows go into the same
        // columns.
        ds->EmptyDataSet();
        for (const auto& [codigo, value] : c.Rows) {
            ds->Append();
            Set(*ds, "TIP_DOCU", u"C"_qs);
            Set(*ds, "COD_EMPL", 1001.0);
            Set(*ds, "COD_CONC", codigo);
            Set(*ds, "NOM_CONC", codigo == 10 ? u"Descuento de Préstamo"_qs : u"Otro"_qs);
            Set(*ds, "TIP_CONC", u"C"_qs);
            Set(*ds, "VAL_ACUM", value);
            ds->Post();
        }
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(ds.get());
        for (TField* field : ds->Fields())
            exporter.CamposExportar.Add(field->FieldName());
        exporter.Summary = ConceptSummary();
        exporter.OutputFile = target;
        try {
            exporter.ExportDataSet();
            ADD_FAILURE() << "a sum out of range was written";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        }
        // The older file is still the only one in the folder, under its own name, so the failure
        // came without renaming or removing anything.
        EXPECT_EQ(Entries(Dir.path()), QStringList{u"anterior.xlsx"_qs}) << "no temporary left";
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "anterior");
    }
}

// A description that cannot make the summary is told before anything is written, for either kind
// of file.
TEST_F(ExportTest, ASummaryThatCannotBeMadeIsRefusedBeforeAnythingIsWritten)
{
    struct TCase {
        const char* What;
        // Each case starts from the good description and spoils one thing, so the message can be
        // due to that alone.
        std::function<void(TExportSummary&)> Change;
        const char* Message;
    };
    // The name 'HOJA 2' clashes with a data sheet's name although the case differs, as sheet names
    // in a workbook are compared without regard to case. The case with a missing header has 6 for
    // the 7 columns worked out in ConceptSummary.
    const TCase cases[] = {
        {"a field not exported", [](TExportSummary& s) { s.DistinctFields[1] = u"NOM_EMPL"_qs; },
         "El resumen nombra el campo 'NOM_EMPL', que no está entre los exportados de 'CdsConceptos'"},
        {"a text summed", [](TExportSummary& s) { s.SumFields[0] = u"NOM_CONC"_qs; },
         "El resumen no puede sumar el campo 'NOM_CONC': no es numérico"},
        {"a header missing", [](TExportSummary& s) { s.Headers.removeLast(); },
         "El resumen de 'CdsConceptos' necesita campos de grupo, campos que contar y un encabezado por columna: "
         "6 encabezados para 7 columnas"},
        {"a data sheet's name", [](TExportSummary& s) { s.SheetName = u"HOJA 2"_qs; },
         "'HOJA 2' no sirve de nombre para la hoja de resumen: hasta 31 caracteres, sin \\ / ? * [ ] : ni comillas al "
         "principio o al final, y distinto de las hojas de datos"},
        {"a character no sheet name takes", [](TExportSummary& s) { s.SheetName = u"Resumen 1/2"_qs; },
         "'Resumen 1/2' no sirve de nombre para la hoja de resumen: hasta 31 caracteres, sin \\ / ? * [ ] : ni "
         "comillas al principio o al final, y distinto de las hojas de datos"},
    };
    auto ds = ConceptTotalsDataSet();
    // The two loops run every case for both kinds of file. A CSV file carries no summary, yet a
    // wrong description is refused there too, so a mistake does not stay hidden until someone asks
    // for the workbook.
    for (const char* name : {"resumen.xlsx", "resumen.csv"})
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << name << ", " << c.What);
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(ds.get());
        for (TField* field : ds->Fields())
            exporter.CamposExportar.Add(field->FieldName());
        exporter.Summary = ConceptSummary();
        c.Change(exporter.Summary);
        exporter.OutputFile = Dir.filePath(QString::fromLatin1(name));
        try {
            exporter.ExportDataSet();
            ADD_FAILURE() << "a summary that cannot be made was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        }
        EXPECT_TRUE(Entries(Dir.path()).isEmpty());
    }
}

// An infinity or NaN in a real or a date (a source can hold them; the dataset's own setters refuse
// them) has no number in a sheet: the export is refused in the field's words, to either kind of
// file, and an existing file stays.
TEST_F(ExportTest, AValueThatIsNoNumberIsRefusedAndNothingIsWritten)
{
    struct TCase {
        const char* Field;
        double Value;
        const char* Message;
    };
    // The infinities and NaN are tried in an amount, a code and a date. The last clause of the
    // message follows the field's type, "numérico" or "de fecha".
    const TCase cases[] = {
        {"VAL_ACUM", std::numeric_limits<double>::infinity(), "El valor 'inf' del campo 'VAL_ACUM' no es un valor numérico válido"},
        {"VAL_ACUM", -std::numeric_limits<double>::infinity(), "El valor '-inf' del campo 'VAL_ACUM' no es un valor numérico válido"},
        {"VAL_ACUM", std::numeric_limits<double>::quiet_NaN(), "El valor 'nan' del campo 'VAL_ACUM' no es un valor numérico válido"},
        {"COD_EMPL", std::numeric_limits<double>::quiet_NaN(), "El valor 'nan' del campo 'COD_EMPL' no es un valor numérico válido"},
        {"FEC_ACUM", std::numeric_limits<double>::infinity(), "El valor 'inf' del campo 'FEC_ACUM' no es un valor de fecha válido"},
    };
    for (const char* name : {"anterior.xlsx", "anterior.csv"})
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << name << ", " << c.Message);
        const QString target = Dir.filePath(QString::fromLatin1(name));
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("anterior");
        }
        // Three rows; the bad value in the middle one, the others good.
        auto column = [&](const char* field, TFieldType type, double good) {
            // The column is filled directly as packet data, which is how such a value gets past
            // the setters. Only the column named by the case gets the bad value, in its middle
            // row, so a good row has been seen before it and another follows.
            TColumnData data;
            data.Name = QString::fromLatin1(field);
            data.DataType = type;
            for (int row = 0; row < 3; ++row)
                data.AppendFloat(row == 1 && std::strcmp(field, c.Field) == 0 ? c.Value : good);
            return data;
        };
        auto packet = std::make_shared<TDataPacket>();
        packet->Columns = {column("COD_EMPL", TFieldType::ftFloat, 7), column("VAL_ACUM", TFieldType::ftFloat, 1.5),
                           column("FEC_ACUM", TFieldType::ftDateTime, EncodeDate(2024, 1, 31))};
        TClientDataSet ds(nullptr, QStringLiteral("CdsFuente"));
        // The dataset takes its fields and rows from the packet, so no AddField or CreateDataSet
        // is needed here.
        ds.SetData(packet);
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(&ds);
        List(exporter, {"COD_EMPL", "VAL_ACUM", "FEC_ACUM"});
        exporter.OutputFile = target;
        try {
            exporter.ExportDataSet();
            ADD_FAILURE() << "a value that is no number was exported";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        }
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "anterior");
        EXPECT_EQ(Entries(Dir.path()), QStringList{QString::fromLatin1(name)});
        old.close();
        // The cases share the folder and each of them expects to find exactly one file there, so
        // the file goes before the next round.
        QFile::remove(target);
    }
}

// A termination signal that lands right after the file got its name (raised there by the test
// hook, before the export has even noted it) finds the export succeeded: the file stays, whole,
// and the message says where it is instead of claiming that none was generated.
TEST_F(ExportTest, ASignalRightAfterTheFileGetsItsNameKeepsItAndSaysItIsInPlace)
{
    const QString target = Dir.filePath(u"señal.xlsx"_qs);
    // The new file comes first. The second round then finds it in place and writes "anterior" over
    // it, so the export has an older file to replace.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        if (replacing) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("anterior");
        }
        // The block runs in a child process, so the handlers, the hook and the killing signal do
        // not touch the test program. The child must really die of SIGTERM: should the signal be
        // swallowed, _Exit(0) ends it with a normal exit and the expectation fails. The pattern is
        // matched against what the child wrote to its standard error, with .* standing for the
        // temporary folder.
        EXPECT_EXIT(
            {
                InstallExportInterruptHandlers();
                TncExcelExportFiles::SetAfterPlacedHook([] { ::raise(SIGTERM); });
                auto ds = PayrollDataSet();
                TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
                exporter.SetDataSet(ds.get());
                List(exporter, {"COD_EMPL", "NOM_EMPL", "VAL_ACUM"});
                exporter.OutputFile = target;
                exporter.ExportDataSet();
                std::_Exit(0);
            },
            testing::KilledBySignal(SIGTERM),
            "Proceso interrumpido por la señal SIGTERM después de la exportación: el archivo .*/señal\\.xlsx "
            "quedó guardado completo\\.");
        // Checked by the parent after the child has died, so what counts is what really stayed on
        // the disk.
        EXPECT_EQ(Entries(Dir.path()), QStringList{u"señal.xlsx"_qs}) << "no temporary is left";
        const auto sheets = ReadXlsx(target);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].RowCount(), 6);
    }
}

TEST_F(ExportTest, WithoutAnOpenDataSetNothingIsExported)
{
    // Three ways to have nothing to export, on one exporter: no dataset bound, a closed one, and
    // one that was destroyed after it was bound. Each has to end in an Exception, with the folder
    // still empty.
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    EXPECT_THROW(exporter.ExportDataSet(), Exception);
    auto ds = PayrollDataSet();
    ds->Close();
    exporter.SetDataSet(ds.get());
    List(exporter, {"COD_EMPL"});
    try {
        exporter.ExportDataSet();
        FAIL() << "a closed dataset was exported";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(u"CdsPrueba"_qs)) << e.what();
    }
    // A dataset destroyed after binding is no dangling pointer.
    ds.reset();
    // The exporter does not own the dataset. It must have noticed the destruction, so that the
    // next export fails with a message instead of reading freed memory.
    EXPECT_EQ(exporter.DataSet(), nullptr);
    EXPECT_THROW(exporter.ExportDataSet(), Exception);
    EXPECT_TRUE(Entries(Dir.path()).isEmpty());
}

TEST_F(ExportTest, AMissingFolderIsNamedInTheMessage)
{
    auto ds = PayrollDataSet();
    const QString missing = Dir.filePath(u"no existe"_qs);
    // The folder can come from the environment or from the path of the output file. Both ways must
    // give the same message, which names the folder and not the file, and the missing folder must
    // not be created.
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "OutputFile" : "ZENTIX_EXPORT_DIR");
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(ds.get());
        List(exporter, {"COD_EMPL"});
        if (exact)
            exporter.OutputFile = missing + u"/salida.xlsx"_qs;
        else
            qputenv("ZENTIX_EXPORT_DIR", QFile::encodeName(missing));
        try {
            exporter.ExportDataSet();
            FAIL() << "exported into a missing folder";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"No existe la carpeta de exportación: "_qs + missing);
        }
        EXPECT_TRUE(Entries(Dir.path()).isEmpty());
    }
}

// A generated name goes to the folder whoever runs the exporter gave it; without one, to the
// variable's, which users may still set themselves.
TEST_F(ExportTest, TheFolderGivenGoesBeforeTheVariable)
{
    auto ds = PayrollDataSet();
    QTemporaryDir given;
    ASSERT_TRUE(given.isValid());
    for (const bool withFolder : {true, false}) {
        SCOPED_TRACE(withFolder ? "Folder" : "ZENTIX_EXPORT_DIR");
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(ds.get());
        List(exporter, {"COD_EMPL"});
        // The odd ending is there on purpose: the path of the finished file must come back
        // cleaned, equal to the plain path of the folder.
        if (withFolder)
            exporter.Folder = given.path() + u"/./"_qs;
        exporter.ExportDataSet();
        const QString folder = withFolder ? given.path() : Dir.path();
        EXPECT_EQ(QFileInfo(exporter.LastFile()).path(), folder);
        EXPECT_EQ(Entries(folder).size(), 1);
    }
    EXPECT_EQ(Entries(Dir.path()).size(), 1) << "the variable's folder got the second file only";
}

TEST_F(ExportTest, AReadOnlyFolderIsNamedInTheMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the file-size limit covers a failed write";
    auto ds = PayrollDataSet();
    // Reading and entering stay allowed, and only writing is taken away, so the failure comes when
    // the file is to be created and not when the folder is looked up.
    ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"COD_EMPL"});
    try {
        exporter.ExportDataSet();
        // ADD_FAILURE goes on where FAIL would return: the permissions below must be given back in
        // any case, or the temporary folder and its contents could not be removed.
        ADD_FAILURE() << "exported into a read-only folder";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(Dir.path())) << e.what();
        EXPECT_TRUE(e.Message().contains(u"permiso denegado"_qs)) << e.what();
    }
    QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(Entries(Dir.path()).isEmpty());
}

// Rows for the streamed export, numbered from `first` on so that blocks continue each other:
// three concepts interleaved, two identification types, a date, and every 97th row without any
// cell (it moves the sheet's extent when it falls last).
std::unique_ptr<TClientDataSet> StreamRows(int first, int count)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsBloque"));
    ds->AddField({QStringLiteral("TIP_DOCU"), TFieldType::ftString, 1, QStringLiteral("Tipo Identificación")});
    ds->AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Identificación")});
    ds->AddField({QStringLiteral("COD_CONC"), TFieldType::ftSmallint, 0, QStringLiteral("Cód. Concepto")});
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40, QStringLiteral("Nombre del Concepto")});
    ds->AddField({QStringLiteral("TIP_CONC"), TFieldType::ftString, 1, QStringLiteral("Tipo Concepto")});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds->AddField({QStringLiteral("CAN_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Cantidad")});
    ds->AddField({QStringLiteral("FEC_ACUM"), TFieldType::ftDateTime, 0, QStringLiteral("Fecha Liquidación")});
    ds->CreateDataSet();
    const char* names[] = {"Salario Básico", "Descuento de Préstamo", "Horas Extra"};
    for (int i = first; i < first + count; ++i) {
        ds->Append();
        // Rows 96, 193, 290 and so on are posted without any value. In sheets of 97 rows each
        // sheet therefore ends in such a row.
        if (i % 97 != 96) {
            // Since 7i and i leave the same remainder by 3, the concepts come in turn and their
            // codes are 2, 12 and 22. Everything in a row follows from i alone, so the same row
            // comes out the same whichever block it falls in.
            const int code = (i * 7) % 3;
            Set(*ds, "TIP_DOCU", i % 5 == 0 ? u"E"_qs : u"C"_qs);
            Set(*ds, "COD_EMPL", 1000.0 + i % 37);
            Set(*ds, "COD_CONC", code * 10 + 2);
            Set(*ds, "NOM_CONC", QString::fromUtf8(names[code]));
            Set(*ds, "TIP_CONC", code == 1 ? u"C"_qs : u"D"_qs);
            Set(*ds, "VAL_ACUM", (i % 2 ? -1 : 1) * (i * 13.37 + 0.01));
            // Leaves out the quantity when i is a multiple of 3, which is just when the code is 2:
            // that concept has no quantity in any row, and its sum in the summary is the empty
            // one.
            if (i % 3)
                Set(*ds, "CAN_ACUM", i * 0.1);
            // Days stop at 28, so that every month, February included, has them.
            ds->FieldByName(u"FEC_ACUM"_qs)->SetAsDateTime(EncodeDate(2024, 1 + i % 12, 1 + i % 28));
        }
        ds->Post();
    }
    return ds;
}

// The blocks of `sizes`, in turn and then the last one again, until `total` rows are handed over;
// each made when asked. Counts the blocks alive at once.
struct TBlockSource {
    // Made is the number of rows handed over so far and also the number of the next row, which
    // keeps the blocks continuous. Asked counts the blocks handed over. The source is passed by
    // reference to the export, so that the test can read these counters afterwards.
    int Total;
    std::vector<int> Sizes;
    int Made = 0;
    std::size_t Asked = 0;
    // Held by a shared pointer because each block's deleter keeps a copy: the count stays valid
    // even for a block released after the source itself is gone.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
    int MostAlive = 0;

    std::shared_ptr<TDataSet> operator()()
    {
        // A null pointer ends the stream. A block without rows does not: the sizes may contain 0,
        // and the export has to go on asking after it.
        if (Made >= Total)
            return nullptr;
        // The index stops at the last size, which then repeats, and the last block is cut to what
        // is left. With sizes 0, 1, 1, 700, 0, 1, 300 and 2000 rows, the first seven blocks bring
        // 1003 rows, then come three of 300 and one of 97. The last size must not be 0 while rows
        // are left, or the source would hand out empty blocks for ever.
        const int size = std::min(Sizes[std::min(Asked++, Sizes.size() - 1)], Total - Made);
        TClientDataSet* ds = StreamRows(Made, size).release();
        Made += size;
        MostAlive = std::max(MostAlive, ++*Alive);
        // The deleter is how the test sees a block being let go: the count drops at the moment
        // when the last holder releases it.
        return std::shared_ptr<TDataSet>(ds, [alive = Alive](TDataSet* gone) {
            --*alive;
            delete gone;
        });
    }
};

// The parts of two workbooks that differ, byte for byte, the creation time in docProps aside;
// "names" when they hold other parts or in another order.
QStringList DifferentParts(const QString& ours, const QString& theirs)
{
    // Takes the two paths as arguments and prints one line for each part that differs. The parts
    // are compared unpacked, so this is about content and not about how it was compressed. Only
    // the times in docProps/core.xml are cut out before comparing, because the two files are not
    // written at the same instant.
    static const char script[] =
        "import re, sys, zipfile\n"
        "a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])\n"
        "if a.namelist() != b.namelist(): print('names'); sys.exit()\n"
        "def part(z, n):\n"
        "    d = z.read(n)\n"
        "    return re.sub(rb'<dcterms:(created|modified)[^<]*</dcterms:[a-z]+>', b'', d) if n == 'docProps/core.xml' else d\n"
        "for n in a.namelist():\n"
        "    if part(a, n) != part(b, n): print(n)\n";
    QProcess python;
    python.start(u"/usr/bin/python3"_qs, {u"-c"_qs, QString::fromLatin1(script), ours, theirs});
    // A script that did not run must not pass for "no differences". Its error text comes back as
    // an entry of the list, so a test that expects an empty list fails and shows it.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {u"the comparison failed: "_qs + QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The columns, their formats and the summary described before the dataset is bound write the same
// file as described after it; binding it again keeps them, and ClearDescription empties them for
// other columns, each then listed once.
TEST_F(ExportTest, TheSetUpMayComeInAnyOrderAndClearDescriptionStartsItAfresh)
{
    auto ds = ConceptTotalsDataSet();
    auto describe = [&](TncExcelExport& exporter) {
        for (TField* field : ds->Fields())
            exporter.CamposExportar.Add(field->FieldName());
        exporter.NumberFormats = {{u"VAL_ACUM"_qs, u"#,##0.00;[Red]-#,##0.00"_qs}};
        exporter.Summary = ConceptSummary();
    };
    // One exporter is bound and then described, the other described and then bound; everything
    // else is equal, so any difference between the two files comes from the order alone.
    TncExcelExport bound(nullptr, QStringLiteral("ncExcelExport"));
    bound.SetDataSet(ds.get());
    describe(bound);
    bound.OutputFile = Dir.filePath(u"enlazado.xlsx"_qs);
    bound.ExportDataSet();
    TncExcelExport described(nullptr, QStringLiteral("ncExcelExport"));
    describe(described);
    described.SetDataSet(ds.get());
    described.OutputFile = Dir.filePath(u"descrito.xlsx"_qs);
    described.ExportDataSet();
    EXPECT_EQ(DifferentParts(described.LastFile(), bound.LastFile()), QStringList());

    described.SetDataSet(ds.get());
    // Binding the same dataset again neither empties the list nor fills it a second time: it still
    // has one entry per field.
    EXPECT_EQ(described.CamposExportar.Count(), ds->Fields().Count());
    EXPECT_EQ(described.Summary.SheetName, u"Resumen"_qs);
    described.ClearDescription();
    EXPECT_EQ(described.CamposExportar.Count(), 0);
    EXPECT_TRUE(described.NumberFormats.isEmpty());
    EXPECT_TRUE(described.Summary.SheetName.isEmpty());
    // Clearing touches the description only. The dataset stays bound, so the exporter can be
    // described afresh and used at once.
    EXPECT_EQ(described.DataSet(), ds.get());
    List(described, {"COD_EMPL", "NOM_CONC"});
    described.ExportDataSet();
    const auto sheets = ReadXlsx(described.LastFile());
    ASSERT_EQ(sheets.size(), 1u) << "no summary sheet once cleared";
    // Two columns and not nine: the seven fields listed earlier are really gone, and the new ones
    // are not added behind them.
    ASSERT_EQ(sheets[0].Rows.at(0).toArray().size(), 2);
    EXPECT_EQ(sheets[0].Value(0, 0).toString(), u"Identificación"_qs);
    EXPECT_EQ(sheets[0].Value(0, 1).toString(), u"Nombre del Concepto"_qs);
}

// Adds what the streamed exports need to the fixture: one way to describe an exporter, used for
// the streamed export and for the one it is compared with, and the cleaning up of the variable
// that sets the number of threads.
class StreamedExportTest : public ExportTest {
protected:
    void Describe(TncExcelExport& exporter, TDataSet& described, bool summary)
    {
        // In a streamed export the dataset bound here has no rows. It gives the columns, their
        // types and labels; the rows come from the blocks.
        exporter.SetDataSet(&described);
        for (TField* field : described.Fields())
            exporter.CamposExportar.Add(field->FieldName());
        exporter.NumberFormats = {{u"VAL_ACUM"_qs, u"#,##0.00;[Red]-#,##0.00"_qs}};
        exporter.Properties.Title = u"Acumulados"_qs;
        if (summary)
            exporter.Summary = ConceptSummary();
    }
    void TearDown() override
    {
        qunsetenv("ZENTIX_EXPORT_THREADS");
        // The override must still call the base's TearDown, or the export folder, the open command
        // and the clock would leak into the next test.
        ExportTest::TearDown();
    }
};

// The same file as the dataset export of all the rows, whatever the blocks: empty and one-row
// blocks, sheet boundaries inside a block and at its end, the summary, one thread or several.
TEST_F(StreamedExportTest, TheBlocksGiveTheSameFileAsTheDataSetOfAllTheirRows)
{
    struct TCase {
        int Rows;
        std::vector<int> Blocks;
        int RowsPerSheet;
        bool Summary;
        const char* Threads;
    };
    // Sheets and blocks are cut at different places on purpose. With 2000 rows at 450 a sheet
    // there are five sheets, none ending where a block does. The 970 rows fill ten sheets of 97,
    // and the blocks of 97 and 194 rows end exactly on a boundary. In the last case the second
    // sheet starts at row 70000, in the middle of the second block of 50000.
    const TCase cases[] = {
        {0, {0, 0}, 1048575, true, "1"},
        {1, {0, 1}, 1048575, false, "4"},
        {2000, {0, 1, 1, 700, 0, 1, 300}, 1048575, true, "1"},
        {2000, {333, 0, 1, 5, 1000}, 450, true, "4"},
        // Sheets of 97 rows end in a row without cells; blocks that end on sheet boundaries.
        {970, {97, 194, 1}, 97, false, "3"},
        // Blocks cut into several pieces, and a second data sheet inside a block.
        {120000, {50000}, 70000, true, "5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rows << " rows, " << c.RowsPerSheet << " a sheet, threads " << c.Threads);
        qputenv("ZENTIX_EXPORT_THREADS", c.Threads);
        for (const char* name : {"bloques.xlsx", "bloques.csv"}) {
            SCOPED_TRACE(name);
            const bool xlsx = QString::fromLatin1(name).endsWith(u".xlsx"_qs);
            for (const TncExcelExport::TCsvFormat format : {TncExcelExport::TCsvFormat::Rfc4180, TncExcelExport::TCsvFormat::Excel}) {
                // The CSV dialect means nothing to a workbook, so the workbook is made once and
                // the CSV file in both dialects.
                if (xlsx && format == TncExcelExport::TCsvFormat::Excel)
                    continue;
                const auto all = StreamRows(0, c.Rows);
                TncExcelExport whole(nullptr, QStringLiteral("ncExcelExport"));
                // The summary is asked for only with the workbook; the CSV rounds compare the rows
                // alone.
                Describe(whole, *all, c.Summary && xlsx);
                whole.RowsPerSheet = c.RowsPerSheet;
                whole.CsvFormat = format;
                whole.OutputFile = Dir.filePath(xlsx ? u"conjunto.xlsx"_qs : u"conjunto.csv"_qs);
                whole.ExportDataSet();

                // Zero rows but all the fields: if the streamed export took anything but the
                // columns from it, the two files would differ.
                const auto described = StreamRows(0, 0);
                TncExcelExport streamed(nullptr, QStringLiteral("ncExcelExport"));
                Describe(streamed, *described, c.Summary && xlsx);
                streamed.RowsPerSheet = c.RowsPerSheet;
                streamed.CsvFormat = format;
                streamed.OutputFile = Dir.filePath(QString::fromLatin1(name));
                TBlockSource source{c.Rows, c.Blocks};
                std::vector<std::pair<std::size_t, std::size_t>> calls;
                // Passed through std::ref because a copy of the source would count for itself, and
                // the checks below would read counters that never moved. The result is the number
                // of rows written.
                EXPECT_EQ(streamed.ExportBlocks(std::ref(source), std::size_t(c.Rows),
                                                [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); }),
                          std::size_t(c.Rows));
                EXPECT_EQ(*source.Alive, 0) << "a block outlived the export";
                ASSERT_FALSE(calls.empty());
                // The last report must be the complete one, total of total, even when there are no
                // rows at all.
                EXPECT_EQ(calls.back(), std::make_pair(std::size_t(c.Rows), std::size_t(c.Rows)));

                if (xlsx) {
                    EXPECT_EQ(DifferentParts(streamed.LastFile(), whole.LastFile()), QStringList());
                } else {
                    QFile a(streamed.LastFile()), b(whole.LastFile());
                    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
                    EXPECT_EQ(a.readAll(), b.readAll());
                }
                // The two names in alphabetical order, which is how Entries lists them.
                EXPECT_EQ(Entries(Dir.path()), (QStringList{QString::fromLatin1(name), QFileInfo(whole.LastFile()).fileName()}))
                    << "the pieces' scratch file or a temporary was left";
                // Both files go, so that the next round again expects exactly two and cannot read
                // one left by this round.
                QFile::remove(whole.LastFile());
                QFile::remove(streamed.LastFile());
            }
        }
    }
}

// Read back by the independent reader once: the rows across blocks and sheets, in order.
TEST_F(StreamedExportTest, TheIndependentReaderFindsEveryRowInOrderAcrossTheSheets)
{
    const auto described = StreamRows(0, 0);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    Describe(exporter, *described, true);
    exporter.RowsPerSheet = 450;
    exporter.OutputFile = Dir.filePath(u"bloques.xlsx"_qs);
    TBlockSource source{1000, {0, 333, 1, 200}};
    // The total is given as 0 and there is no progress callback: neither is needed for the rows to
    // arrive complete.
    exporter.ExportBlocks(std::ref(source), 0, {});
    const std::vector<TSheet> sheets = ReadXlsx(exporter.LastFile());
    // 1000 rows at 450 a sheet make 450, 450 and 100, and the summary is the fourth.
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[3].Name, u"Resumen"_qs);
    int row = 0;
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(sheets[s].Name, u"Hoja %1"_qs.arg(s + 1));
        EXPECT_EQ(sheets[s].Value(0, 1).toString(), u"Identificación"_qs);
        // The row number runs on over the sheets and is checked against the formula in StreamRows,
        // so a row that is lost or out of place at the joint of two blocks or sheets shows at
        // once. The rows without cells must still take up their place.
        for (int r = 1; r < sheets[s].RowCount(); ++r, ++row) {
            if (row % 97 == 96)
                EXPECT_TRUE(sheets[s].Value(r, 1).isNull()) << "sheet " << s << " row " << r;
            else
                EXPECT_EQ(sheets[s].Value(r, 1).toDouble(), 1000.0 + row % 37) << "sheet " << s << " row " << r;
        }
    }
    EXPECT_EQ(row, 1000);
}

// A block refused when it arrives, a cancel from progress or from the blocks, or an error of the
// blocks' own: the older file stays as it was, and nothing else is left in the folder.
TEST_F(StreamedExportTest, AStreamedExportThatStopsLeavesTheOlderFileAndNothingElse)
{
    struct TCase {
        const char* What;
        const char* Message; // the Exception's; empty for a cancel or a foreign error
    };
    // "nan" and "missing" are refusals with a message; the others are exceptions thrown from the
    // test's own callbacks, which have to come through the export as what they are.
    const TCase cases[] = {
        {"nan", "El valor 'nan' del campo 'VAL_ACUM' no es un valor numérico válido"},
        {"missing", "No se puede exportar: el bloque 4 de filas de 'CdsBloque' no tiene el campo 'FEC_ACUM'"},
        {"abort in next", ""},
        {"abort in progress", ""},
        {"error in next", ""},
    };
    for (const char* name : {"anterior.xlsx", "anterior.csv"})
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << name << ", " << c.What);
        qputenv("ZENTIX_EXPORT_THREADS", "3");
        const QString target = Dir.filePath(QString::fromLatin1(name));
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("anterior");
        }
        const auto described = StreamRows(0, 0);
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        Describe(exporter, *described, true);
        exporter.OutputFile = target;
        const std::string what = c.What;
        // Four blocks of 15000 rows. Several threads and large blocks make it likely that work on
        // the earlier ones is under way when the fourth one fails.
        TBlockSource source{60000, {15000}};
        const TncExcelExport::TNextBlock next = [&]() -> std::shared_ptr<TDataSet> {
            // The fourth block, once pieces of the first ones are in the file's way.
            if (source.Asked == 3) {
                if (what == "abort in next")
                    Abort();
                if (what == "error in next")
                    throw std::runtime_error("el servidor cerró la conexión");
                // Asked all the same, so that the source's counters move on; for a refusal the
                // good block is then dropped, and its release is counted like that of the others.
                std::shared_ptr<TDataSet> block = source();
                // A row as a backend hands it over: values that no setter takes.
                if (what == "nan" || what == "missing") {
                    // A block of a single row with the same fields, all null but the amount, which
                    // is NaN. In the "missing" case the date column is left out and the NaN stays,
                    // and the expected message is the one about the missing field: a block's
                    // columns are checked before its values.
                    auto packet = std::make_shared<TDataPacket>();
                    for (TField* field : block->Fields()) {
                        if (what == "missing" && field->FieldName() == u"FEC_ACUM"_qs)
                            continue;
                        TColumnData column(field->FieldName(), field->DataType(), field->Size());
                        if (field->FieldName() == u"VAL_ACUM"_qs)
                            column.AppendFloat(std::numeric_limits<double>::quiet_NaN());
                        else
                            column.AppendNull();
                        packet->Columns.push_back(std::move(column));
                    }
                    auto refused = std::make_shared<TClientDataSet>(nullptr, QStringLiteral("CdsBloque"));
                    refused->SetData(packet);
                    return refused;
                }
                return block;
            }
            return source();
        };
        // Cancels only past 20000 rows, more than the first block, so there is work already done
        // that has to be undone.
        const TncExcelExport::TProgressEvent progress = [&](std::size_t done, std::size_t) {
            if (what == "abort in progress" && done > 20000)
                Abort();
        };
        // The three handlers sort the outcomes: a cancel, a refusal with its message, and the
        // blocks' own error, which must arrive with its own type and not wrapped in another.
        // EAbort stands first so that a cancel is not checked as a refusal.
        try {
            exporter.ExportBlocks(next, 60000, progress);
            ADD_FAILURE() << "the export was written";
        } catch (const EAbort&) {
            EXPECT_TRUE(what.rfind("abort", 0) == 0);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(what, "error in next") << e.what();
        }
        // By now the exception has left the export, and every block must have been released, those
        // still waiting for a thread among them.
        EXPECT_EQ(*source.Alive, 0) << "a block outlived the export";
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "anterior");
        EXPECT_EQ(Entries(Dir.path()), QStringList{QString::fromLatin1(name)});
        old.close();
        QFile::remove(target);
    }
}


// Runs one export in a child process under a file-size limit; returns its exit code (0 done,
// 1 Exception) and the message.
int ExportUnderLimit(TncExcelExport& exporter, rlim_t limit, std::string& message)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    // The export runs in a child because a lowered hard limit cannot be raised again by an
    // ordinary process: set here, it would bind all the tests that follow. The child works on its
    // own copy of the exporter, so nothing it does, LastFile included, is seen by the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // Without this the system would kill the process on the first write past the limit.
        // Ignored, the write fails with an error instead, and the exporter has the chance to
        // report it and clean up.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        int code = 0;
        std::string text;
        try {
            exporter.ExportDataSet();
        } catch (const Exception& e) {
            code = 1;
            text = e.what();
        } catch (const std::exception& e) {
            code = 2;
            text = e.what();
        } catch (...) {
            code = 2;
        }
        if (!text.empty() && write(pipeFds[1], text.data(), text.size()) < 0)
            code = 3;
        // _exit skips the destructors and exit handlers that the child inherited. Otherwise the
        // child could remove the parent's temporary folder or write out its buffered output a
        // second time.
        _exit(code);
    }
    // The parent must close its copy of the writing end, or the read below would never see the end
    // of the pipe and would wait for ever.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting for the child: with a message longer than the pipe holds,
    // waiting first would leave both sides blocked.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives -1 when the child was ended by a signal, which no test takes for a success or for a
    // proper refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExportTest, AFileSizeLimitFailsTheExportAndLeavesNothingBehind)
{
    auto ds = BigDataSet(20000);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"NOM_CONC", "COD_CONC", "VAL_ACUM"});

    // Without a limit, elsewhere: how long the finished file is.
    QTemporaryDir free;
    // Written to another folder, so that the folder under test stays empty until the limited
    // exports begin.
    exporter.OutputFile = free.filePath(u"completo.xlsx"_qs);
    exporter.ExportDataSet();
    const auto sheets = ReadXlsx(exporter.OutputFile);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].RowCount(), 20001);
    const rlim_t fileSize = rlim_t(QFileInfo(exporter.OutputFile).size());
    // The file must be well beyond the 64 KiB of the first case, so that the limit strikes while
    // rows are being written and not at the end.
    ASSERT_GT(fileSize, rlim_t(128) << 10);
    // With no output file named, the exports below go to the fixture's folder under a generated
    // name.
    exporter.OutputFile.clear();

    struct TCase {
        const char* What;
        rlim_t Limit;
        bool Succeeds;
    };
    const TCase cases[] = {
        {"the rows outgrow the limit", 64 * 1024, false},
        // Only the central directory at the very end no longer fits.
        {"the last bytes outgrow the limit", fileSize - 16, false},
        {"everything fits", fileSize + 4096, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string message;
        // The finished file is looked for in the folder and not through LastFile, since the export
        // happened in the child.
        const int code = ExportUnderLimit(exporter, c.Limit, message);
        if (c.Succeeds) {
            EXPECT_EQ(code, 0) << message;
            EXPECT_EQ(Entries(Dir.path()).size(), 1);
            for (const QString& name : Entries(Dir.path()))
                QFile::remove(Dir.filePath(name));
            continue;
        }
        EXPECT_EQ(code, 1);
        const QString text = QString::fromStdString(message);
        EXPECT_TRUE(text.contains(Dir.path())) << message;
        // The message has to give the folder and the reason, the size limit, and not just say that
        // writing failed.
        EXPECT_TRUE(text.contains(u"tamaño máximo"_qs)) << message;
        EXPECT_TRUE(Entries(Dir.path()).isEmpty()) << Entries(Dir.path()).join(u", "_qs).toStdString();
    }
}

TEST_F(ExportTest, ProgressIsReportedInStepsAndACancelLeavesNothingBehind)
{
    auto ds = BigDataSet(10000);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"NOM_CONC", "VAL_ACUM"});
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    // Each call is kept as rows done and rows in total, so that their number and order can be
    // checked after the export.
    exporter.OnProgress = [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); };
    exporter.ExportDataSet();
    ASSERT_GE(calls.size(), 2u);
    // The upper bound keeps progress from being reported row by row, which would slow down an
    // export of 10000 rows for nothing.
    EXPECT_LE(calls.size(), 10u);
    EXPECT_EQ(calls.back(), std::make_pair(std::size_t(10000), std::size_t(10000)));
    // Calls come by time, so a count may repeat; it reaches the total only with the file complete.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, 10000u);
        EXPECT_GE(calls[i].first, calls[i - 1].first);
        if (i + 1 < calls.size()) {
            EXPECT_LT(calls[i].first, 10000u);
        }
    }
    QFile::remove(exporter.LastFile());

    // Abort throws EAbort from inside the callback. It must leave ExportDataSet as it is, not
    // turned into an error message, and the half-written file must go.
    exporter.OnProgress = [](std::size_t, std::size_t) { Abort(); };
    EXPECT_THROW(exporter.ExportDataSet(), EAbort);
    EXPECT_TRUE(Entries(Dir.path()).isEmpty());
}

TEST_F(ExportTest, TheFileIsNamedAfterReportAndTimeAndHandedToTheOpenCommandAsOneArgument)
{
    // The script lies outside the export folder, so that neither it nor its record turns up in the
    // listing of exported files.
    QTemporaryDir tools;
    // Blanks in the command's own path, and below in the folder's, would show at once if the
    // command were put together as one line and split again.
    const QString recorder = tools.filePath(u"abrir archivo.sh"_qs);
    const QString record = tools.filePath(u"llamadas.txt"_qs);
    {
        QFile script(recorder);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Appends one line per call, the number of arguments and the first of them, to a file
        // beside the script itself.
        script.write("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/llamadas.txt\"\n");
    }
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString folder = Dir.filePath(u"mis reportes"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    qputenv("ZENTIX_EXPORT_DIR", QFile::encodeName(folder));
    qputenv("ZENTIX_OPEN_COMMAND", QFile::encodeName(recorder));
    // Both exports happen at the same fixed second, so the second one cannot get a new name from
    // the time and has to take the "(2)". The colon and the slash of the report's name, which
    // cannot stand in every file name, become underscores.
    SetClock([] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0); });

    auto ds = PayrollDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.ReportName = u"Nómina: enero/2024"_qs;
    exporter.SetDataSet(ds.get());
    List(exporter, {"COD_EMPL"});
    exporter.ExportDataSet();
    const QString first = exporter.LastFile();
    exporter.ExportDataSet();
    const QString second = exporter.LastFile();

    EXPECT_EQ(first, folder + u"/Nómina_ enero_2024 2024-03-05 143000.xlsx"_qs);
    EXPECT_EQ(second, folder + u"/Nómina_ enero_2024 2024-03-05 143000 (2).xlsx"_qs);
    QStringList names{QFileInfo(first).fileName(), QFileInfo(second).fileName()};
    names.sort();
    EXPECT_EQ(Entries(folder), names);

    // The command runs detached: wait for both calls.
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    // Polls for at most ten seconds and stops as soon as both lines are there, so a slow machine
    // has its time and a fast one does not wait.
    while (timer.elapsed() < 10000) {
        QFile file(record);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() >= 2)
            break;
        QThread::msleep(20);
    }
    QThread::msleep(200); // a third call, were there one, would show by now
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The two commands run on their own and may finish in either order, so both lists are sorted.
    // "1|" in front of the whole path shows that the path came as a single argument in spite of
    // its blanks.
    lines.sort();
    QStringList expected{u"1|"_qs + first, u"1|"_qs + second};
    expected.sort();
    EXPECT_EQ(lines, expected);
}

TEST_F(ExportTest, LibreOfficeReadsTheFile)
{
    // Without the program the test is skipped and not failed, so the others can run on a machine
    // that does not have it.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    auto ds = PayrollDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(ds.get());
    List(exporter, {"COD_EMPL", "NOM_EMPL"});
    exporter.OutputFile = Dir.filePath(u"libre.xlsx"_qs);
    exporter.ExportDataSet();
    QTemporaryDir out;
    QProcess convert;
    // Field separator 44 (comma), text delimiter 34 (quote), character set 76 (UTF-8).
    convert.start(office, {u"--headless"_qs, u"--convert-to"_qs, u"csv:Text - txt - csv (StarCalc):44,34,76"_qs,
                           u"--outdir"_qs, out.path(),
                           exporter.OutputFile});
    ASSERT_TRUE(convert.waitForFinished(120000));
    QFile csv(out.filePath(u"libre.csv"_qs));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(text.startsWith(u"Identificación,Nombre del Empleado"_qs)) << text.left(200).toStdString();
    // The number comes without separators and "=1+1" as that text; had it been stored as a
    // formula, the converted file would show 2.
    EXPECT_TRUE(text.contains(u"12345678,=1+1"_qs)) << text.left(200).toStdString();

    // A workbook of several data sheets and the summary prints: a page for each sheet.
    auto concepts = ConceptTotalsDataSet();
    exporter.SetDataSet(concepts.get());
    // The list still holds the columns of the payroll dataset, and binding another dataset keeps
    // them, so the description is emptied before the new fields are listed.
    exporter.ClearDescription();
    for (TField* field : concepts->Fields())
        exporter.CamposExportar.Add(field->FieldName());
    exporter.NumberFormats = {{u"VAL_ACUM"_qs, u"#,##0.00;[Red]-#,##0.00"_qs}};
    exporter.Summary = ConceptSummary();
    exporter.RowsPerSheet = 4;
    exporter.OutputFile = Dir.filePath(u"resumen.xlsx"_qs);
    exporter.ExportDataSet();
    QProcess print;
    print.start(office, {u"--headless"_qs, u"--convert-to"_qs, u"pdf"_qs, u"--outdir"_qs, out.path(), exporter.OutputFile});
    ASSERT_TRUE(print.waitForFinished(120000));
    EXPECT_EQ(print.exitCode(), 0) << print.readAllStandardError().toStdString();
    QFile pdf(out.filePath(u"resumen.pdf"_qs));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray document = pdf.readAll();
    EXPECT_TRUE(document.startsWith("%PDF"));
    // Counts the page objects of the document. The [^s] leaves out the /Pages node, which groups
    // them and is no page. Four are expected: ten rows at four a sheet make three data sheets, and
    // the summary is the fourth.
    EXPECT_EQ(QString::fromLatin1(document).count(QRegularExpression(u"/Type\\s*/Page[^s]"_qs)), 4);
}

} // namespace

int main(int argc, char** argv)
{
    // Created before any test and alive until the last one ends, because the tests start other
    // programs through QProcess, which relies on the application object.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
