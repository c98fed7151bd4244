/*
 * Stores a table by columns: each column keeps a null flag per row and one parallel array of
 * integers, reals or text codes, picked by its DataType. A text code names an entry in an arena of
 * UTF-8 bytes, so a repeated text usually costs four bytes per row. EntryFor finds or adds the
 * entry through a hash table, which Clear empties along with the arena. Append calls must match
 * the column's type, since the arrays stay in step only that way.
 */
#include "vcl/DataPacket.h"
#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

// Boolean counts as an integer because its cells are stored as 0 or 1 in the integer array.
bool IsIntegerType(TFieldType type)
{
    return type == TFieldType::ftSmallint || type == TFieldType::ftInteger || type == TFieldType::ftLargeint
        || type == TFieldType::ftBoolean;
}

bool IsDateTimeType(TFieldType type)
{
    return type == TFieldType::ftDateTime || type == TFieldType::ftTimeStamp;
}

bool IsStringType(TFieldType type)
{
    return type == TFieldType::ftString || type == TFieldType::ftUnknown;
}

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint: return QStringLiteral("Smallint");
    case TFieldType::ftInteger: return QStringLiteral("Integer");
    case TFieldType::ftLargeint: return QStringLiteral("Largeint");
    case TFieldType::ftBoolean: return QStringLiteral("Boolean");
    case TFieldType::ftFloat: return QStringLiteral("Float");
    case TFieldType::ftString: return QStringLiteral("String");
    case TFieldType::ftDateTime: return QStringLiteral("DateTime");
    case TFieldType::ftTimeStamp: return QStringLiteral("TimeStamp");
    case TFieldType::ftUnknown: break;
    }
    return QStringLiteral("Unknown");
}

void TColumnData::Reserve(std::size_t rows)
{
    FNulls.reserve(rows);
    if (IsIntegerType(DataType))
        FInts.reserve(rows);
    else if (DataType == TFieldType::ftFloat || IsDateTimeType(DataType))
        FFloats.reserve(rows);
    else
        FCodes.reserve(rows);
}

// A null still takes a cell, so that row n is at index n in both arrays; code 0 is the empty text.
void TColumnData::AppendNull()
{
    FNulls.push_back(1);
    if (IsIntegerType(DataType))
        FInts.push_back(0);
    else if (DataType == TFieldType::ftFloat || IsDateTimeType(DataType))
        FFloats.push_back(0);
    else
        FCodes.push_back(0);
}

void TColumnData::AppendInt(int64_t value)
{
    FNulls.push_back(0);
    FInts.push_back(value);
}

void TColumnData::AppendFloat(double value)
{
    FNulls.push_back(0);
    FFloats.push_back(value);
}

void TColumnData::AppendString(std::string_view utf8)
{
    const uint32_t entry = EntryFor(utf8);
    FNulls.push_back(0);
    FCodes.push_back(entry);
}

namespace {

enum class TStorage { Ints, Floats, Texts };

TStorage StorageOf(TFieldType type)
{
    if (IsIntegerType(type))
        return TStorage::Ints;
    if (type == TFieldType::ftFloat || IsDateTimeType(type))
        return TStorage::Floats;
    return TStorage::Texts;
}

} // namespace

// A null copies between columns of any type. Otherwise the storage must match, except that
// integers widen to reals: 5 becomes 5.0.
void TColumnData::AppendCellFrom(const TColumnData& from, std::size_t row)
{
    if (from.IsNull(row)) {
        AppendNull();
        return;
    }
    const TStorage to = StorageOf(DataType);
    const TStorage source = StorageOf(from.DataType);
    if (to == TStorage::Texts && source == TStorage::Texts)
        AppendString(from.StringAt(row));
    else if (to == TStorage::Ints && source == TStorage::Ints)
        AppendInt(from.IntAt(row));
    else if (to == TStorage::Floats && source == TStorage::Floats)
        AppendFloat(from.FloatAt(row));
    else if (to == TStorage::Floats && source == TStorage::Ints)
        AppendFloat(double(from.IntAt(row)));
    else
        throw std::logic_error("a cell copied between columns of different storage");
}

namespace {

// Slot counts stay powers of two, because hash & mask stands in for a modulo.
constexpr std::size_t kFirstIndexSlots = 64;
constexpr std::size_t kMaxIndexSlots = std::size_t(1) << 17; // 1 MB, 65,536 texts searched for

} // namespace

// Gives the text's entry number. Entry n spans FEntryEnds[n] to FEntryEnds[n + 1]: after Clear the
// first text, "Ana", becomes entry 1 with the bytes 0 to 3.
uint32_t TColumnData::EntryFor(std::string_view utf8)
{
    if (utf8.empty())
        return 0;
    const uint32_t hash = uint32_t(std::hash<std::string_view>{}(utf8));
    if (FIndex.empty())
        FIndex.assign(kFirstIndexSlots, 0);
    const std::size_t mask = FIndex.size() - 1;
    // Linear probing: the table is never more than half full, so the walk meets an empty slot.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = FIndex[i];
        if (slot == 0)
            break;
        // A slot holds the hash above and the entry plus one below, which leaves 0 to mean empty.
        if (uint32_t(slot >> 32) == hash && EntryText(uint32_t(slot) - 1) == utf8)
            return uint32_t(slot) - 1;
    }
    const std::size_t entries = FEntryEnds.size() - 1;
    if (entries >= std::numeric_limits<uint32_t>::max())
        throw std::length_error("too many distinct texts in one column");
    FArena.append(utf8.data(), utf8.size());
    FEntryEnds.push_back(FArena.size());
    const uint32_t entry = uint32_t(entries);
    // Kept at most half full, so a search for a text never met ends after a few slots.
    if (2 * (FIndexed + 1) > FIndex.size()) {
        // From here on new texts are stored but not indexed, so the same text can get several
        // entries: equal codes mean equal texts, but different codes prove nothing.
        if (FIndex.size() >= kMaxIndexSlots)
            return entry;
        // With 64 slots the 33rd text doubles the table to 128.
        GrowIndex();
    }
    IndexEntry(hash, entry);
    return entry;
}

void TColumnData::IndexEntry(uint32_t hash, uint32_t entry)
{
    const std::size_t mask = FIndex.size() - 1;
    std::size_t i = hash & mask;
    while (FIndex[i] != 0)
        i = (i + 1) & mask;
    FIndex[i] = (uint64_t(hash) << 32) | (uint64_t(entry) + 1);
    ++FIndexed;
}

void TColumnData::GrowIndex()
{
    std::vector<uint64_t> old(FIndex.size() * 2, 0);
    old.swap(FIndex);
    FIndexed = 0;
    for (const uint64_t slot : old)
        if (slot != 0)
            IndexEntry(uint32_t(slot >> 32), uint32_t(slot) - 1);
}

// With `null` false only the flag changes, so the caller must write the new value. A null resets
// numbers only; a text keeps its code.
void TColumnData::SetNullAt(std::size_t row, bool null)
{
    FNulls[row] = null ? 1 : 0;
    if (!null)
        return;
    if (row < FInts.size())
        FInts[row] = 0;
    else if (row < FFloats.size())
        FFloats[row] = 0;
}

void TColumnData::EraseRow(std::size_t row)
{
    FNulls.erase(FNulls.begin() + std::ptrdiff_t(row));
    if (row < FInts.size())
        FInts.erase(FInts.begin() + std::ptrdiff_t(row));
    if (row < FFloats.size())
        FFloats.erase(FFloats.begin() + std::ptrdiff_t(row));
    if (row < FCodes.size())
        FCodes.erase(FCodes.begin() + std::ptrdiff_t(row)); // its entry stays, others may share it
}

// Both columns must have the same storage, since DataType is not moved.
void TColumnData::TakeRows(TColumnData& from, std::size_t rows)
{
    rows = std::min(rows, from.RowCount());
    FInts = std::move(from.FInts);
    FFloats = std::move(from.FFloats);
    FCodes = std::move(from.FCodes);
    FArena = std::move(from.FArena);
    FEntryEnds = std::move(from.FEntryEnds);
    FIndex = std::move(from.FIndex);
    FIndexed = from.FIndexed;
    FNulls = std::move(from.FNulls);
    // Moved-from vectors have no promised content; Clear makes the source a valid empty column
    // again.
    from.Clear();
    if (!FInts.empty())
        FInts.resize(rows);
    if (!FFloats.empty())
        FFloats.resize(rows);
    if (!FCodes.empty())
        FCodes.resize(rows); // entries of the rows left out stay unused
    FNulls.resize(rows);
}

void TColumnData::Clear()
{
    FInts.clear();
    FFloats.clear();
    FCodes.clear();
    FArena.clear();
    // The two zeros bound entry 0, the empty text that EntryFor returns without searching.
    FEntryEnds.assign(2, 0);
    FIndex.clear();
    FIndexed = 0;
    FNulls.clear();
}

// Moves the data for integer to real and for anything to text; any other change only relabels, so
// both types must share a storage.
void TColumnData::ChangeType(TFieldType type, const std::function<std::string(const TColumnData&, std::size_t)>& text)
{
    if (type == TFieldType::ftFloat && IsIntegerType(DataType)) {
        FFloats.assign(FInts.begin(), FInts.end());
        FInts = {};
    } else if (IsStringType(type) && !IsStringType(DataType)) {
        FCodes.reserve(RowCount());
        // DataType and the old arrays must last until this loop ends, as `text` reads the cells
        // through them.
        for (std::size_t row = 0; row < RowCount(); ++row)
            FCodes.push_back(IsNull(row) ? 0 : EntryFor(text(*this, row)));
        FInts = {};
        FFloats = {};
    }
    DataType = type;
}

std::size_t TColumnData::ValueBytes() const
{
    return FInts.size() * sizeof(int64_t) + FFloats.size() * sizeof(double) + FCodes.size() * sizeof(uint32_t)
        + FArena.size() + FEntryEnds.size() * sizeof(uint64_t) + FIndex.size() * sizeof(uint64_t) + FNulls.size();
}

int TDataPacket::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
