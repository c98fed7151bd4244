#pragma once
// A whole query result held column by column: typed vectors with a null mask, each column's
// distinct texts once in a UTF-8 arena. The application server fills it; client datasets read it
// without copying.
#include "vcl/VclExport.h"
#include "vcl/DateTime.h"
#include <QString>
#include <cstdint>
#include <functional>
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

VCL_EXPORT bool IsIntegerType(TFieldType type);
VCL_EXPORT bool IsDateTimeType(TFieldType type);
VCL_EXPORT bool IsStringType(TFieldType type);
VCL_EXPORT QString FieldTypeName(TFieldType type);

// One column of a packet. Its storage is reached only through these operations, so the bytes
// always agree with the type: Ints for the integer types and Boolean, Floats for float and the
// date-time types (as TDateTime). Text is a dictionary: each distinct text once in the arena, and
// per row the number of its entry, so the names and codes that repeat on every row of a payroll
// result cost four bytes a row.
class VCL_EXPORT TColumnData {
public:
    TColumnData() = default;
    TColumnData(QString name, TFieldType type, int size = 0) : Name(std::move(name)), DataType(type), Size(size) {}

    QString Name;          // as the backend reports it; datasets match names without regard to case
    TFieldType DataType = TFieldType::ftUnknown; // set before the first value; ChangeType after
    int Size = 0;          // declared size of a string column, 0 when unknown

    // The same name, type and size, without rows.
    TColumnData EmptyCopy() const { return TColumnData(Name, DataType, Size); }

    void Reserve(std::size_t rows);
    void AppendNull();
    void AppendInt(int64_t value);
    void AppendFloat(double value);
    void AppendString(std::string_view utf8);
    // Appends `from`'s cell at `row` (a null as a null): from a column of the same storage, or
    // integers into a float column. Numbers into a text column are the caller's to write, in the
    // form it chooses; any other pair raises std::logic_error.
    void AppendCellFrom(const TColumnData& from, std::size_t row);

    // Rewrites a value in place; text is never rewritten in place (the arena cannot grow in the
    // middle), only made null or not with SetNullAt.
    void SetNullAt(std::size_t row, bool null);
    void SetIntAt(std::size_t row, int64_t value) { FInts[row] = value; }
    void SetFloatAt(std::size_t row, double value) { FFloats[row] = value; }
    void EraseRow(std::size_t row);
    void Clear();
    // Takes the first `rows` rows of `from` whole, leaving it empty; this column must be empty.
    void TakeRows(TColumnData& from, std::size_t rows);
    // Another storage type for the rows held: integers become floats, numbers become their text
    // (by `text`, given the row). Only Largeint to Float and numbers to String are supported.
    void ChangeType(TFieldType type, const std::function<std::string(const TColumnData&, std::size_t)>& text = {});

    std::size_t RowCount() const { return FNulls.size(); }
    bool IsNull(std::size_t row) const { return FNulls[row] != 0; }
    int64_t IntAt(std::size_t row) const { return FInts[row]; }
    double FloatAt(std::size_t row) const { return FFloats[row]; }
    std::string_view StringAt(std::size_t row) const { return EntryText(FCodes[row]); }
    // A text column's distinct texts by number, and the number of a row's: what holds for every
    // text is checked once per entry rather than once per row.
    std::size_t TextEntries() const { return FEntryEnds.size() - 1; }
    uint32_t TextEntryAt(std::size_t row) const { return FCodes[row]; }
    std::string_view TextEntry(uint32_t entry) const { return EntryText(entry); }
    // Bytes held by the values, for the memory figures.
    std::size_t ValueBytes() const;

private:
    std::string_view EntryText(uint32_t entry) const
    {
        return std::string_view(FArena.data() + FEntryEnds[entry], FEntryEnds[entry + 1] - FEntryEnds[entry]);
    }
    uint32_t EntryFor(std::string_view utf8);
    VCL_NO_EXPORT void IndexEntry(uint32_t hash, uint32_t entry);
    VCL_NO_EXPORT void GrowIndex();

    std::vector<int64_t> FInts;
    std::vector<double> FFloats;
    std::vector<uint32_t> FCodes;          // per row; entry 0 is the empty text (and a null's)
    std::string FArena;                    // the entries back to back
    std::vector<uint64_t> FEntryEnds{0, 0}; // entry i is [FEntryEnds[i], FEntryEnds[i + 1])
    // Open addressing over the entries: (hash << 32) | (entry + 1), 0 free. It stops growing at
    // kMaxIndexSlots; texts met after that are stored again rather than searched for.
    std::vector<uint64_t> FIndex;
    std::size_t FIndexed = 0;
    std::vector<uint8_t> FNulls; // 1 = null
};

struct VCL_EXPORT TDataPacket {
    std::vector<TColumnData> Columns;
    // What the backend had to change in the values it read, in the user's words (a text that was
    // no UTF-8): whoever shows the result tells it.
    std::vector<QString> Notices;
    std::size_t RowCount() const { return Columns.empty() ? 0 : Columns.front().RowCount(); }
    int IndexOf(const QString& name) const; // without regard to case, -1 when absent
};

using TDataPacketPtr = std::shared_ptr<TDataPacket>;
