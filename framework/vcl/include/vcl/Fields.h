#pragma once
// Fields: what a column of a dataset is (its definition, what a persistent field declares) and the
// field that reads and writes the current row's value.
//
// Storage stays the packet's columns: opening binds fields to columns without converting a cell;
// a value becomes a QString only when somebody reads it as text.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/FieldConversions.h"
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDataSet;

// Flags of a field created in code.
enum TFieldFlag : unsigned {
    ffRequired = 1,
    ffHidden = 2,    // Visible = false: kept out of grids and exports
    ffReadOnly = 4,
    ffFixedChar = 8, // CHAR(n): the blanks that pad the value are not part of it
};
using TFieldFlags = unsigned;

// A persistent field as written in code:
//   ds->AddField({"COD_EMPR", TFieldType::ftSmallint, 0, u"Empresa"_qs, ffRequired});
struct VCL_EXPORT TFieldSpec {
    TFieldSpec(QString name, TFieldType dataType = TFieldType::ftString, int size = 0, QString displayLabel = {},
               TFieldFlags flags = 0)
        : Name(std::move(name)), DataType(dataType), Size(size), DisplayLabel(std::move(displayLabel)), Flags(flags) {}

    QString Name;
    TFieldType DataType;
    int Size;              // characters, for strings
    QString DisplayLabel;  // empty: the field name
    TFieldFlags Flags;
};

// A stored definition: what a column of the result looks like.
struct VCL_EXPORT TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;
    bool Required = false;
    bool FixedChar = false;
};

class VCL_EXPORT TFieldDefs {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFieldDef& operator[](int index) const { return FItems.at(index); }
    TFieldDef& operator[](int index) { return FItems.at(index); }
    // The name is kept in upper case.
    TFieldDef& Add(const QString& name, TFieldType type, int size = 0, bool required = false, bool fixedChar = false);
    VCL_NO_EXPORT int IndexOf(const QString& name) const; // without regard to case, -1 when absent
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TFieldDef> FItems;
};

class VCL_EXPORT TField {
public:
    TField(TDataSet* dataSet, const TFieldSpec& spec);

    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    int Index() const;
    TDataSet* DataSet() const { return FDataSet; }
    // Created in code (kept across open and close) rather than from the result.
    bool IsPersistent() const { return FPersistent; }

    bool Required = false;
    bool Visible = true;
    bool ReadOnly = false;
    bool FixedChar = false;

    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& label) { FDisplayLabel = label; }
    // Characters a grid column or an export column gives the field; from size and type by default.
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { FDisplayWidth = width; }
    // How a grid writes a number of this field for the user (see FormatFloat); empty: as its
    // text. Display only: values, conditions, sorting and exported files keep the number.
    QString DisplayFormat;

    // Values of the current row. A null reads as 0, the empty text or 0.0.
    // EConvertError when the stored value does not convert to the asked type.
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    VCL_NO_EXPORT bool AsBoolean() const;
    // A QVariant of the field's type (int, qlonglong, double, QString, QDateTime, bool); null when null.
    QVariant AsVariant() const;
    // Text for the user: dates in the short date format, with the time when there is one.
    QString DisplayText() const;

    // Only while the dataset is in insert or edit state. A text longer than Size is cut to Size
    // characters; the empty text is a null, as the class library does.
    void SetAsString(const QString& value);
    void SetAsInteger(int value) { SetAsLargeInt(value); }
    void SetAsLargeInt(int64_t value);
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetAsVariant(const QVariant& value);
    void Clear();
    // The value `source` holds at its physical row `row`, through the setter of this field's type.
    VCL_NO_EXPORT void SetFromField(const TField& source, std::size_t row);

    // The field's rules, one home for the setters, Post and the bulk append of client datasets.
    // Bytes of a UTF-8 text the field keeps: Size characters of a string field, all otherwise.
    std::size_t CutLength(std::string_view utf8) const;
    // EDatabaseError when the value is outside the field's integer type (Boolean takes any).
    VCL_NO_EXPORT void CheckRange(int64_t value) const;
    VCL_NO_EXPORT bool InRange(int64_t value) const;
    // EDatabaseError when the field is required and the value null.
    VCL_NO_EXPORT void CheckRequired(bool isNull) const;

    // Raw access for grids and writers that loop rows without QString conversions. Rows are
    // 0-based physical rows of Column(); posted edits are included, the pending edit buffer is not.
    const TColumnData* Column() const { return FColumn; }
    // The current row (RecNo - 1); RecordCount() while appending.
    std::size_t RowIndex() const;
    bool IsNullAt(std::size_t row) const;
    int64_t IntAt(std::size_t row) const;    // integer and boolean types
    double FloatAt(std::size_t row) const;   // float and date-time types (TDateTime)
    // UTF-8 text, cut to Size characters and without the padding of fixed fields. The view points
    // into the column, the overlay, or scratch when the column holds no text.
    std::string_view Utf8At(std::size_t row, std::string& scratch) const;
    QString AsStringAt(std::size_t row) const;
    // Whether the text at `row` is longer than Size characters, so that reading it cuts it.
    VCL_NO_EXPORT bool IsCutAt(std::size_t row) const;

private:
    friend class TDataSet;
    enum class TKind : uint8_t { Int, Float, Text };
    // One cell as read, whatever its storage.
    struct TCellRef {
        bool Null = true;
        TKind Kind = TKind::Int;
        int64_t I = 0;
        double F = 0;
        std::string_view S;
    };
    // The pending value of the row being edited or appended, in the field's own kind.
    struct TBuffer {
        bool Assigned = false;
        bool Null = true;
        int64_t I = 0;
        double F = 0;
        std::string S;
    };

    VCL_NO_EXPORT static TKind KindOf(TFieldType type);
    TKind Kind() const { return KindOf(FDataType); }
    VCL_NO_EXPORT TCellRef CellAt(std::size_t row) const;
    // The text of a text cell as stored or posted, before ShapeText; the row holds one.
    VCL_NO_EXPORT std::string_view StoredTextAt(std::size_t row) const;
    VCL_NO_EXPORT TCellRef Current() const;
    std::string_view ShapeText(std::string_view text) const;
    VCL_NO_EXPORT int64_t ToLargeInt(const TCellRef& cell) const;
    VCL_NO_EXPORT double ToFloat(const TCellRef& cell) const;
    VCL_NO_EXPORT QString ToString(const TCellRef& cell) const;
    VCL_NO_EXPORT TBuffer& BeginWrite();
    void WriteText(std::string_view utf8);
    [[noreturn]] VCL_NO_EXPORT void ConvertFailed(const QString& value, const QString& typeName) const;

    TDataSet* FDataSet;
    QString FFieldName;
    TFieldType FDataType;
    int FSize;
    QString FDisplayLabel;
    int FDisplayWidth = 0;
    bool FPersistent = false;
    // Binding to the open packet.
    const TColumnData* FColumn = nullptr;
    int FColumnIndex = -1;
    TKind FColumnKind = TKind::Int;
    TBuffer FBuffer;
};

// Fields of a dataset by position.
class VCL_EXPORT TFields {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TField* operator[](int index) const { return FItems.at(index).get(); }
    TField* Fields(int index) const { return FItems.at(index).get(); }
    VCL_NO_EXPORT int IndexOf(const TField* field) const;
    TField* FindField(const QString& name) const; // without regard to case; nullptr when absent

    class iterator {
    public:
        explicit iterator(std::vector<std::unique_ptr<TField>>::const_iterator it) : FIt(it) {}
        TField* operator*() const { return FIt->get(); }
        iterator& operator++() { ++FIt; return *this; }
        bool operator!=(const iterator& other) const { return FIt != other.FIt; }
        bool operator==(const iterator& other) const { return FIt == other.FIt; }

    private:
        std::vector<std::unique_ptr<TField>>::const_iterator FIt;
    };
    iterator begin() const { return iterator(FItems.begin()); }
    iterator end() const { return iterator(FItems.end()); }

private:
    friend class TDataSet;
    std::vector<std::unique_ptr<TField>> FItems;
};
