#pragma once
// The summary sheet after the data sheets: the run's parameters, then one row per group of the rows
// written (a payroll concept) with the distinct combinations of some columns among its rows
// (employees), its rows and the exact sums of some columns, and a total row. Each piece of rows
// adds the rows it writes to a part of its own, on its worker's thread; the calling thread joins
// the parts and writes the sheet from the whole, so the figures are those of the cells written.
#include "XlsxSheet.h"
#include "vcl/DecimalSum.h"
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xlsx {

struct TSummarySpec {
    std::string SheetName;
    // Label and value, a row each, above the table.
    std::vector<std::pair<std::string, std::string>> Parameters;
    // Columns of the data sheets, each with its header in the summary. A group's rows have the
    // same cells in the key columns; the groups follow the order of their keys' values.
    std::vector<TColumn> Keys;
    // The columns whose distinct combinations among a group's rows are counted.
    std::vector<TColumn> Distinct;
    // Number columns, summed exactly.
    std::vector<TColumn> Sums;
    std::string DistinctHeader, RowsHeader, TotalLabel;
    // What one group is, in the message of a sum too large ("concepto").
    QString GroupNoun;
};

// The summary sheet in the workbook: after the parameters and a blank row, its header stays in
// view and prints on every page; no filter, since the total row would sort with the groups.
TSheetLayout SummaryLayout(const TSummarySpec& spec);

class TSummaryPart {
public:
    TSummaryPart() = default; // an empty slot of the piece pool
    explicit TSummaryPart(const TSummarySpec& spec) : FSpec(&spec) {}

    // Adds dataset row `row`, which the data sheet writes.
    void Add(std::size_t row);
    // Takes in another part's rows.
    void Join(TSummaryPart&& other);

    // The sheet's XML from the rows added; ownFormats are the workbook's (a sum takes its column's
    // style). Exception naming the group, or the total, whose sum no double holds.
    std::string Sheet(const TSheetLayout& layout, const std::vector<std::string>& ownFormats) const;

private:
    struct TGroup {
        std::size_t FirstRow = 0; // the first of its rows, whose key cells the summary shows
        std::uint64_t Rows = 0;
        std::vector<TDecimalSum> Sums;
        std::unordered_set<std::string> Distinct; // the combinations, as keys
    };

    const TSummarySpec* FSpec = nullptr;
    std::unordered_map<std::string, TGroup> FGroups; // by key
    TGroup* FLast = nullptr;                         // the group of the row added last
    std::string FLastKey, FKey, FScratch;
};

} // namespace xlsx
