// Amounts that add up: a run over values whose binary sum carries noise, sums beyond 64-bit
// hundredths and sums beyond a double, on SQLite and on PostgreSQL. The file, the grouped rows and
// the totals hold the exact decimal sums; what no double holds is refused, naming where it is.
#include "ReportCore.h"
#include "ReportFixture.h"
#include "TestDatabases.h"
#include "UCrearProceso.h"
#include <QDir>
#include <QFile>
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

INSTANTIATE_TEST_SUITE_P(Backends, Amounts, ::testing::Values(Backend::Sqlite, Backend::Postgres), Name);

} // namespace
