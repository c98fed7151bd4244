#pragma once
// The fixture's grouped rows of January 2024 for company 1 (all payroll types, prototype 0), as
// the export writes them; worked out by hand from tests/fixtures/fixture.sql.

namespace testfixture {

struct ExpectedRow { double value; double empl; int conc; const char* pay; const char* level; bool nullQuantity; double quantity; };

inline constexpr ExpectedRow kGroupedJanuary[] = {
    {1500000, 1001, 1, "2024-01-15 00:00:00", "Administ", false, 15},
    {1750001, 1001, 1, "2024-01-31 00:00:00", "Administ", false, 20}, // two payroll types summed
    {80000, 1001, 2, "2024-01-01 00:00:00", "Administ", false, 4},
    {125000, 1001, 4, "2024-01-20 00:00:00", "Administ", true, 0},
    {910000, 1002, 1, "2024-01-10 00:00:00", "Ventas", false, 30},
    {-60000, 1002, 3, "2024-01-31 00:00:00", "Ventas", true, 0},
    {-36000, 1002, 3, "2024-01-31 10:00:00", "Ventas", true, 0}, // paid later on the final day
    {720000, 1003, 1, "2024-01-15 00:00:00", "Ventas", false, 15},
    {45000.5, 1003, 2, "2024-01-05 00:00:00", "Ventas", false, 2.5},
};

} // namespace testfixture
