#include "vcl/DataPacket.h"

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
    Nulls.reserve(rows);
    if (IsIntegerType(DataType))
        Ints.reserve(rows);
    else if (DataType == TFieldType::ftFloat || IsDateTimeType(DataType))
        Floats.reserve(rows);
    else
        Offsets.reserve(rows + 1);
}

void TColumnData::AppendNull()
{
    Nulls.push_back(1);
    if (IsIntegerType(DataType))
        Ints.push_back(0);
    else if (DataType == TFieldType::ftFloat || IsDateTimeType(DataType))
        Floats.push_back(0);
    else
        Offsets.push_back(Arena.size());
}

void TColumnData::AppendInt(int64_t value)
{
    Nulls.push_back(0);
    Ints.push_back(value);
}

void TColumnData::AppendFloat(double value)
{
    Nulls.push_back(0);
    Floats.push_back(value);
}

void TColumnData::AppendString(std::string_view utf8)
{
    Nulls.push_back(0);
    Arena.append(utf8.data(), utf8.size());
    Offsets.push_back(Arena.size());
}

std::size_t TColumnData::ValueBytes() const
{
    return Ints.size() * sizeof(int64_t) + Floats.size() * sizeof(double) + Arena.size()
        + Offsets.size() * sizeof(uint64_t) + Nulls.size();
}

int TDataPacket::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
