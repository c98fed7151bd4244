// The exporter's CSV output on small datasets built in memory, in both forms: the exact bytes of
// awkward texts and numbers, the same file read back by Python's csv module, and the file rules
// (a failed or cancelled writing leaves nothing behind and an existing file as it was).
#include "CsvReader.h"
#include "ZentixControls/TncExcelExport.h"
#include "vcl/DBClient.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/resource.h>

// Runs TncExcelExport over small in-memory datasets and compares the bytes it writes with expected
// text spelled out by hand. Each test fills a TClientDataSet, lists its columns through ListAll,
// sets OutputFile and then calls ExportDataSet; Contents reads the file raw, and testcsv parses it
// again where the quoting has to survive a round trip. The CsvWriter fixture gives each test a
// folder of its own, so Entries can show that nothing but the expected file is there.
// FileSizeLimit and an aborting OnProgress stop a writing halfway, in two different ways.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Hidden and system entries are asked for too, so a leftover temporary with a dot name would show
// up. The sort by name gives the list a fixed order to compare.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file that cannot be opened gives the same empty array as an empty file. The callers compare
// with non-empty bytes, so either case fails there.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One column of each kind the report has; texts with everything that needs quoting.
std::unique_ptr<TClientDataSet> AwkwardDataSet()
{
    // The order of these fields is the column order of the expected text, because ListAll walks
    // Fields() from first to last. Moving or adding one changes each expected line and the count
    // of 6 fields per record.
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsPrueba"));
    ds->AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Identificación")});
    // The label itself needs quoting: it holds a comma and quotes, so the header has to come out
    // as "Nombre, ""apodo""" inside its own pair of quotes.
    ds->AddField({QStringLiteral("NOM_EMPL"), TFieldType::ftString, 0, QStringLiteral("Nombre, \"apodo\"")});
    ds->AddField({QStringLiteral("COD_AREA"), TFieldType::ftInteger, 0, QStringLiteral("Cód. Área")});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds->AddField({QStringLiteral("FEC_ACUM"), TFieldType::ftDateTime, 0, QStringLiteral("Fecha")});
    ds->AddField({QStringLiteral("IND_ACTI"), TFieldType::ftBoolean, 0, QStringLiteral("Activo")});
    ds->CreateDataSet();
    // An optional without a value means that the setter is skipped and the field stays as Append
    // left it. That keeps a missing area, written as nothing, apart from an area of 0, written as
    // 0.
    struct TRow {
        double Empl;
        QString Name;
        std::optional<int> Area;
        std::optional<double> Value;
        std::optional<TDateTime> Date;
        std::optional<bool> Active;
    };
    // Each row answers to one line of the expected text, in this order. COD_EMPL and VAL_ACUM are
    // both ftFloat, yet 98765432.4 must come out as 98765432 and 1000000000.6 as 1000000001, while
    // 1234.5 keeps its fraction. The lowest int is spelled -2147483647 - 1 because 2147483648 does
    // not fit an int literal.
    const TRow rows[] = {
        {12345678.0, QStringLiteral("Peña, \"el Toro\"\r\nsegunda línea"), 7, 1234.5, EncodeDate(2024, 1, 31), true},
        {98765432.4, QStringLiteral("línea\nsola"), -3, -0.125, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0), false},
        {5.0, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {1000000000.6, QStringLiteral("  =1+1 "), 0, 0.1 + 0.2, EncodeDate(1899, 6, 15), true},
        {2.0, QStringLiteral("sin comillas 'simples'"), 2147483647, 1e-7, EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0), false},
        {3.0, QStringLiteral("a\rb"), -2147483647 - 1, 1e20, EncodeDate(1, 1, 1), true},
    };
    for (const TRow& r : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(r.Empl);
        if (!r.Name.isEmpty())
            ds->FieldByName(QStringLiteral("NOM_EMPL"))->SetAsString(r.Name);
        if (r.Area)
            ds->FieldByName(QStringLiteral("COD_AREA"))->SetAsInteger(*r.Area);
        if (r.Value)
            ds->FieldByName(QStringLiteral("VAL_ACUM"))->SetAsFloat(*r.Value);
        if (r.Date)
            ds->FieldByName(QStringLiteral("FEC_ACUM"))->SetAsDateTime(*r.Date);
        if (r.Active)
            ds->FieldByName(QStringLiteral("IND_ACTI"))->SetAsBoolean(*r.Active);
        ds->Post();
    }
    return ds;
}

// Callers need enough rows to pass several progress steps and a file-size limit. Each text takes
// at least 37 bytes in UTF-8, so 20000 rows make more than 740000 bytes. With a five-digit number
// the text has 39 characters, within the 40 the field declares; a seven-digit one would have 41.
std::unique_ptr<TClientDataSet> BigDataSet(int rows)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsGrande"));
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat});
    ds->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsString(QStringLiteral("Concepto de nómina número %1 del mes").arg(i));
        ds->Fields()[1]->SetAsFloat(i * 1.25);
        ds->Post();
    }
    return ds;
}

// The exporter is told its columns by name, in dataset order. The list is added to without being
// cleared first, so this is meant for one call per exporter, and the callers keep the dataset
// alive until the export is over.
void ListAll(TncExcelExport& exporter, TDataSet* ds)
{
    exporter.SetDataSet(ds);
    for (TField* field : ds->Fields())
        exporter.CamposExportar.Add(field->FieldName());
}

// Lowers this process's file-size limit while it lives; a write past it fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The old limits are read before anything changes, since both the lowered value and the
        // destructor depend on them.
        getrlimit(RLIMIT_FSIZE, &FSaved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error instead and the exporter gets to handle it; this has to be in place
        // before the limit drops.
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit goes down. A process without privileges cannot raise its hard limit
        // again, so lowering that one would make the destructor's restore fail.
        const rlimit lowered{bytes, FSaved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse: the limit goes back up while the signal is still ignored,
    // and then the earlier handler returns. As a destructor it also runs when the export throws
    // through the block.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FSignal);
    }

private:
    rlimit FSaved{};
    void (*FSignal)(int) = nullptr;
};

// GoogleTest builds a new fixture object for each test, so Dir is a new folder each time and is
// removed with the object.
class CsvWriter : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // folder that was not created.
        ASSERT_TRUE(Dir.isValid());
        qputenv("ZENTIX_OPEN_COMMAND", "none");
    }
    // Runs even when the body stopped at a failed ASSERT, so the variable does not stay set for
    // code that runs after the test.
    void TearDown() override { qunsetenv("ZENTIX_OPEN_COMMAND"); }

    QTemporaryDir Dir;
};

TEST_F(CsvWriter, QuotesWhatNeedsItAndWritesNumbersAndDatesPlainly)
{
    auto ds = AwkwardDataSet();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    ListAll(exporter, ds.get());
    exporter.OutputFile = Dir.filePath(QStringLiteral("raro.Csv"));
    exporter.ExportDataSet();
    EXPECT_EQ(exporter.LastFile(), exporter.OutputFile);

    // The literals are split after some hex escapes because such an escape takes in each hex digit
    // that follows: in "\xB3" "d." the d would otherwise become part of the number. Numbers are
    // written without an exponent, so 1e-7 is 0.0000001 and 1e20 has all its 21 digits. A date at
    // midnight has no time part, while 13:45:10 is written after the day.
    const QByteArray expected =
        "Identificaci\xC3\xB3n,\"Nombre, \"\"apodo\"\"\",C\xC3\xB3" "d. \xC3\x81rea,Valor,Fecha,Activo\r\n"
        "12345678,\"Pe\xC3\xB1" "a, \"\"el Toro\"\"\r\nsegunda l\xC3\xADnea\",7,1234.5,31/01/2024,1\r\n"
        "98765432,\"l\xC3\xADnea\nsola\",-3,-0.125,29/02/2024 13:45:10,0\r\n"
        "5,,,,,\r\n"
        "1000000001,  =1+1 ,0,0.30000000000000004,15/06/1899,1\r\n"
        "2,sin comillas 'simples',2147483647,0.0000001,31/12/9999 23:59:59,0\r\n"
        "3,\"a\rb\",-2147483648,100000000000000000000,01/01/0001,1\r\n";
    const QByteArray written = Contents(exporter.OutputFile);
    EXPECT_EQ(written, expected) << written.toStdString();

    // An independent reader gets the original texts back, line breaks and quotes included.
    const QJsonArray records = testcsv::Read(exporter.OutputFile);
    // The header and six rows make 7 records, although the file has more line breaks than that,
    // because those inside quotes end no record. It is an ASSERT since the loop below indexes
    // names, which has 7 entries, by record.
    ASSERT_EQ(records.size(), 7);
    const QStringList names = {QStringLiteral("Nombre, \"apodo\""), QStringLiteral("Peña, \"el Toro\"\r\nsegunda línea"),
                               QStringLiteral("línea\nsola"), QString(), QStringLiteral("  =1+1 "),
                               QStringLiteral("sin comillas 'simples'"), QStringLiteral("a\rb")};
    for (qsizetype r = 0; r < records.size(); ++r) {
        ASSERT_EQ(records[r].toArray().size(), 6) << "record " << r;
        EXPECT_EQ(records[r].toArray()[1].toString(), names[r]) << "record " << r;
    }
    // Record 0 is the header, so record 4 is the fourth row. The sum 0.1 + 0.2 is not the double
    // nearest to 0.3, so a writer that rounded it to 0.3 would fail here.
    EXPECT_EQ(records[4].toArray()[3].toString().toDouble(), 0.1 + 0.2) << "the amount reads back exactly";
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("raro.Csv")});
}

// A NUL would end the text for most readers: it is written as U+FFFD, never as the raw byte.
TEST_F(CsvWriter, ANulInATextIsNeverWrittenRaw)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsNul"));
    ds->AddField({QStringLiteral("NOM_EMPL"), TFieldType::ftString, 0, QStringLiteral("Nombre")});
    ds->CreateDataSet();
    ds->Append();
    // The NUL is joined in as a QChar of its own. A QString carries its length, so the text goes
    // on after it and "dentro" must still reach the file.
    ds->FieldByName(QStringLiteral("NOM_EMPL"))->SetAsString(QStringLiteral("nul") + QChar(0) + QStringLiteral("dentro"));
    ds->Post();
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    ListAll(exporter, ds.get());
    exporter.OutputFile = Dir.filePath(QStringLiteral("nul.csv"));
    exporter.ExportDataSet();
    const QByteArray written = Contents(exporter.OutputFile);
    EXPECT_FALSE(written.contains('\0'));
    // The bytes EF BF BD are U+FFFD in UTF-8. The field is expected in quotes although it holds no
    // comma, quote or line break.
    EXPECT_EQ(written, QByteArray("Nombre\r\n\"nul\xEF\xBF\xBD" "dentro\"\r\n")) << written.toStdString();
}

// A text that a spreadsheet would run as a formula (or read as a sign) is written after a quote,
// the header's labels too; numbers, negative ones included, stay numbers.
TEST_F(CsvWriter, TextsThatCouldRunAsFormulasGetALeadingQuoteAndNumbersStayNumbers)
{
    struct TCase {
        const char* Text;
        const char* Written;
    };
    // The first character alone decides: "  =1+1" begins with a blank and "a=b-c" with a letter,
    // so both stay as they are, and a text that already begins with ' gets no second one. The
    // guard comes before the CSV quoting, which is why ' stands inside the quotes in the HYPERLINK
    // case. A tab needs no quoting, a carriage return does.
    const TCase cases[] = {
        {"=1+1", "'=1+1"},
        {"+57 300 1234567", "'+57 300 1234567"},
        {"-5", "'-5"},
        {"@SUMA(A1)", "'@SUMA(A1)"},
        {"\tcon tabulador", "'\tcon tabulador"},
        {"\rcon retorno", "\"'\rcon retorno\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"  =1+1", "  =1+1"},
        {"a=b-c", "a=b-c"},
        {"'=ya citado", "'=ya citado"},
    };
    TClientDataSet ds(nullptr, QStringLiteral("CdsFormulas"));
    ds.AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 0, QStringLiteral("=Concepto")});
    ds.AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("-Valor")});
    ds.AddField({QStringLiteral("COD_AREA"), TFieldType::ftInteger, 0, QStringLiteral("Área")});
    ds.CreateDataSet();
    for (const TCase& c : cases) {
        ds.Append();
        ds.Fields()[0]->SetAsString(QString::fromUtf8(c.Text));
        ds.Fields()[1]->SetAsFloat(-1234.5);
        ds.Fields()[2]->SetAsInteger(-3);
        ds.Post();
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    ListAll(exporter, &ds);
    exporter.OutputFile = Dir.filePath(QStringLiteral("formulas.csv"));
    exporter.ExportDataSet();

    QByteArray expected = "'=Concepto,'-Valor,\xC3\x81rea\r\n";
    for (const TCase& c : cases)
        expected += QByteArray(c.Written) + ",-1234.5,-3\r\n";
    EXPECT_EQ(Contents(exporter.OutputFile), expected);

    const QJsonArray records = testcsv::Read(exporter.OutputFile);
    // One record per case plus the header; the loop below reads record i + 1 for case i.
    ASSERT_EQ(records.size(), qsizetype(std::size(cases)) + 1);
    EXPECT_EQ(records[0].toArray()[0].toString(), QStringLiteral("'=Concepto"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QJsonArray record = records[qsizetype(i) + 1].toArray();
        SCOPED_TRACE(cases[i].Text);
        const QString text = QString::fromUtf8(cases[i].Text);
        // Works the rule out again from the text instead of trusting the Written column, so a
        // wrong entry in the table is noticed as well. front() needs a text that is not empty,
        // which holds for each case.
        const bool neutralised = QStringLiteral("=+-@\t\r").contains(text.front());
        // To a CSV reader the leading ' is ordinary data, so it comes back as part of the text.
        EXPECT_EQ(record[0].toString(), neutralised ? QLatin1Char('\'') + text : text);
        EXPECT_EQ(record[1].toString(), QStringLiteral("-1234.5"));
    }
}

// The form for people: a byte-order mark, ';' between fields, a decimal comma, the same dates;
// a field (a label too) holding ';' is quoted, a comma alone is not, and the formula guard stays.
TEST_F(CsvWriter, TheExcelFormSeparatesWithSemicolonsAndWritesADecimalComma)
{
    TClientDataSet ds(nullptr, QStringLiteral("CdsPersonas"));
    ds.AddField({QStringLiteral("NOM_EMPL"), TFieldType::ftString, 0, QStringLiteral("Apellidos; nombre")});
    ds.AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat, 0, QStringLiteral("Valor")});
    ds.AddField({QStringLiteral("FEC_ACUM"), TFieldType::ftDateTime, 0, QStringLiteral("Fecha")});
    ds.AddField({QStringLiteral("COD_AREA"), TFieldType::ftInteger, 0, QStringLiteral("Área")});
    ds.AddField({QStringLiteral("COD_EMPL"), TFieldType::ftFloat, 0, QStringLiteral("Identificación")});
    ds.CreateDataSet();
    struct TRow {
        QString Name;
        std::optional<double> Value;
        std::optional<TDateTime> Date;
        std::optional<int> Area;
        double Empl;
    };
    const TRow rows[] = {
        {QStringLiteral("Peña; Gómez"), 1234.5, EncodeDate(2024, 1, 31), 7, 12345678.0},
        {QStringLiteral("con, coma"), -0.125, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0), -3, 98765432.4},
        {QStringLiteral("=1+1"), 0.1 + 0.2, std::nullopt, 0, 5.0},
        {QStringLiteral("dice \"sí\"\r\notra"), 1e20, EncodeDate(1, 1, 1), std::nullopt, 2.0},
        {QString(), std::nullopt, std::nullopt, std::nullopt, 3.0},
    };
    for (const TRow& r : rows) {
        ds.Append();
        if (!r.Name.isEmpty())
            ds.Fields()[0]->SetAsString(r.Name);
        if (r.Value)
            ds.Fields()[1]->SetAsFloat(*r.Value);
        if (r.Date)
            ds.Fields()[2]->SetAsDateTime(*r.Date);
        if (r.Area)
            ds.Fields()[3]->SetAsInteger(*r.Area);
        ds.Fields()[4]->SetAsFloat(r.Empl);
        ds.Post();
    }
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    ListAll(exporter, &ds);
    // Has to be set before ExportDataSet. The other tests leave it alone and so cover the default
    // form.
    exporter.CsvFormat = TncExcelExport::TCsvFormat::Excel;
    exporter.OutputFile = Dir.filePath(QStringLiteral("personas.csv"));
    exporter.ExportDataSet();

    // The mark EF BB BF comes once, right before the first label. "-0,125" stays unquoted because
    // a comma separates nothing in this form. In the row of "'=1+1" the missing date leaves two
    // semicolons together while the area 0 is written; the last row has four missing values and
    // then 3.
    const QByteArray expected =
        "\xEF\xBB\xBF\"Apellidos; nombre\";Valor;Fecha;\xC3\x81rea;Identificaci\xC3\xB3n\r\n"
        "\"Pe\xC3\xB1" "a; G\xC3\xB3mez\";1234,5;31/01/2024;7;12345678\r\n"
        "con, coma;-0,125;29/02/2024 13:45:10;-3;98765432\r\n"
        "'=1+1;0,30000000000000004;;0;5\r\n"
        "\"dice \"\"s\xC3\xAD\"\"\r\notra\";100000000000000000000;01/01/0001;;2\r\n"
        ";;;;3\r\n";
    const QByteArray written = Contents(exporter.OutputFile);
    EXPECT_EQ(written, expected) << written.toStdString();

    // Python's csv module on ';' gets every field back, the amounts as the very doubles.
    const QJsonArray records = testcsv::ReadExcelForm(exporter.OutputFile);
    // The header and five rows. The first name compared below has no byte-order mark in it, so the
    // reader must not hand the mark back as part of the label.
    ASSERT_EQ(records.size(), 6);
    const QStringList names = {QStringLiteral("Apellidos; nombre"), QStringLiteral("Peña; Gómez"), QStringLiteral("con, coma"),
                               QStringLiteral("'=1+1"), QStringLiteral("dice \"sí\"\r\notra"), QString()};
    for (qsizetype r = 0; r < records.size(); ++r) {
        ASSERT_EQ(records[r].toArray().size(), 5) << "record " << r;
        EXPECT_EQ(records[r].toArray()[0].toString(), names[r]) << "record " << r;
    }
    EXPECT_EQ(records[3].toArray()[1].toString().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), 0.1 + 0.2);
    EXPECT_EQ(records[2].toArray()[2].toString(), QStringLiteral("29/02/2024 13:45:10"));
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("personas.csv")});
}

// The same exporter writes to the same path three times: past the size limit, cancelled, and to
// the end. The order matters, as the first two must leave the old text for the next check and the
// last one replaces it.
TEST_F(CsvWriter, AFailedOrCancelledWritingLeavesNothingAndTheOldFileAsItWas)
{
    // 20000 is no multiple of 4096: four steps reach 16384 and 3616 rows remain, so the closing
    // progress call is distinct from the periodic ones.
    auto ds = BigDataSet(20000);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    ListAll(exporter, ds.get());
    exporter.OutputFile = Dir.filePath(QStringLiteral("mensual.csv"));
    const QByteArray old = "el reporte del mes anterior";
    {
        QFile file(exporter.OutputFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    {
        // The limit is 65536 bytes, far less than the dataset needs, so the write fails partway.
        // The inner block ends its life before the checks and the later exports, which need the
        // normal limit.
        const FileSizeLimit limit(64 * 1024);
        try {
            exporter.ExportDataSet();
            ADD_FAILURE() << "the file outgrew the limit without a word";
        } catch (const Exception& e) {
            // The whole message is compared: it names the folder, not the file, and ends with the
            // reason.
            EXPECT_EQ(e.Message(), QStringLiteral("No se pudo escribir el archivo CSV en la carpeta %1: el archivo "
                                                  "supera el tamaño máximo permitido").arg(Dir.path()));
        }
    }
    EXPECT_EQ(Contents(exporter.OutputFile), old);
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("mensual.csv")}) << "no temporary is left";

    // A cancel from the progress event.
    std::vector<std::size_t> steps;
    exporter.OnProgress = [&](std::size_t done, std::size_t) {
        steps.push_back(done);
        if (done == 8192)
            Abort();
    };
    // The exception thrown inside the callback must leave ExportDataSet as an EAbort, not turned
    // into a writing error like the one above.
    EXPECT_THROW(exporter.ExportDataSet(), EAbort);
    // The recorded steps end at the call that aborted, so no further progress is reported after a
    // cancel.
    EXPECT_EQ(steps, (std::vector<std::size_t>{4096, 8192}));
    EXPECT_EQ(Contents(exporter.OutputFile), old);
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("mensual.csv")});

    // Progress comes every 4096 rows and once at the end, with the total.
    steps.clear();
    exporter.OnProgress = [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 20000u);
        steps.push_back(done);
    };
    exporter.ExportDataSet();
    EXPECT_EQ(steps, (std::vector<std::size_t>{4096, 8192, 12288, 16384, 20000}));
    // 20000 rows and the header, which also shows that the old one-line text has been replaced.
    EXPECT_EQ(testcsv::Read(exporter.OutputFile).size(), 20001);
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("mensual.csv")});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
