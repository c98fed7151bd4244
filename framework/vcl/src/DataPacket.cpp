#include "vcl/DataPacket.h"
#include <algorithm>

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
        FOffsets.reserve(rows + 1);
}

void TColumnData::AppendNull()
{
    FNulls.push_back(1);
    if (IsIntegerType(DataType))
        FInts.push_back(0);
    else if (DataType == TFieldType::ftFloat || IsDateTimeType(DataType))
        FFloats.push_back(0);
    else
        FOffsets.push_back(FArena.size());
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
    FNulls.push_back(0);
    FArena.append(utf8.data(), utf8.size());
    FOffsets.push_back(FArena.size());
}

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
    if (row + 1 < FOffsets.size()) {
        const uint64_t begin = FOffsets[row], length = FOffsets[row + 1] - begin;
        FArena.erase(begin, length);
        FOffsets.erase(FOffsets.begin() + std::ptrdiff_t(row) + 1);
        for (std::size_t i = row + 1; i < FOffsets.size(); ++i)
            FOffsets[i] -= length;
    }
}

void TColumnData::TakeRows(TColumnData& from, std::size_t rows)
{
    rows = std::min(rows, from.RowCount());
    FInts = std::move(from.FInts);
    FFloats = std::move(from.FFloats);
    FArena = std::move(from.FArena);
    FOffsets = std::move(from.FOffsets);
    FNulls = std::move(from.FNulls);
    from.Clear();
    if (!FInts.empty())
        FInts.resize(rows);
    if (!FFloats.empty())
        FFloats.resize(rows);
    if (!FArena.empty() || FOffsets.size() > 1) {
        FOffsets.resize(rows + 1);
        FArena.resize(FOffsets[rows]);
    } else {
        FOffsets.assign(1, 0);
    }
    FNulls.resize(rows);
}

void TColumnData::Clear()
{
    FInts.clear();
    FFloats.clear();
    FArena.clear();
    FOffsets.assign(1, 0);
    FNulls.clear();
}

void TColumnData::ChangeType(TFieldType type, const std::function<std::string(const TColumnData&, std::size_t)>& text)
{
    if (type == TFieldType::ftFloat && IsIntegerType(DataType)) {
        FFloats.assign(FInts.begin(), FInts.end());
        FInts = {};
    } else if (IsStringType(type) && !IsStringType(DataType)) {
        for (std::size_t row = 0; row < RowCount(); ++row) {
            if (!IsNull(row))
                FArena += text(*this, row);
            FOffsets.push_back(FArena.size());
        }
        FInts = {};
        FFloats = {};
    }
    DataType = type;
}

std::size_t TColumnData::ValueBytes() const
{
    return FInts.size() * sizeof(int64_t) + FFloats.size() * sizeof(double) + FArena.size()
        + FOffsets.size() * sizeof(uint64_t) + FNulls.size();
}

int TDataPacket::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
