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

// The throwaway PostgreSQL server of the ctest fixture; nothing when the tests run without it.
std::optional<TConnectionSettings> PostgresSettings();
QString PostgresPassword();

} // namespace testdb
