#pragma once
// The summary sheet after the data sheets: the run's parameters, then one row per group of the rows
// written (a payroll concept) with the distinct combinations of some columns among its rows
// (employees), its rows and the exact sums of some columns, and a total row. Each piece of rows
// adds the rows it writes to a part of its own, on its worker's thread; the calling thread joins
// the parts and writes the sheet from the whole, so the figures are those of the cells written, or
// for a group whose sums the caller gives (GroupSums), those.
#include "XlsxSheet.h"
#include "vcl/DecimalSum.h"
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xlsx {

struct TSummarySheet {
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
    // The sums of a group given by the caller, by the key's values in its first row; none (or
    // unset) adds up the group's rows (TExportSummary::GroupSums).
    std::function<std::optional<std::vector<TDecimalSum>>(const QVariantList& key)> GroupSums;
};

// The summary's columns on the fields of one block of rows: a streamed export reads each block
// through fields of its own.
struct TSummaryColumns {
    std::vector<TColumn> Keys, Distinct, Sums;
};

// The summary's own columns, on the fields it was described with.
TSummaryColumns SummaryColumnsOf(const TSummarySheet& summary);

// The summary sheet in the workbook: after the parameters and a blank row, its header stays in
// view and prints on every page; no filter, since the total row would sort with the groups.
TSheetLayout SummaryLayout(const TSummarySheet& summary);

class TSummaryPart {
public:
    TSummaryPart() = default; // an empty slot of the piece pool
    // Adds rows read through `columns` (which outlive the part); `rowBase` is the place of their
    // row 0 among all the rows written, so that a group shows the cells of its first row.
    // ownFormats are the workbook's.
    TSummaryPart(const TSummarySheet& summary, const TSummaryColumns& columns, const std::vector<std::string>& ownFormats,
                 std::size_t rowBase = 0);

    // Adds row `row` of the columns' fields, which the data sheet writes.
    void Add(std::size_t row);
    // Takes in another part's rows.
    void Join(const TSummaryPart& other);

    // The sheet's XML from the rows added; ownFormats are the workbook's (a sum takes its column's
    // style). It reads no field: the rows may be gone. Exception naming the group, or the total,
    // whose sum no double holds.
    std::string Sheet(const TSheetLayout& layout, const std::vector<std::string>& ownFormats) const;

private:
    struct TKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    // The combinations, as keys.
    using TKeySet = std::pmr::unordered_set<std::pmr::string, TKeyHash, std::equal_to<>>;
    struct TGroup {
        explicit TGroup(std::pmr::memory_resource* arena) : Distinct(arena) {}
        std::size_t FirstRow = 0; // the first of its rows, among all, whose key cells the summary shows
        // That row's key cells, their row number left as kRowMark, and its key as text for a message.
        std::string KeyCells;
        QString KeyText;
        QVariantList KeyValues; // only when the sums may be given

        std::uint64_t Rows = 0;
        std::vector<TDecimalSum> Sums;
        TKeySet Distinct;
    };
    // The keys are made by the hundred thousand and dropped all at once: they live in an arena of
    // the part's own, which takes them for a pointer's bump each and gives its memory back in a
    // few blocks; a part moves as one pointer.
    struct TState {
        TState(const TSummaryColumns& columns, const std::vector<std::string>& ownFormats) : KeyCells(columns.Keys, ownFormats) {}
        TRowFormatter KeyCells;
        std::pmr::monotonic_buffer_resource Arena;
        std::unordered_map<std::string, TGroup> Groups; // by key
        TKeySet Everyone{&Arena};                       // the combinations of every group
    };

    // Whether the key was new to the set.
    static bool Insert(TKeySet& keys, std::string_view key);

    const TSummarySheet* FSummary = nullptr;
    const TSummaryColumns* FColumns = nullptr;
    std::size_t FRowBase = 0;
    std::unique_ptr<TState> FState;
    TGroup* FLast = nullptr; // the group of the row added last
    std::string FLastKey, FKey, FScratch;
};

} // namespace xlsx
