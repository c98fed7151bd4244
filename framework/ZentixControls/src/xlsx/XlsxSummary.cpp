/*
 * Builds a summary sheet by turning each row's key columns into a byte string and collecting rows,
 * exact sums and distinct combinations under it in a hash map. Rows come in through Add, one part
 * per piece of rows, and Join folds one part into another, keeping the cells of the earliest row
 * as the group's face. Sheet then sorts the groups by key bytes, checks the sums and the row
 * count, and writes parameters, header, groups and total as XML. The key encoding carries both the
 * identity and the order of groups, so a change to it changes both.
 */
#include "XlsxSummary.h"
#include "vcl/DB.h"
#include "vcl/Exceptions.h"
#include <QStringList>
#include <algorithm>
#include <bit>
#include <string_view>

namespace xlsx {

namespace {

constexpr double kMaxColumnWidth = 60;
// Stands for the row number in a group's key cells until the sheet gives it its row; a cell's
// text never holds it raw (control characters are written in the spreadsheet's escape).
constexpr char kRowMark = '\x01';
constexpr double kCountWidth = 10;

// Most significant byte first, so that comparing the bytes from the left gives the order of the
// numbers.
void AppendBigEndian(std::string& key, std::uint64_t bits)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        key += char(bits >> shift);
}

// Appends the column's value in `row` so that keys compare byte for byte as their cells do: an
// empty cell first, numbers by size, texts by their UTF-8 bytes (a shorter text before the longer
// ones it begins). Whether the cell has a value.
bool AppendKey(std::string& key, const TColumn& column, std::size_t row, std::string& scratch)
{
    const TField* field = column.Field;
    if (field->IsNullAt(row)) {
        key += '\0';
        return false;
    }
    // A value starts with byte 1 and an empty cell is the single byte 0, which keeps an empty cell
    // apart from the number 0 and sorts it first.
    switch (column.Kind) {
    case TCellKind::Integer:
    case TCellKind::Boolean:
        key += '\1';
        // Flipping the sign bit puts negatives below positives in unsigned order: -1 becomes
        // 7FFF...FF, 0 becomes 8000...00 and 1 becomes 8000...01.
        AppendBigEndian(key, std::uint64_t(field->IntAt(row)) ^ (std::uint64_t(1) << 63));
        return true;
    case TCellKind::Identification:
    case TCellKind::Amount:
    case TCellKind::Date: {
        double value = field->FloatAt(row);
        // Without this the two zeros, equal as numbers but different in their sign bit, would make
        // two groups.
        if (value == 0)
            value = 0; // -0 is the cell 0
        const auto bits = std::bit_cast<std::uint64_t>(value);
        key += '\1';
        // A negative has all its bits inverted, since a larger magnitude must sort lower; a
        // positive just gets the top bit set. So -1.0 (BFF0...) gives 400F FFFF..., below 1.0
        // (3FF0...), which gives BFF0....
        AppendBigEndian(key, bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63));
        return true;
    }
    case TCellKind::Text: {
        std::string_view text = field->Utf8At(row, scratch);
        // Only the part that CellByteLength admits enters the key, so texts that differ after that
        // point fall in one group.
        text = text.substr(0, CellByteLength(text));
        // An empty text is no cell, as in the data sheet.
        if (text.empty()) {
            key += '\0';
            return false;
        }
        key += '\1';
        // A zero byte inside the text is written as 00 FF, so it can't be taken for the 00 00 that
        // ends the text and still sorts after it.
        for (const char c : text) {
            key += c;
            if (c == '\0')
                key += '\xFF';
        }
        // The end mark keeps neighbouring columns apart: "A","BC" and "AB","C" give different
        // keys. It also puts "A" (41 00 00) before "AB" (41 42 00 00).
        key.append(2, '\0');
        return true;
    }
    }
    return false;
}

void AddValue(TDecimalSum& sum, const TColumn& column, std::size_t row)
{
    // A null adds nothing, not even a zero, so a sum that met only nulls can stay empty and get no
    // cell in Sheet.
    const TField* field = column.Field;
    if (field->IsNullAt(row))
        return;
    // Integers don't pass through a double, which would turn 9007199254740993 into
    // 9007199254740992.
    if (column.Kind == TCellKind::Integer)
        sum.Add(std::int64_t(field->IntAt(row)));
    else
        sum.Add(field->FloatAt(row));
}

// Counts UTF-16 units, not bytes: "Año" is 4 bytes but 3 units.
std::size_t Characters(const std::string& utf8) { return std::size_t(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).size()); }

// Two characters of margin, then held between 4 and 60: a 12-character header takes a column of
// width 10 to 14, and a 70-character one stops at 60.
double FitWidth(double width, const std::string& text) { return std::clamp(std::max(width, double(Characters(text)) + 2), 4.0, kMaxColumnWidth); }

// The table's columns: the keys, the two counts, the sums; wide enough for their headers, and
// the first for the parameters' labels and the total's.
std::vector<TColumn> TableColumns(const TSummarySheet& summary)
{
    // Sheet finds its columns by this order (keys, distinct count, row count, sums) and
    // SummaryLayout counts them the same way, so the three must change together. The two counts
    // are there even without keys or sums, so front() has a column to work on.
    std::vector<TColumn> columns;
    for (const TColumn& key : summary.Keys)
        columns.push_back(key);
    for (const std::string* header : {&summary.DistinctHeader, &summary.RowsHeader}) {
        TColumn count;
        count.Kind = TCellKind::Integer;
        count.Width = kCountWidth;
        count.Header = *header;
        columns.push_back(count);
    }
    for (const TColumn& sum : summary.Sums)
        columns.push_back(sum);
    for (TColumn& column : columns)
        column.Width = FitWidth(column.Width, column.Header);
    columns.front().Width = FitWidth(columns.front().Width, summary.TotalLabel);
    for (const auto& [label, value] : summary.Parameters)
        columns.front().Width = FitWidth(columns.front().Width, label);
    return columns;
}

int SumStyle(const TColumn& column, const std::vector<std::string>& ownFormats)
{
    // The column's own format wins; the general amount or integer style is the fallback.
    const int own = OwnStyle(column, ownFormats);
    if (own != StyleNone)
        return own;
    return column.Kind == TCellKind::Amount ? StyleAmount : StyleInteger;
}

// The group's key cells as text, for a message: "7 - Bonificación - D".
QString GroupText(const std::vector<TColumn>& keys, std::size_t row)
{
    // Empty keys are left out, so two groups may read the same here; the text is for messages, not
    // for telling groups apart.
    QStringList parts;
    for (const TColumn& key : keys)
        if (!key.Field->IsNullAt(row))
            parts << key.Field->AsStringAt(row).trimmed();
    return parts.join(QStringLiteral(" - "));
}

// The key's values in `row`, as the caller that gives a group's sums names them.
QVariantList GroupValues(const std::vector<TColumn>& keys, std::size_t row)
{
    QVariantList values;
    for (const TColumn& key : keys) {
        const TField* field = key.Field;
        // An empty key keeps its place as an invalid QVariant, so that positions in the list match
        // the key columns.
        if (field->IsNullAt(row))
            values << QVariant();
        else if (key.Kind == TCellKind::Integer || key.Kind == TCellKind::Boolean)
            values << QVariant(qlonglong(field->IntAt(row)));
        else if (key.Kind == TCellKind::Text)
            values << QVariant(field->AsStringAt(row));
        else
            values << QVariant(field->FloatAt(row));
    }
    return values;
}

QString Header(const TColumn& column) { return QString::fromUtf8(column.Header.data(), qsizetype(column.Header.size())); }

} // namespace

TSummaryColumns SummaryColumnsOf(const TSummarySheet& summary) { return {summary.Keys, summary.Distinct, summary.Sums}; }

TSheetLayout SummaryLayout(const TSummarySheet& summary)
{
    TSheetLayout layout;
    layout.Name = summary.SheetName;
    // A zero-based index: 2 keys, 2 counts and 3 sums end at column 6.
    layout.LastColumn = summary.Keys.size() + 2 + summary.Sums.size() - 1;
    // With 3 parameters in rows 1 to 3, row 4 stays blank and the header goes in row 5; without
    // parameters it is row 1.
    layout.HeaderRow = summary.Parameters.empty() ? 1 : std::uint32_t(summary.Parameters.size()) + 2;
    // Provisional: Sheet sets the real last row in its own copy, once the number of groups is
    // known.
    layout.LastRow = layout.HeaderRow;
    layout.FilterLastRow = 0;
    return layout;
}

// Keeps pointers to the summary and the columns, not copies, so both must outlive the part's use.
// A default-made part has no state: Join skips it as a source, but Add and Sheet need one made
// here.
TSummaryPart::TSummaryPart(const TSummarySheet& summary, const TSummaryColumns& columns,
                           const std::vector<std::string>& ownFormats, std::size_t rowBase)
    : FSummary(&summary), FColumns(&columns), FRowBase(rowBase), FState(std::make_unique<TState>(columns, ownFormats))
{
}

// Looked up first: a node is made, in the arena, only for a key the set has not.
bool TSummaryPart::Insert(TKeySet& keys, std::string_view key)
{
    // The transparent hash lets the view be looked up without building a string. Emplacing
    // straight away could spend arena memory on a duplicate, and a monotonic arena doesn't take
    // single blocks back.
    if (keys.find(key) != keys.end())
        return false;
    keys.emplace(key);
    return true;
}

void TSummaryPart::Add(std::size_t row)
{
    FKey.clear();
    // The result is ignored on purpose: an empty key cell is a value like another here, and its
    // rows form a group.
    for (const TColumn& key : FColumns->Keys)
        AppendKey(FKey, key, row, FScratch);
    // Rows of one group often come together.
    if (!FLast || FKey != FLastKey) {
        auto [at, added] = FState->Groups.try_emplace(FKey, &FState->Arena);
        if (added) {
            TGroup& group = at->second;
            // Place among all rows, not in the block: with 5000 rows in earlier blocks, row 12 is
            // 5012. Join compares these to find the earliest row.
            group.FirstRow = FRowBase + row;
            group.Sums.resize(FColumns->Sums.size());
            // Its cells now, while the row is at hand.
            FState->KeyCells.AppendCells(group.KeyCells, row, std::string_view(&kRowMark, 1));
            group.KeyText = GroupText(FColumns->Keys, row);
            if (FSummary->GroupSums)
                group.KeyValues = GroupValues(FColumns->Keys, row);
        }
        // The pointer survives later insertions, since an unordered_map doesn't move its elements
        // when it rehashes.
        FLast = &at->second;
        FLastKey = FKey;
    }
    TGroup& group = *FLast;
    ++group.Rows;
    for (std::size_t s = 0; s < FColumns->Sums.size(); ++s)
        AddValue(group.Sums[s], FColumns->Sums[s], row);
    // The buffer is reused for the combination; the group's key is already kept in FLastKey.
    FKey.clear();
    bool someone = false;
    // The |= calls AppendKey for each column even after one had a value; a short-circuiting ||
    // would drop the later columns from the key. A combination already in the group went into
    // Everyone when it was first seen, so it isn't tried again.
    for (const TColumn& column : FColumns->Distinct)
        someone |= AppendKey(FKey, column, row, FScratch);
    // A row whose columns are all empty names no one to count.
    if (someone && Insert(group.Distinct, FKey))
        Insert(FState->Everyone, FKey);
}

void TSummaryPart::Join(const TSummaryPart& other)
{
    if (!other.FState)
        return;
    for (const auto& [key, theirs] : other.FState->Groups) {
        // A new group gets its set in this part's arena and the combinations are copied into it,
        // so the other part can be dropped afterwards.
        auto [at, added] = FState->Groups.try_emplace(key, &FState->Arena);
        TGroup& mine = at->second;
        if (added)
            mine.Sums.resize(theirs.Sums.size());
        // The smaller FirstRow wins, so the cells shown don't depend on the order in which parts
        // are joined.
        if (added || theirs.FirstRow < mine.FirstRow) {
            mine.FirstRow = theirs.FirstRow;
            mine.KeyCells = theirs.KeyCells;
            mine.KeyText = theirs.KeyText;
            mine.KeyValues = theirs.KeyValues;
        }
        mine.Rows += theirs.Rows;
        for (std::size_t s = 0; s < mine.Sums.size(); ++s)
            mine.Sums[s].Add(theirs.Sums[s]);
        for (const std::pmr::string& combination : theirs.Distinct)
            Insert(mine.Distinct, combination);
    }
    for (const std::pmr::string& combination : other.FState->Everyone)
        Insert(FState->Everyone, combination);
}

std::string TSummaryPart::Sheet(const TSheetLayout& sheetLayout, const std::vector<std::string>& ownFormats) const
{
    const TSummarySheet& summary = *FSummary;
    std::vector<const std::pair<const std::string, TGroup>*> groups;
    for (const auto& entry : FState->Groups)
        groups.push_back(&entry);
    // The map has no order of its own. String comparison treats bytes as unsigned, which the
    // sign-bit encoding and the UTF-8 order rely on.
    std::sort(groups.begin(), groups.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    // Each group's sums, given or its rows'; the total, and every sum checked before anything of
    // the sheet is written.
    std::vector<std::optional<std::vector<TDecimalSum>>> given(groups.size());
    if (summary.GroupSums)
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Asked once per group and kept, so the sums checked, totalled and written are the
            // same ones. No value falls back to the sums of the rows.
            given[g] = summary.GroupSums(groups[g]->second.KeyValues);
            if (given[g] && given[g]->size() != summary.Sums.size())
                throw Exception(QStringLiteral("Las sumas dadas del %1 %2 son %3, para %4 columnas que sumar")
                                    .arg(summary.GroupNoun, groups[g]->second.KeyText)
                                    .arg(given[g]->size())
                                    .arg(summary.Sums.size()));
        }
    // The explicit reference return type avoids copying a vector on each call.
    auto sumsOf = [&](std::size_t g) -> const std::vector<TDecimalSum>& { return given[g] ? *given[g] : groups[g]->second.Sums; };
    std::vector<TDecimalSum> totals(summary.Sums.size());
    std::uint64_t totalRows = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const TGroup& group = groups[g]->second;
        const std::vector<TDecimalSum>& sums = sumsOf(g);
        for (std::size_t s = 0; s < totals.size(); ++s) {
            if (!sums[s].FitsDouble())
                throw Exception(QStringLiteral("La suma de %1 del %2 %3 no cabe en un número de la hoja de cálculo; "
                                               "no se generó el archivo...")
                                    .arg(Header(summary.Sums[s]), summary.GroupNoun, group.KeyText));
            // The total adds the exact sums, not their rounded doubles, and takes given sums where
            // there are any.
            totals[s].Add(sums[s]);
        }
        totalRows += group.Rows;
    }
    // Groups that each fit may still total too much: two of 1e308 make 2e308, beyond a double's
    // limit of about 1.8e308.
    for (std::size_t s = 0; s < totals.size(); ++s)
        if (!totals[s].FitsDouble())
            throw Exception(QStringLiteral("La suma total de %1 no cabe en un número de la hoja de cálculo; no se generó el archivo...")
                                .arg(Header(summary.Sums[s])));

    // Header row, groups and one total row, added in 64 bits so that the check can't wrap; it must
    // come before the count is narrowed to 32 bits below. With the header in row 5 and 10 groups,
    // the total lands in row 16.
    if (std::uint64_t(sheetLayout.HeaderRow) + groups.size() + 1 > kMaxSheetRows)
        throw Exception(QStringLiteral("El resumen tendría %1 filas de %2, más de las que caben en una hoja; no se generó "
                                       "el archivo...")
                            .arg(groups.size())
                            .arg(summary.GroupNoun));
    const std::vector<TColumn> columns = TableColumns(summary);
    TSheetLayout layout = sheetLayout;
    layout.LastRow = layout.HeaderRow + std::uint32_t(groups.size()) + 1;
    std::string out = SheetStart(columns, layout);

    std::uint32_t sheetRow = 1;
    for (const auto& [label, value] : summary.Parameters) {
        const std::string row = std::to_string(sheetRow++);
        out += "<row r=\"" + row + "\">";
        AppendTextCell(out, "A", row, StyleHeader, label);
        AppendTextCell(out, "B", row, StyleNone, value);
        out += "</row>";
    }
    AppendHeaderRow(out, columns, layout.HeaderRow);
    // Jumps over the blank row that the parameters' counter stopped at.
    sheetRow = layout.HeaderRow + 1;

    std::vector<std::string> letters;
    for (std::size_t c = 0; c < columns.size(); ++c)
        letters.push_back(ColumnLetters(c));
    const std::size_t counts = summary.Keys.size();
    // The figures after the key cells: the two counts, then the sums.
    auto appendFigures = [&](const std::string& row, std::uint64_t distinct, std::uint64_t rows,
                             const std::vector<TDecimalSum>& sums) {
        AppendNumberCell(out, letters[counts], row, StyleInteger, double(distinct));
        AppendNumberCell(out, letters[counts + 1], row, StyleInteger, double(rows));
        // An empty sum leaves its cell out instead of showing 0.
        for (std::size_t s = 0; s < sums.size(); ++s)
            if (!sums[s].IsEmpty())
                AppendNumberCell(out, letters[counts + 2 + s], row, SumStyle(summary.Sums[s], ownFormats), sums[s].ToDouble());
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const TGroup& group = groups[g]->second;
        const std::string row = std::to_string(sheetRow++);
        out += "<row r=\"" + row + "\">";
        // The key cells were formatted in Add, before the group had a row here; each mark now
        // becomes the row's number, as many digits as it takes.
        for (const char c : group.KeyCells)
            if (c == kRowMark)
                out += row;
            else
                out += c;
        appendFigures(row, group.Distinct.size(), group.Rows, sumsOf(g));
        out += "</row>";
    }
    const std::string row = std::to_string(sheetRow);
    out += "<row r=\"" + row + "\">";
    AppendTextCell(out, letters[0], row, StyleHeader, summary.TotalLabel);
    // The distinct total is the size of the union, not the sum of the groups' counts: groups {1,
    // 2} and {2, 3} show 2 each and the total shows 3.
    appendFigures(row, FState->Everyone.size(), totalRows, totals);
    out += "</row>";
    out += SheetTail(columns, layout);
    return out;
}

} // namespace xlsx
