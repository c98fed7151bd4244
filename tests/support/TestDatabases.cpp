/*
 * Builds the databases that tests run on. SQLite files are created in one temporary folder and
 * reused within the process, either from the schema and fixture scripts or by the demo generator.
 * PostgreSQL settings come from a file named by an environment variable, and without them the
 * PostgreSQL helpers return nothing so that tests can do without a server. Failed SQL is thrown as
 * runtime_error, with the message of the database library.
 */
#include "TestDatabases.h"
#include <map>
#include <memory>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <cstdlib>
#include <stdexcept>

namespace testdb {
namespace {

QByteArray ReadSource(const char* relative)
{
    QFile file(QStringLiteral(ZENTIX_SOURCE_DIR "/") + QLatin1String(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + relative);
    return file.readAll();
}

QTemporaryDir& TempDir()
{
    // Static, so the folder lasts until the process exits and paths handed out earlier stay
    // usable.
    static QTemporaryDir dir;
    return dir;
}

QMap<QString, QString> ReadConnectionFile()
{
    QMap<QString, QString> values;
    // An unset variable and an unreadable file both give an empty map, which PostgresSettings
    // takes as no server.
    const char* path = std::getenv("ZENTIX_PG_TEST_CONNECTION");
    if (!path)
        return values;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splits at the first equals sign, so a value may contain more of them: password=a=b gives
        // a=b. Blank lines and lines with an empty key are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

} // namespace

QString TempPath(const QString& fileName)
{
    return TempDir().filePath(fileName);
}

namespace {

void RunOnSqlite(const QString& path, const char* sql, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the SQLite test file");
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it; the pointer is null when the script
    // succeeded.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("loading the SQLite test file failed: " + message);
}

} // namespace

void CreateSqliteFile(const QString& path, const char* sql)
{
    RunOnSqlite(path, sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void ExecOnSqlite(const QString& path, const char* sql)
{
    // Without the create flag a wrong path fails to open instead of leaving a new empty database
    // there.
    RunOnSqlite(path, sql, SQLITE_OPEN_READWRITE);
}

QByteArray FixtureSql()
{
    // Tables come before the indexes and rows that need them; the newlines keep a script's last
    // line apart from the next one's first.
    return ReadSource("tools/schema/tables.sql") + "\n" + ReadSource("tools/schema/indexes.sql") + "\n"
        + ReadSource("tests/fixtures/fixture.sql");
}

QString DemoDatabase2024(int scale)
{
    // Keyed by scale: the first call with 40 runs the generator into demo-40.db, later ones return
    // that path at once.
    static std::map<int, QString> built;
    if (auto it = built.find(scale); it != built.end())
        return it->second;
    const QString file = TempPath(QStringLiteral("demo-%1.db").arg(scale));
    QProcess demodb;
    demodb.start(QStringLiteral(ZENTIX_DEMODB_PATH),
                 {"--sqlite", file, "--scale", QString::number(scale), "--year", "2024", "--quiet"});
    demodb.waitForFinished(120000);
    EXPECT_EQ(demodb.exitCode(), 0) << demodb.readAllStandardError().toStdString();
    return built[scale] = file;
}

QString SqliteFixturePath()
{
    // Built on first use. If the lambda throws, the static stays uninitialised and the next call
    // tries again.
    static const QString path = [] {
        const QString file = TempPath(QStringLiteral("fixture.db"));
        CreateSqliteFile(file, FixtureSql().constData());
        return file;
    }();
    return path;
}

std::optional<TConnectionSettings> PostgresSettings()
{
    const auto values = ReadConnectionFile();
    // The port is the sign that a server is configured; the other values may be missing and are
    // then empty.
    if (!values.contains(QStringLiteral("port")))
        return std::nullopt;
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("PostgreSQL");
    // Host and port travel as one text, such as localhost:5433, which ExecOnPostgres splits again
    // at the colon.
    settings.Server = values.value(QStringLiteral("host")) + QLatin1Char(':') + values.value(QStringLiteral("port"));
    settings.Alias = values.value(QStringLiteral("dbname"));
    settings.User = values.value(QStringLiteral("user"));
    settings.Password = values.value(QStringLiteral("password"));
    return settings;
}

QString PostgresPassword()
{
    return ReadConnectionFile().value(QStringLiteral("password"));
}

void ExecOnPostgres(const TConnectionSettings& settings, const QByteArray& sql)
{
    // These strings own the characters that the values array points to, so they must live until
    // the connection call.
    const std::string host = settings.Server.section(QLatin1Char(':'), 0, 0).toStdString();
    const std::string port = settings.Server.section(QLatin1Char(':'), 1).toStdString();
    const std::string database = settings.Alias.toStdString();
    const std::string user = settings.User.toStdString();
    const std::string password = settings.Password.toStdString();
    // Both arrays run in parallel and end in null. The client encoding is fixed because the SQL is
    // sent as UTF-8 bytes.
    const char* keywords[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), "UTF8", nullptr};
    const std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdbParams(keywords, values, 0), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect to the PostgreSQL test server: ") + PQerrorMessage(connection.get()));
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(connection.get(), sql.constData()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // PQexec returns the result of the last statement run, so a script may end in a command or in
    // a SELECT; an error stops the script and gives another status.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("PostgreSQL test statement failed: ") + PQresultErrorMessage(result.get()));
}

std::optional<TConnectionSettings> OwnPostgresDatabase(const QString& name, const QByteArray& sql)
{
    auto settings = PostgresSettings();
    if (!settings)
        return std::nullopt;
    const QByteArray quoted = '"' + name.toUtf8() + '"';
    // Two separate calls, because PostgreSQL runs a string of several statements as one
    // transaction and refuses to drop or create a database inside one.
    ExecOnPostgres(*settings, "DROP DATABASE IF EXISTS " + quoted);
    ExecOnPostgres(*settings, "CREATE DATABASE " + quoted);
    // Until here the statements ran on the configured database, as a server cannot drop the one in
    // use. From now on the script, and the caller, use the new one.
    settings->Alias = name;
    ExecOnPostgres(*settings, sql);
    return settings;
}

} // namespace testdb
