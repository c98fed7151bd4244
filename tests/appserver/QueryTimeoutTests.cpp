// The statement limit of the connection settings: a statement still running when it is reached
// ends with a Spanish message that names the setting, on the main connection and on every reader
// of a statement read in parts, and the connection serves the next statement.
#include "ReportStatements.h"
#include "TestDatabases.h"
#include "appserver/ReadSessionHooks.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <string>

namespace {

// Provider names passed to AS_GetRecords. The tests send short free-standing statements to this
// one, and send the report's grouped statement, the one that is read in parts, to the next one.
const QString ClientText = QStringLiteral("DtsPTemporal");
const QString Grouped = QStringLiteral("DtsPAgrNmRpans");

// Counts for some seconds, several times the limit.
const QString SlowSqliteCount = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 30000000) SELECT count(*) AS N FROM c");

// Registration comes before creation because the server is asked for by its name. Every test calls
// this, so registration runs repeatedly in one process.
std::unique_ptr<IAppServer> Server(const TConnectionSettings& settings)
{
    RegisterZNmRpansServer();
    return CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);
}

// Returns the message of the database error, or an empty string when the statement succeeds. An
// empty result can't start with the limit message, so a statement that finishes in time fails the
// test. Other exception types pass through.
QString ErrorOf(IAppServer& server, const QString& provider, const QString& sql, const TParams& params = TParams())
{
    try {
        server.AS_GetRecords(provider, sql, params);
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return {};
}

// The report's grouped statement over January 2024, with `extra` added to its select list.
QString GroupedStatement(const QString& extra)
{
    // The extra condition is joined with AND at the very end, so the detail text has to finish
    // inside its WHERE clause.
    const std::string detail = std::string(ReportStatements::kDetail) + "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";
    QString select = QString::fromLatin1(ReportStatements::kGroupedSelect);
    // Adds the new column just before FROM: with "MAX(1) AS UNO" the text becomes ", MAX(1) AS UNO
    // FROM NM_ACUMU A". The match is on the exact text, two leading spaces included; without a
    // match the statement would stay as it was and lack the column.
    select.replace(QStringLiteral("  FROM NM_ACUMU A"), QStringLiteral(", %1  FROM NM_ACUMU A").arg(extra));
    // Only the detail's text from its first WHERE onwards is kept, since the grouped select brings
    // its own column list and FROM.
    QString sql = select + QLatin1String(ReportStatements::kGroupedSeparator) + QString::fromStdString(detail.substr(detail.find("WHERE")));
    for (const char* part : ReportStatements::kGroupBy)
        sql += QLatin1String(part);
    return sql;
}

TParams JanuaryParams()
{
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(0);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(EncodeDate(2024, 1, 1));
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU")).SetAsDateTime(EncodeDate(2024, 2, 1));
    return params;
}

// The parts a statement is cut in for one test, and the readers the session had.
class TParts {
public:
    // The hooks are shared by the process and the observer keeps a pointer to this object. Create
    // it before running the statement and keep it alive until the statement has ended.
    explicit TParts(int parts)
    {
        appserver::TReadSessionHooks hooks;
        hooks.Parts = parts;
        hooks.Observe = [this](const appserver::TReadSessionEvent& event) {
            // Readers stays 0 unless a Ready event arrives, so comparing it with 3 also catches a
            // statement that ran undivided.
            if (event.Step == appserver::TReadSessionEvent::Ready)
                Readers = event.Parts;
            if (event.Step == appserver::TReadSessionEvent::Joined)
                PartRows = event.PartRows;
        };
        appserver::SetReadSessionHooks(std::move(hooks));
    }
    // Puts empty hooks back, so later tests are not cut in parts and no event reaches a destroyed
    // object.
    ~TParts() { appserver::SetReadSessionHooks({}); }
    std::size_t Readers = 0;
    std::vector<std::size_t> PartRows;
};

// The wording "1 segundo" matches only a limit of 1. Tests compare it as a prefix, so further text
// may follow it.
QString SqliteLimitMessage(const QString& file)
{
    return QStringLiteral("La consulta superó el tiempo límite de 1 segundo (query-timeout) en la base de datos SQLite \"%1\" y se "
                          "detuvo. Si necesita más tiempo, aumente el límite con la opción --query-timeout, la variable "
                          "ZENTIX_QUERY_TIMEOUT o la clave query-timeout del archivo de configuración")
        .arg(file);
}

QString PostgresLimitMessage(const QString& server)
{
    return QStringLiteral("La consulta superó el tiempo límite de 1 segundo (query-timeout) en el servidor PostgreSQL \"%1\" y se "
                          "detuvo. Si necesita más tiempo, aumente el límite con la opción --query-timeout, la variable "
                          "ZENTIX_QUERY_TIMEOUT o la clave query-timeout del archivo de configuración")
        .arg(server);
}

TConnectionSettings SqliteWithLimit()
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = testdb::SqliteFixturePath();
    settings.QueryTimeoutSeconds = 1;
    return settings;
}

TEST(SQLiteQueryTimeout, ASlowStatementEndsAtTheLimitAndTheConnectionGoesOn)
{
    const TConnectionSettings settings = SqliteWithLimit();
    const std::unique_ptr<IAppServer> server = Server(settings);
    const QString message = ErrorOf(*server, ClientText, SlowSqliteCount);
    EXPECT_TRUE(message.startsWith(SqliteLimitMessage(settings.Server))) << message.toStdString();
    // Each statement has its own time: the next one is not ended by the last one's deadline.
    const TDataPacketPtr next = server->AS_GetRecords(
        ClientText, QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT count(*) AS N FROM c"), {});
    ASSERT_EQ(next->RowCount(), 1u);
    // The recursion starts at 1 and adds a row while x is below 1000, so the last value is 1000
    // and the count is 1000.
    EXPECT_EQ(next->Columns[0].IntAt(0), 1000);
}

// The parts' readers are connections of their own: each ends at the limit, and the statement's
// failure is the limit's, not a stop of the other parts taken for a failure of their own.
TEST(SQLiteQueryTimeout, EveryReaderOfAStatementInPartsEndsAtTheLimit)
{
    const TConnectionSettings settings = SqliteWithLimit();
    const TParts parts(3);
    // The inner parentheses make the slow count a scalar subquery, which MAX needs as its argument
    // to fit the grouped select.
    const QString message =
        ErrorOf(*Server(settings), Grouped, GroupedStatement(QStringLiteral("MAX((%1)) AS LENTO").arg(SlowSqliteCount)), JanuaryParams());
    EXPECT_EQ(parts.Readers, 3u) << "the statement did not run in parts";
    EXPECT_TRUE(message.startsWith(SqliteLimitMessage(settings.Server))) << message.toStdString();
}

TEST(SQLiteQueryTimeout, WithoutALimitNothingLooksAtTheClock)
{
    TConnectionSettings settings = SqliteWithLimit();
    // Zero stands for no limit; the statement must still run in three parts and return rows.
    settings.QueryTimeoutSeconds = 0;
    const TParts parts(3);
    const TDataPacketPtr packet =
        Server(settings)->AS_GetRecords(Grouped, GroupedStatement(QStringLiteral("MAX(1) AS UNO")), JanuaryParams());
    EXPECT_EQ(parts.Readers, 3u);
    EXPECT_GT(packet->RowCount(), 0u);
}

class PostgreSQLQueryTimeout : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto settings = testdb::OwnPostgresDatabase(QStringLiteral("zentix_limite"), testdb::FixtureSql());
        // Skipping in SetUp also keeps the test body from running, so FSettings is never used
        // unfilled.
        if (!settings)
            GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
        FSettings = *settings;
        // Set after the database has been obtained, so this limit plays no part in preparing it.
        FSettings.QueryTimeoutSeconds = 1;
    }
    TConnectionSettings FSettings;
};

TEST_F(PostgreSQLQueryTimeout, AServerThatHangsMidQueryEndsAtTheLimitAndTheConnectionGoesOn)
{
    const std::unique_ptr<IAppServer> server = Server(FSettings);
    // The sleep lasts ten times the limit. The cast gives the void result of pg_sleep a text type.
    const QString message = ErrorOf(*server, ClientText, QStringLiteral("SELECT 1 AS N, pg_catalog.pg_sleep(10)::text AS ESPERA"));
    EXPECT_TRUE(message.startsWith(PostgresLimitMessage(FSettings.Server))) << message.toStdString();
    const TDataPacketPtr next = server->AS_GetRecords(ClientText, QStringLiteral("SELECT COUNT(*) AS N FROM NM_CONCE"), {});
    ASSERT_EQ(next->RowCount(), 1u);
    EXPECT_EQ(next->Columns[0].IntAt(0), 7);
}

// Another session holds a lock the statement waits for: the wait counts as the statement's time.
TEST_F(PostgreSQLQueryTimeout, ALockHeldByAnotherSessionEndsAtTheLimit)
{
    // Server holds host and port together: "localhost:5432" splits into "localhost" and "5432".
    const std::string host = FSettings.Server.section(QLatin1Char(':'), 0, 0).toStdString();
    const std::string port = FSettings.Server.section(QLatin1Char(':'), 1).toStdString();
    // These strings must outlive the connection call, because the values array only points into
    // them.
    const std::string database = FSettings.Alias.toStdString(), user = FSettings.User.toStdString(),
                      password = FSettings.Password.toStdString();
    const char* keywords[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), nullptr};
    // Connects through libpq directly, so the lock holder is a session apart from the server under
    // test.
    const std::unique_ptr<PGconn, void (*)(PGconn*)> holder(PQconnectdbParams(keywords, values, 0), PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    // LOCK TABLE is only allowed inside a transaction, and the lock lasts until that transaction
    // ends.
    PQclear(PQexec(holder.get(), "BEGIN"));
    // This mode conflicts even with the lock a plain SELECT takes; a weaker one could let the
    // count through.
    const std::unique_ptr<PGresult, void (*)(PGresult*)> locked(PQexec(holder.get(), "LOCK TABLE NM_CONCE IN ACCESS EXCLUSIVE MODE"), PQclear);
    ASSERT_EQ(PQresultStatus(locked.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(locked.get());

    const QString message = ErrorOf(*Server(FSettings), ClientText, QStringLiteral("SELECT COUNT(*) AS N FROM NM_CONCE"));
    EXPECT_TRUE(message.startsWith(PostgresLimitMessage(FSettings.Server))) << message.toStdString();
    // Releases the lock once the message is in hand. On an early exit, closing the connection does
    // the same.
    PQclear(PQexec(holder.get(), "ROLLBACK"));
}

// Each reader connects on its own and takes the main connection's snapshot: each has the limit.
TEST_F(PostgreSQLQueryTimeout, EveryReaderOfAStatementInPartsHasTheLimit)
{
    const TParts parts(3);
    // The added column reports the statement_timeout in force in the session that runs the query,
    // so the rows themselves show the limit. MAX is there because the select is grouped.
    const TDataPacketPtr packet = Server(FSettings)->AS_GetRecords(
        Grouped, GroupedStatement(QStringLiteral("MAX(pg_catalog.current_setting('statement_timeout')) AS LIMITE")), JanuaryParams());
    ASSERT_EQ(parts.Readers, 3u) << "the statement did not run in parts";
    ASSERT_EQ(parts.PartRows.size(), 3u);
    for (const std::size_t rows : parts.PartRows)
        ASSERT_GT(rows, 0u) << "a reader read no rows: its limit is not seen";
    // PostgreSQL folds the unquoted alias LIMITE to lower case.
    const int column = packet->IndexOf(QStringLiteral("limite"));
    // Must stop the test here: a negative index cast to size_t below would become a huge one.
    ASSERT_GE(column, 0);
    // PostgreSQL shows a timeout of 1000 milliseconds as "1s".
    for (std::size_t row = 0; row < packet->RowCount(); ++row)
        EXPECT_EQ(packet->Columns[std::size_t(column)].StringAt(row), "1s") << "row " << row;
}

} // namespace
