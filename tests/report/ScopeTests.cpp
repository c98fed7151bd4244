// What one run covers: the company the report was started for, the whole final day, and a file
// that holds what the grid showed or is not written at all. On SQLite and on PostgreSQL.
#include "DNmRpans.h"
#include "UCrearProceso.h"
#include "ReportCore.h"
#include "ReportFixture.h"
#include "ReportTexts.h"
#include "TestDatabases.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <ZentixControls/NClientDataSet.h>
#include <appserver/ReadSessionHooks.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixProcesos/UFormaProcesos.h>
#include <vcl/Application.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>
#include <algorithm>

namespace {

// Company 7: one employee paid around two final days, 29 February 2024 and the last day there is.
// VAL_ACUM is the row's number, so a value tells which payment it is.
const char kPaymentsAroundTheFinalDay[] = R"sql(
INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (7, 1, 'Mensual');
INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE, NOM_NIVE) VALUES (7, 1, 1, 1, 10, 'Planta');
INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC, TIP_CONC) VALUES (7, 1, 'Sueldo básico', 'D');
INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, TIP_DOCU, NOM_EMPL, APE_EMPL, COD_INTE, SEX_EMPL) VALUES (7, 7001, 'C', 'Lucía', 'Ortiz', 'INT-7001', 'F');
INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, TIP_CONT, COD_AREA, COD_TNOM, COD_ARBO, IDE_ARBO, COD_NIV1, COD_CCOS, IND_ACTI) VALUES (7, 7001, 1, 'F', 700, 1, 1, 1, 10, 71, 'A');
INSERT INTO NM_ACUMU (COD_EMPR, NUM_ACUM, COD_EMPL, NRO_CONT, COD_CONC, TIP_NOMI, FEC_ACUM, FEC_FINA, COD_CCOS, VAL_ACUM, CAN_ACUM) VALUES
  (7, 1, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-28 23:59:59', 71, 1, 1),
  (7, 2, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-29 00:00:00', 71, 2, 1),
  (7, 3, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-29 10:30:00', 71, 3, 1),
  (7, 4, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-29 23:59:59', 71, 4, 1),
  (7, 5, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-03-01 00:00:00', 71, 5, 1),
  (7, 6, 7001, 1, 1, 'N', '9999-12-01 00:00:00', '9999-12-30 23:59:59', 71, 6, 1),
  (7, 7, 7001, 1, 1, 'N', '9999-12-01 00:00:00', '9999-12-31 00:00:00', 71, 7, 1),
  (7, 8, 7001, 1, 1, 'N', '9999-12-01 00:00:00', '9999-12-31 23:59:59', 71, 8, 1);
)sql";

// PostgreSQL keeps fractions of a second: the last microseconds of each final day.
const char kFractionalSeconds[] = R"sql(
INSERT INTO NM_ACUMU (COD_EMPR, NUM_ACUM, COD_EMPL, NRO_CONT, COD_CONC, TIP_NOMI, FEC_ACUM, FEC_FINA, COD_CCOS, VAL_ACUM, CAN_ACUM) VALUES
  (7, 9, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-29 23:59:59.999999', 71, 9, 1),
  (7, 10, 7001, 1, 1, 'N', '9999-12-01 00:00:00', '9999-12-31 23:59:59.999999', 71, 10, 1);
)sql";

enum class Backend { Sqlite, Postgres };

// GoogleTest finds this function by the namespace of its argument, so it must stay beside Backend.
// Failure messages then show the database's name in place of the raw value.
void PrintTo(Backend backend, std::ostream* out)
{
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// Supplies the last part of each test's name. GoogleTest wants these unique and made of plain
// letters and digits, so no spaces or punctuation may be added here.
std::string Name(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "PostgreSQL";
}

// Runs each test once per database. A test first calls LoadShared or LoadOwn, which open the
// screen and set the company; ChangePayroll works only after LoadOwn, because it needs the
// settings kept in FOwn.
class Scope : public ReportFixture, public ::testing::WithParamInterface<Backend> {
public:
    bool Postgres() const { return GetParam() == Backend::Postgres; }

    // The shared fixture, read only: companies 1 and 2.
    bool LoadShared(int company)
    {
        if (Postgres()) {
            // No settings means there is no PostgreSQL server to test on. The false result lets
            // the caller skip the test instead of failing it.
            const auto settings = testdb::PostgresSettings();
            if (!settings)
                return false;
            Load(*settings, 0);
        } else {
            LoadSqlite();
        }
        // The report takes its company from Application->Tag. Tests change the tag between runs to
        // switch company without loading again.
        Application->Tag = company;
        return true;
    }

    // A database of this test's own, the fixture and company 7's payments, that the test may change.
    bool LoadOwn()
    {
        // The fixture's script goes first, since the payments of company 7 are inserted into the
        // tables it sets up.
        const QByteArray sql = testdb::FixtureSql() + kPaymentsAroundTheFinalDay;
        if (Postgres()) {
            // The rows with microseconds are added on PostgreSQL only, so company 7 has ten
            // payments there and eight on SQLite. The expected lists below differ for that reason.
            FOwn = testdb::OwnPostgresDatabase(QStringLiteral("nomina_alcance"), sql + kFractionalSeconds);
            if (!FOwn)
                return false;
        } else {
            FOwn = TConnectionSettings{};
            FOwn->Protocol = QStringLiteral("SQLITE");
            FOwn->Server = testdb::TempPath(QStringLiteral("alcance.db"));
            // The file is deleted before it is created, so the changes an earlier test made to its
            // payroll cannot reach this one.
            QFile::remove(FOwn->Server);
            testdb::CreateSqliteFile(FOwn->Server, sql.constData());
        }
        Load(*FOwn, 0);
        Application->Tag = 7;
        return true;
    }

    // Another program changes the payroll while the report is open.
    void ChangePayroll(const char* sql)
    {
        // The change is made with the settings of the database and not through the window's
        // connection, as another program would do it. FOwn is dereferenced unchecked, so LoadOwn
        // must have returned true.
        if (Postgres())
            testdb::ExecOnPostgres(*FOwn, sql);
        else
            testdb::ExecOnSqlite(FOwn->Server, sql);
    }

    // Accept; the values of the file it wrote (sorted; none when it wrote none), the file removed.
    std::vector<double> AcceptAndReadValues()
    {
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        std::vector<double> values;
        // No file is a normal result here, given back as an empty list. FLastBook then still holds
        // the book of an earlier call, so look at it only after a call that wrote a file.
        const QStringList files = QDir(ExportDir).entryList(QDir::Files | QDir::NoDotAndDotDot);
        if (files.isEmpty())
            return values;
        EXPECT_EQ(files.size(), 1);
        const QString path = ExportDir + "/" + files[0];
        FLastBook = testxlsx::Read(path);
        const QJsonArray rows = FLastBook["sheets"].toArray()[0].toObject()["rows"].toArray();
        // Row 0 holds the headings, so reading starts at 1. The amount is the twentieth cell,
        // index 19; a cell without a number would read as 0 and show up as a wrong value.
        for (int r = 1; r < rows.size(); ++r)
            values.push_back(rows[r].toArray()[19].toObject()["v"].toDouble());
        // Sorting lets the tests compare values without depending on the order of the rows in the
        // file.
        std::sort(values.begin(), values.end());
        // The folder must be empty again before the next Accept, or the next call would find two
        // files and might read the old one.
        QFile::remove(path);
        return values;
    }

    // Empty until LoadOwn succeeds; tests on the shared fixture never fill it.
    std::optional<TConnectionSettings> FOwn;
    QJsonObject FLastBook;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on. The argument is evaluated once,
// so the loading itself happens here.
#define SKIP_WITHOUT_DATABASE(loaded) \
    if (!(loaded))                     \
    GTEST_SKIP() << "no PostgreSQL test server"

TEST_P(Scope, EachCompanyGetsOnlyItsOwnRowsInTheGridAndInTheFile)
{
    struct Case { int company; std::vector<double> grid; std::vector<double> file; };
    // The grid and the file differ for company 1: the 250000 and 1500001 of the grid appear in the
    // file as one row of 1750001, ten rows against nine. Company 3 has no payments, so its grid is
    // empty and Accept writes no file.
    const Case cases[] = {
        {1, {-60000, -36000, 45000.5, 80000, 125000, 250000, 720000, 910000, 1500000, 1500001},
         {-60000, -36000, 45000.5, 80000, 125000, 720000, 910000, 1500000, 1750001}},
        {2, {166666.67, 1999999, 2000000}, {166666.67, 1999999, 2000000}},
        {3, {}, {}},
    };
    // The data is loaded once, and the loop then moves through the companies by changing the tag
    // alone.
    SKIP_WITHOUT_DATABASE(LoadShared(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company);
        Application->Tag = c.company;
        Errors.clear();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_EQ(DetailValues(), c.grid);
        EXPECT_EQ(AcceptAndReadValues(), c.file);
        // Company 3 writes no file, so FLastBook would still be the book of company 2 and its name
        // must not be compared.
        if (!c.file.empty()) {
            EXPECT_EQ(FLastBook["properties"].toObject()["company"].toString(), QStringLiteral("Empresa %1").arg(c.company));
        }
    }
    // No condition of the user reaches another company's rows.
    Application->Tag = 1;
    // Accepting the empty grid of company 3 left a message behind, which would confuse the output
    // of the check below.
    Errors.clear();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {{"COD_EMPR", "=", "2"}});
    EXPECT_EQ(DetailValues(), std::vector<double>{}) << Errors.join('|').toStdString();
}

TEST_P(Scope, TheFinalDayIsInWholeAtAnyTimeAndTheNextMidnightIsNot)
{
    SKIP_WITHOUT_DATABASE(LoadOwn());
    const bool fractions = Postgres();
    struct Case { const char* from; const char* to; std::vector<double> rows; };
    // The numbers are those of the payments. For 29/02 alone, row 2 at midnight and row 4 at
    // 23:59:59 are in, while row 1, a second before the day, and row 5, at the next midnight, are
    // out. Starting on 28/02 brings in row 1. Row 9, in the last microsecond, exists on PostgreSQL
    // only.
    const Case cases[] = {
        {"29/02/2024", "29/02/2024", fractions ? std::vector<double>{2, 3, 4, 9} : std::vector<double>{2, 3, 4}},
        {"28/02/2024", "29/02/2024", fractions ? std::vector<double>{1, 2, 3, 4, 9} : std::vector<double>{1, 2, 3, 4}},
        // The day after the last day there is does not exist: the period still ends with that day.
        {"31/12/9999", "31/12/9999", fractions ? std::vector<double>{7, 8, 10} : std::vector<double>{7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Errors.clear();
        RunQuery(QString::fromLatin1(c.from), QString::fromLatin1(c.to));
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_EQ(DetailValues(), c.rows) << "in the grid";
        EXPECT_EQ(AcceptAndReadValues(), c.rows) << "in the file";
        // The file must show the date the user typed and not the midnight after it that bounds the
        // period.
        const QJsonObject custom = FLastBook["properties"].toObject()["custom"].toObject();
        EXPECT_EQ(custom["Fecha Final"].toString(), QString::fromLatin1(c.to)) << "the final date as typed";
    }
}

TEST_P(Scope, APayrollChangedSinceTheQueryWritesNoFileAndOffersTheQueryAgain)
{
    SKIP_WITHOUT_DATABASE(LoadOwn());
    const QString changed = QString::fromUtf8(ReportTexts::kNominaCambiada);
    const std::vector<double> before = Postgres() ? std::vector<double>{2, 3, 4, 9} : std::vector<double>{2, 3, 4};
    struct Case { const char* what; const char* sql; };
    // Each change touches something different: an amount by 0.01, a quantity with the amount
    // unchanged, and the number of rows. A comparison of the total amount alone would miss the
    // second.
    const Case cases[] = {
        {"a value by a cent", "UPDATE NM_ACUMU SET VAL_ACUM = 4.01 WHERE COD_EMPR = 7 AND NUM_ACUM = 4"},
        {"a quantity", "UPDATE NM_ACUMU SET CAN_ACUM = 2 WHERE COD_EMPR = 7 AND NUM_ACUM = 4"},
        {"a new payment", "INSERT INTO NM_ACUMU (COD_EMPR, NUM_ACUM, COD_EMPL, NRO_CONT, COD_CONC, TIP_NOMI, FEC_ACUM, FEC_FINA, "
                          "COD_CCOS, VAL_ACUM, CAN_ACUM) VALUES (7, 20, 7001, 1, 1, 'N', '2024-02-01 00:00:00', "
                          "'2024-02-29 12:00:00', 71, 20, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunQuery(QStringLiteral("29/02/2024"), QStringLiteral("29/02/2024"), {{"COD_CONC", "=", "1"}});
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        // The change must fall between the query and Accept; made earlier, the grid would already
        // show it and the file would be written.
        ChangePayroll(c.sql);
        // Only what Accept says counts, so anything shown before it is dropped.
        Messages.clear();
        EXPECT_EQ(AcceptAndReadValues(), std::vector<double>{}) << "nothing written";
        EXPECT_EQ(Messages, QStringList{changed});
        EXPECT_FALSE(Module()->QryNmRpans->Active()) << "the grid no longer shows the old payroll";
        EXPECT_TRUE(Form()->LblStatus->Caption().contains("presione Consultar")) << Form()->LblStatus->Caption().toStdString();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        // Undoes all three changes whichever was made: deleting row 20 does nothing when it was
        // not added, and row 4 goes back to a value of 4 and a quantity of 1. The next case and
        // the list in before both rely on this.
        ChangePayroll("DELETE FROM NM_ACUMU WHERE COD_EMPR = 7 AND NUM_ACUM = 20;"
                      "UPDATE NM_ACUMU SET VAL_ACUM = 4, CAN_ACUM = 1 WHERE COD_EMPR = 7 AND NUM_ACUM = 4");
    }

    // Sí: the query runs again with the same conditions, and the next Accept writes the new payroll.
    YesNoAnswer = IDYES;
    RunQuery(QStringLiteral("29/02/2024"), QStringLiteral("29/02/2024"), {{"COD_CONC", "=", "1"}});
    EXPECT_EQ(DetailValues(), before);
    ChangePayroll("UPDATE NM_ACUMU SET VAL_ACUM = 40 WHERE COD_EMPR = 7 AND NUM_ACUM = 4");
    Form()->ZXDBQbe1->OnPedirCondiciones = nullptr; // a second dialog would block: the rerun brings its own
    Messages.clear();
    EXPECT_EQ(AcceptAndReadValues(), std::vector<double>{});
    EXPECT_EQ(Messages, QStringList{changed});
    ASSERT_TRUE(Module()->QryNmRpans->Active()) << "queried again";
    std::vector<double> after = before;
    // Row 4 now holds 40, and the list has to be sorted again to match. On PostgreSQL 2, 3, 4, 9
    // turns into 2, 3, 40, 9 and then 2, 3, 9, 40.
    std::replace(after.begin(), after.end(), 4.0, 40.0);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(DetailValues(), after);
    EXPECT_TRUE(Module()->QryNmRpans->CommandText.contains("(A.COD_CONC = :QBE_1)")) << "with the same conditions";
    // Nothing has changed since the second query, so this Accept writes the file, with the new 40
    // in it.
    EXPECT_EQ(AcceptAndReadValues(), after);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_P(Scope, APrototypeTheCompanyDoesNotHaveIsNoticedOnTheScreen)
{
    SKIP_WITHOUT_DATABASE(LoadShared(1));
    const QString notice = QString::fromUtf8(ReportTexts::kPrototipoInexistente);
    struct Case { const char* code; bool exists; };
    // Prototype 6 exists for company 1 only; 99 for none.
    const Case cases[] = {{"5", true}, {"99", false}, {"6", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Form()->EdtCodProt->SetText(QString::fromLatin1(c.code));
        Form()->EdtCodProtExit(Form()->EdtCodProt);
        const QString status = Form()->LblStatus->Caption();
        EXPECT_EQ(status.contains(notice.arg(QLatin1String(c.code))), !c.exists) << status.toStdString();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        // The query writes its own status text, so the notice is looked for at the end of it and
        // not as the whole caption.
        EXPECT_EQ(Form()->LblStatus->Caption().endsWith(notice.arg(QLatin1String(c.code))), !c.exists)
            << "still in sight after the query: " << Form()->LblStatus->Caption().toStdString();
    }
    // The box is emptied before the company changes, so that 6 is entered anew. The same code was
    // found for company 1 just above and must now be looked up for company 2.
    Form()->EdtCodProt->SetText(QString());
    Form()->EdtCodProtExit(Form()->EdtCodProt);
    Application->Tag = 2;
    Form()->EdtCodProt->SetText(QStringLiteral("6"));
    Form()->EdtCodProtExit(Form()->EdtCodProt);
    EXPECT_EQ(Form()->EdtNomProt->Text(), QString());
    EXPECT_TRUE(Form()->LblStatus->Caption().contains(notice.arg(QStringLiteral("6")))) << "another company's prototype";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

// A payment date no range can reach (on SQLite a number, a word, a blob or a date text in any other
// form than the one stored dates are compared in; on PostgreSQL an infinity) would leave its row out
// of every run without a word: the screen's query and the batch's run refuse it, naming the field,
// the employee and the form expected.
TEST_P(Scope, APaymentDateNoRangeReachesIsRefusedWhateverTheRangeAsked)
{
    SKIP_WITHOUT_DATABASE(LoadOwn());
    // An SQLite column keeps a value of any kind, so its list has a number, a blob and several
    // texts. Some are close to the stored form: a date without its time, a time without seconds, a
    // point with no digits after it, and 30 February written correctly. A PostgreSQL timestamp
    // rejects those on insertion, which leaves the two infinities.
    const std::vector<const char*> stored = Postgres() ? std::vector<const char*>{"'infinity'", "'-infinity'"}
                                                       : std::vector<const char*>{"20240229", "'garbage'", "X'00'", "' 2024-02-29'",
                                                                                  "'29/02/2024'", "'29/02/2024 10:30'", "'2024-02-29'",
                                                                                  "'2024-02-29T10:30:00'", "'2024-02-29 10:30'",
                                                                                  "'2024-02-29 10:30:00.'", "'2024-02-30 00:00:00'"};
    // Only the start of the message, which is the same for all the values; the expected form is
    // looked for separately below.
    const QString refusal = QStringLiteral("El valor guardado en FEC_FINA para el empleado 7001 no es una fecha");
    for (const char* value : stored) {
        SCOPED_TRACE(value);
        // The value goes into the statement as an SQL literal with its own quotes, so that
        // 20240229 is stored as a number and X'00' as a blob. The temporary bytes last until the
        // call returns.
        ChangePayroll(QStringLiteral("INSERT INTO NM_ACUMU (COD_EMPR, NUM_ACUM, COD_EMPL, NRO_CONT, COD_CONC, TIP_NOMI, FEC_ACUM, "
                                     "FEC_FINA, COD_CCOS, VAL_ACUM, CAN_ACUM) VALUES (7, 30, 7001, 1, 1, 'N', '2024-02-01 00:00:00', "
                                     "%1, 71, 30, 1)").arg(QLatin1String(value)).toUtf8().constData());
        // One single day and the widest range the screen takes. The row must be refused under
        // both, since no range would ever show it.
        for (const auto& [from, to] : {std::pair{"29/02/2024", "29/02/2024"}, std::pair{"01/01/0001", "31/12/9999"}}) {
            SCOPED_TRACE(to);
            Errors.clear();
            RunQuery(QString::fromLatin1(from), QString::fromLatin1(to));
            ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
            EXPECT_TRUE(Errors[0].startsWith(refusal)) << Errors[0].toStdString();
            EXPECT_TRUE(Errors[0].contains(QStringLiteral("AAAA-MM-DD HH:MM:SS"))) << Errors[0].toStdString();
            EXPECT_FALSE(Module()->QryNmRpans->Active()) << "no grid that lacks the row";
        }
        // The same data goes through the batch run, without the grid. It must fail with the same
        // refusal and leave no file under the requested name.
        const ReportRun::TRequest request = RunRequest(Day(1, 1, 1), Day(9999, 12, 31), ExportDir + "/todo.csv");
        ReportRun::TSink sink;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
        EXPECT_EQ(outcome.End, ReportRun::TEnd::Failed);
        EXPECT_TRUE(outcome.Message.startsWith(refusal)) << outcome.Message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(request.OutputFile));
        // The bad row is removed so that the next value is tried alone, and so that the last part
        // of the test finds none.
        ChangePayroll("DELETE FROM NM_ACUMU WHERE COD_EMPR = 7 AND NUM_ACUM = 30");
    }
    // Without them, every date is reachable again; a fraction of a second is a date's own form.
    ChangePayroll("INSERT INTO NM_ACUMU (COD_EMPR, NUM_ACUM, COD_EMPL, NRO_CONT, COD_CONC, TIP_NOMI, FEC_ACUM, FEC_FINA, COD_CCOS, "
                  "VAL_ACUM, CAN_ACUM) VALUES (7, 31, 7001, 1, 1, 'N', '2024-02-01 00:00:00', '2024-02-29 23:59:59.25', 71, 31, 1)");
    Errors.clear();
    RunQuery(QStringLiteral("01/01/0001"), QStringLiteral("31/12/9999"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    // Company 7's eight payments and row 31 make nine; PostgreSQL adds its two rows with
    // microseconds and reaches eleven.
    EXPECT_EQ(DetailValues().size(), Postgres() ? 11u : 9u);
    // Row 31 falls at 23:59:59.25 on the only day asked for, so the batch must accept its fraction
    // and write the file.
    const ReportRun::TRequest request = RunRequest(Day(2024, 2, 29), Day(2024, 2, 29), ExportDir + "/bisiesto.csv");
    ReportRun::TSink sink;
    EXPECT_EQ(NucleoDelReporte->Run(request, sink).End, ReportRun::TEnd::Written) << "the last moment of the day is in";
}

// The batch counts and sums the detail rows instead of fetching them; a stored amount or cost
// centre of the wrong kind is still refused naming the field and the employee, never summed as 0.
TEST_P(Scope, AValueOfTheWrongKindIsRefusedByTheCountingRun)
{
    if (Postgres())
        GTEST_SKIP() << "PostgreSQL's typed columns hold no value of another kind";
    SKIP_WITHOUT_DATABASE(LoadOwn());
    // Each case spoils a different column in a different row. The cost centre is expected to be a
    // whole number, so its message differs from the other two, and a blob is quoted in its X'00'
    // form.
    const struct { const char* change; const char* refusal; } cases[] = {
        {"UPDATE NM_ACUMU SET VAL_ACUM = 'abc' WHERE COD_EMPR = 7 AND NUM_ACUM = 2",
         "El valor guardado en VAL_ACUM para el empleado 7001 no es un número: «abc»"},
        {"UPDATE NM_ACUMU SET CAN_ACUM = X'00' WHERE COD_EMPR = 7 AND NUM_ACUM = 3",
         "El valor guardado en CAN_ACUM para el empleado 7001 no es un número: «X'00'»"},
        {"UPDATE NM_ACUMU SET COD_CCOS = 'x' WHERE COD_EMPR = 7 AND NUM_ACUM = 4",
         "El valor guardado en COD_CCOS para el empleado 7001 no es un número entero: «x»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ChangePayroll(c.change);
        const ReportRun::TRequest request = RunRequest(Day(2024, 2, 1), Day(2024, 2, 29), ExportDir + "/febrero.csv");
        ReportRun::TSink sink;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
        EXPECT_EQ(outcome.End, ReportRun::TEnd::Failed);
        EXPECT_TRUE(outcome.Message.startsWith(QString::fromUtf8(c.refusal))) << outcome.Message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(request.OutputFile));
        // Restores every row at once. Setting VAL_ACUM to NUM_ACUM works because each payment's
        // value is its own number.
        ChangePayroll("UPDATE NM_ACUMU SET VAL_ACUM = NUM_ACUM, CAN_ACUM = 1, COD_CCOS = 71 WHERE COD_EMPR = 7");
    }
    // Counted, not fetched: the run gives the detail's totals all the same.
    struct TTotales final : ReportRun::TSink {
        // Keeps the totals in the order the run reports them, so that one phase can be compared
        // with the next.
        std::vector<ReportRun::TTotals> Seen;
        void Counted(ReportRun::TPhase, const ReportRun::TTotals& t) override { Seen.push_back(t); }
    } sink;
    const ReportRun::TRequest request = RunRequest(Day(2024, 2, 1), Day(2024, 2, 29), ExportDir + "/febrero.csv");
    ASSERT_EQ(NucleoDelReporte->Run(request, sink).End, ReportRun::TEnd::Written);
    // Asserted and not just expected, because the checks below read both entries by index.
    ASSERT_EQ(sink.Seen.size(), 2u);
    EXPECT_EQ(sink.Seen[0].Rows, 4u) << "four payments of February";
    // Payments 1 to 4 end in February, which gives 10; row 5 belongs to 1 March.
    EXPECT_EQ(sink.Seen[0].Value, 1 + 2 + 3 + 4);
    // The second count must reach the same sum as the first, so no amount is lost or counted twice
    // between them.
    EXPECT_EQ(sink.Seen[1].Value, sink.Seen[0].Value);
}

// A value no sum takes, in the last employee's part: the run ends naming it, and its phases only
// go forward (no fetch of the detail after the file's phase began).
TEST_P(Scope, AValueOfTheWrongKindInTheLastPartEndsTheRunWithItsPhasesForward)
{
    if (Postgres())
        GTEST_SKIP() << "PostgreSQL's typed columns hold no value of another kind";
    SKIP_WITHOUT_DATABASE(LoadOwn());
    Application->Tag = 1;
    ChangePayroll("UPDATE NM_ACUMU SET VAL_ACUM = 'mil' WHERE COD_EMPR = 1 AND NUM_ACUM = 10");
    // Hooks for the reading sessions that stay set until replaced. They are in place only while
    // this run lasts.
    appserver::SetReadSessionHooks({{}, 3, 1});
    struct TFases final : ReportRun::TSink {
        // Records each phase as it starts, so that both their order and the absence of one can be
        // checked.
        std::vector<ReportRun::TPhase> Started;
        void PhaseStarted(ReportRun::TPhase phase, std::size_t) override { Started.push_back(phase); }
    } sink;
    ReportRun::TRequest request = RunRequest(Day(2024, 1, 1), Day(2024, 1, 31), ExportDir + "/enero.csv");
    // The batch takes its company from the request, so it is set here as well as in the tag.
    request.Company = 1;
    const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
    // Cleared before the checks, because an ASSERT that fails returns at once and would leave the
    // hooks on for the tests that follow.
    appserver::SetReadSessionHooks({});
    EXPECT_EQ(outcome.End, ReportRun::TEnd::Failed);
    EXPECT_TRUE(outcome.Message.startsWith(QStringLiteral("El valor guardado en VAL_ACUM para el empleado 1003 no es un número: «mil»")))
        << outcome.Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(request.OutputFile));
    // An empty list counts as sorted and holds no Detail, so without this line both checks below
    // could pass on a run that started nothing.
    ASSERT_FALSE(sink.Started.empty());
    // Phases are compared by their order in TPhase, so the check relies on the enumerators being
    // declared in the order the run goes through them.
    EXPECT_TRUE(std::is_sorted(sink.Started.begin(), sink.Started.end())) << "a phase began after a later one";
    EXPECT_EQ(std::count(sink.Started.begin(), sink.Started.end(), ReportRun::TPhase::Detail), 0) << "no fetch of the detail";
}

// Creates every test above once for each database. With no PostgreSQL server that half is reported
// as skipped, and the SQLite half still runs.
INSTANTIATE_TEST_SUITE_P(Backends, Scope, ::testing::Values(Backend::Sqlite, Backend::Postgres), Name);

} // namespace
