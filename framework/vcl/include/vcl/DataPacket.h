#pragma once
// A whole query result held column by column: typed vectors with a null mask, strings back to back
// in one UTF-8 arena. The application server fills it; client datasets read it without copying.
#include "vcl/DateTime.h"
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TFieldType {
    ftUnknown,
    ftSmallint,  // 16-bit integer
    ftInteger,   // 32-bit integer
    ftLargeint,  // 64-bit integer
    ftBoolean,
    ftFloat,     // 64-bit float
    ftString,
    ftDateTime,
    ftTimeStamp,
};

bool IsIntegerType(TFieldType type);
bool IsDateTimeType(TFieldType type);
bool IsStringType(TFieldType type);
QString FieldTypeName(TFieldType type);

struct TColumnData {
    QString Name;          // as the backend reports it; datasets match names without regard to case
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;          // declared size of a string column, 0 when unknown

    // Storage by type: Ints for the integer types and Boolean, Floats for float and the date-time
    // types (as TDateTime), Arena with Offsets (RowCount + 1 entries) for strings.
    std::vector<int64_t> Ints;
    std::vector<double> Floats;
    std::string Arena;
    std::vector<uint64_t> Offsets{0};
    std::vector<uint8_t> Nulls; // 1 = null

    void Reserve(std::size_t rows);
    void AppendNull();
    void AppendInt(int64_t value);
    void AppendFloat(double value);
    void AppendString(std::string_view utf8);

    std::size_t RowCount() const { return Nulls.size(); }
    bool IsNull(std::size_t row) const { return Nulls[row] != 0; }
    int64_t IntAt(std::size_t row) const { return Ints[row]; }
    double FloatAt(std::size_t row) const { return Floats[row]; }
    std::string_view StringAt(std::size_t row) const
    {
        return std::string_view(Arena.data() + Offsets[row], Offsets[row + 1] - Offsets[row]);
    }
    // Bytes held by the values, for the memory figures.
    std::size_t ValueBytes() const;
};

struct TDataPacket {
    std::vector<TColumnData> Columns;
    std::size_t RowCount() const { return Columns.empty() ? 0 : Columns.front().RowCount(); }
    int IndexOf(const QString& name) const; // without regard to case, -1 when absent
};

using TDataPacketPtr = std::shared_ptr<TDataPacket>;
