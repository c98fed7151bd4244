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
};

std::vector<TableCount> BuildSqlite(const SqliteTarget& target, const GeneratorOptions& options);
std::vector<TableCount> BuildPostgres(const PostgresTarget& target, const GeneratorOptions& options);

} // namespace demodb
