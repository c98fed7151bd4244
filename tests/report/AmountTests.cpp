// Amounts that add up: a run over values whose binary sum carries noise, sums beyond 64-bit
// hundredths and sums beyond a double, on SQLite and on PostgreSQL. The file, the grouped rows and
// the totals hold the exact decimal sums; what no double holds is refused, naming where it is.
#include "ReportCore.h"
#include "ReportFixture.h"
#include "TestDatabases.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <optional>

namespace {

enum class Backend { Sqlite, Postgres };

std::string Name(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "PostgreSQL";
}

class Amounts : public ReportFixture, public ::testing::WithParamInterface<Backend> {
public:
    // The fixture with these changes, in a database of the case's own, loaded for company 1.
    bool LoadChanged(const char* changes)
    {
        const QString name = QStringLiteral("nomina_importes_%1").arg(++FDatabases);
        const QByteArray sql = testdb::FixtureSql() + changes;
        std::optional<TConnectionSettings> settings;
        if (GetParam() == Backend::Postgres) {
            settings = testdb::OwnPostgresDatabase(name, sql);
            if (!settings)
                return false;
        } else {
            settings = TConnectionSettings{};
            settings->Protocol = QStringLiteral("SQLITE");
            settings->Server = testdb::TempPath(name + QStringLiteral(".db"));
            QFile::remove(settings->Server);
            testdb::CreateSqliteFile(settings->Server, sql.constData());
        }
        if (FDatabases > 1)
            LiberarProceso(); // the plug-in's connection keeps the database it opened
        Load(*settings, 0);
        return true;
    }

    // The report of January 2024 as a CSV; its outcome, and the file's lines (the file removed).
    ReportRun::TOutcome RunJanuary(QStringList& lines)
    {
        const ReportRun::TRequest request = RunRequest(Day(2024, 1, 1), Day(2024, 1, 31), ExportDir + "/enero.csv");
        ReportRun::TSink sink;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
        QFile file(request.OutputFile);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        file.remove();
        return outcome;
    }

private:
    int FDatabases = 0;
};

// What a run tells besides its outcome.
struct TTold final : ReportRun::TSink {
    std::vector<ReportRun::TTotals> Counts; // the detail's, then the file's
    QStringList Notices;
    void Counted(ReportRun::TPhase, const ReportRun::TTotals& totals) override { Counts.push_back(totals); }
    void Notice(const QString& text) override { Notices << text; }
};

// The Resumen's rows of a spreadsheet: its groups and its total row, by the project's reader.
QJsonObject Resumen(const QString& path)
{
    return testxlsx::ReadSummary(path, QStringLiteral("Resumen"), QStringLiteral("Empleados"), QStringLiteral("Filas"),
                                 {QStringLiteral("Tipo Identificación"), QStringLiteral("Identificación")});
}

// The rows of the group of employee 1001, concept 1, paid 31/01/2024 (two detail rows, numbers 2
// and 3); the rest of January adds up to 3.284.000,50 in value and 66,5 in quantity.
TEST_P(Amounts, GroupsAndTotalsAreExactDecimalSums)
{
    struct Case {
        const char* what;
        const char* changes;
        const char* groupCell; // the group's value as the file writes it
        double total;
    };
    const Case cases[] = {
        // Binary addition gives -47024.630000000005.
        {"noise of binary addition",
         "UPDATE NM_ACUMU SET VAL_ACUM = -234080.7 WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
         "UPDATE NM_ACUMU SET VAL_ACUM = 187056.07 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;",
         "-47024.63", 3236975.87},
        // Stored doubles with seventeen digits count as written: 315072.92000000004 + 0.07999999996
        // is 315073 exactly, where binary addition gives 315073.00000000006.
        {"noisy stored doubles",
         "UPDATE NM_ACUMU SET VAL_ACUM = 315072.92000000004 WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
         "UPDATE NM_ACUMU SET VAL_ACUM = 0.07999999996 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;",
         "315073", 3599073.5},
        // Beyond 64-bit hundredths (92.233.720.368.547.758,07).
        {"beyond 64-bit hundredths",
         "UPDATE NM_ACUMU SET VAL_ACUM = 60000000000000000 WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
         "UPDATE NM_ACUMU SET VAL_ACUM = 40000000000000000 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;",
         "100000000000000000", 100000000003284000.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!LoadChanged(c.changes))
            GTEST_SKIP() << "no PostgreSQL test server";
        QStringList lines;
        const ReportRun::TOutcome outcome = RunJanuary(lines);
        ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
        EXPECT_EQ(outcome.Totals.Rows, 9u);
        EXPECT_EQ(outcome.Totals.Value, c.total);
        EXPECT_EQ(outcome.Totals.Quantity, 86.5);
        const QStringList group = lines.filter(QStringLiteral(",1001,")).filter(QStringLiteral(",31/01/2024,Sueldo básico,"));
        ASSERT_EQ(group.size(), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(group[0].section(QLatin1Char(','), 19, 19), QString::fromLatin1(c.groupCell)) << group[0].toStdString();
        EXPECT_EQ(group[0].section(QLatin1Char(','), 20, 20), QStringLiteral("20")) << "the quantities 15 and 5";
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    }
}

TEST_P(Amounts, ASumNoDoubleHoldsIsRefusedNamingWhereItIs)
{
    struct Case {
        const char* what;
        const char* changes;
        const char* message;
    };
    const Case cases[] = {
        // One group: 1.5e308 + 1.5e308, while the concept's total is back within range.
        {"a group",
         "UPDATE NM_ACUMU SET VAL_ACUM = 1.5e308 WHERE COD_EMPR = 1 AND NUM_ACUM IN (2, 3);"
         "UPDATE NM_ACUMU SET VAL_ACUM = -1.5e308 WHERE COD_EMPR = 1 AND NUM_ACUM = 1;",
         "La suma de VAL_ACUM del empleado 1001 en el concepto 1 pasa del mayor número que se puede escribir"},
        // Two employees' groups of one concept, each within range.
        {"a concept",
         "UPDATE NM_ACUMU SET VAL_ACUM = 1.5e308 WHERE COD_EMPR = 1 AND NUM_ACUM IN (1, 8);",
         "La suma de Valor del concepto 1 pasa del mayor número que se puede escribir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!LoadChanged(c.changes))
            GTEST_SKIP() << "no PostgreSQL test server";
        QStringList lines;
        const ReportRun::TOutcome outcome = RunJanuary(lines);
        EXPECT_EQ(outcome.End, ReportRun::TEnd::Failed) << "never a change of the payroll";
        EXPECT_TRUE(outcome.Message.startsWith(QString::fromUtf8(c.message))) << outcome.Message.toStdString();
        EXPECT_TRUE(lines.isEmpty()) << "nothing written";
        EXPECT_TRUE(QDir(ExportDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Concept 1 of January with three stored amounts, every other amount of the company 0: the group of
// employee 1001 paid 31/01/2024 holds 9.007.199.254.740.991 and 0,25 (rows 2 and 3), whose sum no
// double holds to the unit, and the group paid 15/01/2024 holds -9.007.199.254.740.991 (row 1). The
// groups' cells add up to 0; the stored amounts to 0,25, which every total of both runs tells.
TEST_P(Amounts, EveryTotalIsTheSumOfTheStoredAmountsNotOfTheGroupsCells)
{
    if (!LoadChanged("UPDATE NM_ACUMU SET VAL_ACUM = 0 WHERE COD_EMPR = 1;"
                     "UPDATE NM_ACUMU SET VAL_ACUM = 9007199254740991 WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
                     "UPDATE NM_ACUMU SET VAL_ACUM = 0.25 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;"
                     "UPDATE NM_ACUMU SET VAL_ACUM = -9007199254740991 WHERE COD_EMPR = 1 AND NUM_ACUM = 1;"))
        GTEST_SKIP() << "no PostgreSQL test server";
    auto expectResumen = [](const QString& path) {
        const QJsonObject resumen = Resumen(path);
        EXPECT_EQ(resumen["recomputed_total"].toObject()["sums"].toArray(), (QJsonArray{"86.5", "0"})) << "the cells' sum";
        EXPECT_EQ(resumen["summary_total"].toObject()["sums"].toArray(), (QJsonArray{"86.5", "0.25"}));
        EXPECT_EQ(resumen["summary_total"].toObject()["rows"].toInt(), 9);
        const QJsonArray concepts = resumen["summary"].toArray();
        ASSERT_FALSE(concepts.isEmpty());
        const QJsonObject first = concepts[0].toObject();
        EXPECT_EQ(first["key"].toArray()[0].toInt(), 1);
        EXPECT_EQ(first["sums"].toArray(), (QJsonArray{"80", "0.25"}));
        EXPECT_EQ(first["rows"].toInt(), 4) << "the rows written";
    };
    const QString notice = QStringLiteral("del empleado 1001 en el concepto 1");

    // The batch's way: the engine counts the detail by concept beside the streamed rows.
    {
        SCOPED_TRACE("batch");
        TTold told;
        const ReportRun::TRequest request = RunRequest(Day(2024, 1, 1), Day(2024, 1, 31), ExportDir + "/enero.xlsx");
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, told);
        ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
        EXPECT_EQ(outcome.Totals.Rows, 9u);
        EXPECT_EQ(outcome.Totals.Value, 0.25);
        ASSERT_EQ(told.Counts.size(), 2u);
        EXPECT_EQ(told.Counts[0].Rows, 10u) << "the detail's rows";
        EXPECT_EQ(told.Counts[0].Value, 0.25);
        EXPECT_EQ(told.Counts[1].Value, 0.25);
        EXPECT_EQ(told.Notices.filter(notice).size(), 1) << told.Notices.join('|').toStdString();
        expectResumen(request.OutputFile);
        QFile::remove(request.OutputFile);
    }
    // The window's: Aceptar over the detail rows of the grid.
    {
        SCOPED_TRACE("window");
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_TRUE(Form()->LblStatus->Caption().startsWith(QStringLiteral("10 registros · Valor 0,25 · Cantidad 86,5")))
            << Form()->LblStatus->Caption().toStdString();
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        const QString status = Form()->LblStatus->Caption();
        EXPECT_TRUE(status.contains(QStringLiteral(" (9 filas · Valor 0,25 · Cantidad 86,5)"))) << status.toStdString();
        EXPECT_TRUE(status.contains(notice)) << status.toStdString();
        const QStringList files = QDir(ExportDir).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        expectResumen(ExportDir + QLatin1Char('/') + files[0]);
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// A group's cell holds its sum to the cent below 2^46 (70.368.744.177.664), where a double's steps
// grow wider than a cent; beyond, both runs say which group's cell may show it rounded.
TEST_P(Amounts, AGroupWhoseCellCannotShowItsCentsIsNamedInANotice)
{
    struct Case {
        const char* what;
        const char* value; // of the group of employee 1001 paid 31/01/2024 (rows 2 and 3)
        bool told;
    };
    const Case cases[] = {
        {"just below", "70368744177663.99", false},
        {"beyond 9·10^13", "90071992547409.93", true},
        {"beyond, negative", "-100000000000000.01", true},
    };
    const QString notice = QStringLiteral("Aviso: la suma de Valor de la fila del empleado 1001 en el concepto 1 pasa de "
                                          "70.368.744.177.664, más de lo que una celda de la hoja guarda con sus centavos: la "
                                          "celda puede mostrarla redondeada. El Resumen y los totales dan la suma exacta de los "
                                          "valores guardados.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray changes = QByteArray("UPDATE NM_ACUMU SET VAL_ACUM = ") + c.value + " WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
                                   "UPDATE NM_ACUMU SET VAL_ACUM = 0 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;";
        if (!LoadChanged(changes.constData()))
            GTEST_SKIP() << "no PostgreSQL test server";
        TTold told;
        const ReportRun::TRequest request = RunRequest(Day(2024, 1, 1), Day(2024, 1, 31), ExportDir + "/enero.csv");
        ASSERT_EQ(NucleoDelReporte->Run(request, told).End, ReportRun::TEnd::Written);
        QFile::remove(request.OutputFile);
        EXPECT_EQ(told.Notices, c.told ? QStringList{notice} : QStringList{}) << "the batch's";

        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        const QString status = Form()->LblStatus->Caption();
        EXPECT_TRUE(status.startsWith(QStringLiteral("Archivo generado: "))) << status.toStdString();
        EXPECT_EQ(status.endsWith(QStringLiteral(". ") + notice), c.told) << status.toStdString();
        QDir(ExportDir).removeRecursively();
        QDir().mkpath(ExportDir);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Amounts, ::testing::Values(Backend::Sqlite, Backend::Postgres), Name);

} // namespace
