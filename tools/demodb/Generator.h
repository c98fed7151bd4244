#pragma once
#include "RowSink.h"
#include <cstdint>
#include <string>
#include <vector>

namespace demodb {

struct GeneratorOptions {
    int scale = 1; // multiplies the employees of every company
    int year = 0;  // data covers January of year-1 to December of year
};

struct TableCount {
    std::string table;
    int64_t rows = 0;
};

// Employees per company at scale 1 (company 1 the biggest); the accumulated values grow with them.
inline constexpr int kEmployeesPerScale[] = {11, 7, 4};

// Writes the eight tables, parents first, into the sink; returns the rows of each table.
std::vector<TableCount> Generate(const GeneratorOptions& options, RowSink& sink);

} // namespace demodb
