#pragma once
// The functions the SQLite backend registers on each of its connections: ZX_UPPER and
// ZX_IS_TIMESTAMP, which every backend answers, and sum() as an exact decimal sum.
#include <QString>

struct sqlite3;

namespace appserver {

// Registers them on `db`; EDatabaseError in Spanish, naming `fileName`, when SQLite refuses one.
void RegisterSqliteFunctions(sqlite3* db, const QString& fileName);

} // namespace appserver
