#pragma once
// The databases the application server tests run against, both loaded from tools/schema and
// tests/fixtures/fixture.sql.
#include "vcl/AppServer.h"
#include <QByteArray>
#include <QString>
#include <optional>

namespace testdb {

// A private folder for the test process, removed at exit.
QString TempPath(const QString& fileName);

// The schema, its indexes and the fixture's rows, as one script.
QByteArray FixtureSql();

// Builds (once per process) a SQLite file with the schema and the fixture; returns its path.
QString SqliteFixturePath();

// A demo database of 2024 built once per process by the demo generator at the given scale (40
// gives about 79,000 grouped rows a year); returns its path.
QString DemoDatabase2024(int scale);

// Runs statements on a new read-write SQLite file (for cases the fixture does not hold).
void CreateSqliteFile(const QString& path, const char* sql);

// Runs statements on an existing SQLite file, read-write, as another program writing to it would.
void ExecOnSqlite(const QString& path, const char* sql);

// The throwaway PostgreSQL server of the ctest fixture; nothing when the tests run without it.
std::optional<TConnectionSettings> PostgresSettings();
QString PostgresPassword();

// Runs statements on the database of `settings` as its owner, outside the application server.
void ExecOnPostgres(const TConnectionSettings& settings, const QByteArray& sql);

// A database of its own on the test server, for a test that changes rows: created anew as `name`
// (dropped first if a run left it) and loaded with `sql`. Nothing when there is no test server.
std::optional<TConnectionSettings> OwnPostgresDatabase(const QString& name, const QByteArray& sql);

} // namespace testdb
