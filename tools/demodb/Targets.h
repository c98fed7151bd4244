#pragma once
#include "Generator.h"
#include <string>
#include <vector>

namespace demodb {

struct SqliteTarget {
    std::string path;
    bool force = false;
};

struct PostgresTarget {
    std::string host;
    std::string port; // empty: the libpq default
    std::string database;
    std::string user;
    std::string password; // from ZENTIX_PASSWORD; never put into a message
    bool replace = false;  // drop same-named objects this tool did not make
};

// The comment each table the tool creates in PostgreSQL carries: what it may replace on its own.
inline constexpr const char* kPostgresMark = "zentix-demodb";

std::vector<TableCount> BuildSqlite(const SqliteTarget& target, const GeneratorOptions& options);
// REPLACED gets the objects without the mark that --replace dropped, as "NM_CONCE (vista)".
std::vector<TableCount> BuildPostgres(const PostgresTarget& target, const GeneratorOptions& options,
                                      std::vector<std::string>& replaced);

} // namespace demodb
