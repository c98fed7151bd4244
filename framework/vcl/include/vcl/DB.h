#pragma once
// Datasets: fields, field definitions, the cursor over a data packet, and the data source that
// tells data-aware controls what changed.
//
// Storage stays the packet's columns: opening binds fields to columns without converting a cell;
// a value becomes a QString only when somebody reads it as text. Appended rows go to the columns;
// edited texts of existing rows live in a sparse overlay, since the string arena cannot grow in
// the middle.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/Exceptions.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDataSet;
class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Flags of a field created in code.
enum TFieldFlag : unsigned {
    ffRequired = 1,
    ffHidden = 2,    // Visible = false: kept out of grids and exports
    ffReadOnly = 4,
    ffFixedChar = 8, // CHAR(n): the blanks that pad the value are not part of it
};
using TFieldFlags = unsigned;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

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

// A typed text read as a value of a field type, the one reading of the class library: integers
// and Boolean (true, t, 1, s, si, sí, y, yes / false, f, 0, n, no) give Int, Float and the
// date-time types give Float (a TDateTime, from ISO text or the short date format, or `dateFormat`
// when given), strings the text as it is.
struct VCL_EXPORT TTextValue {
    enum class TStatus : uint8_t { Ok, Invalid, OutOfRange };
    // OutOfRange: an integer beyond 64 bits (for Boolean, any other than 0 and 1), a number
    // beyond a double.
    TStatus Status = TStatus::Invalid;
    int64_t Int = 0;
    double Float = 0;
    QString Text;
    QString TypeName; // the kind of value the type wants, for messages: "entero", "lógico", ...
    bool Ok() const { return Status == TStatus::Ok; }
    // The conversion error in the field's words: "El valor 'x' del campo 'L' no es un valor entero válido".
    QString Error(const QString& text, const QString& fieldLabel) const;
};
VCL_EXPORT TTextValue ReadTextAs(TFieldType type, const QString& text, const QString& dateFormat = {});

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
    void SetFromField(const TField& source, std::size_t row);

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
    VCL_NO_EXPORT TCellRef Current() const;
    std::string_view ShapeText(std::string_view text) const;
    VCL_NO_EXPORT int64_t ToLargeInt(const TCellRef& cell) const;
    VCL_NO_EXPORT double ToFloat(const TCellRef& cell) const;
    VCL_NO_EXPORT QString ToString(const TCellRef& cell) const;
    VCL_NO_EXPORT TBuffer& BeginWrite();
    void WriteText(std::string_view utf8);
    [[noreturn]] void ConvertFailed(const QString& value, const QString& typeName) const;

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

// What a dataset tells its data sources.
enum class TDataEvent { deOpen, deClose, deDataSetChange, deRecordChange, deScroll };

class VCL_EXPORT TDataSet : public QObject {
    Q_OBJECT
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

    explicit TDataSet(QObject* owner = nullptr, const QString& name = {});
    ~TDataSet() override;

    // Events are called directly: an exception from one ends the operation and reaches the caller.
    TDataSetNotifyEvent BeforeOpen;  // raising here aborts the open
    TDataSetNotifyEvent AfterOpen;
    TDataSetNotifyEvent BeforeClose;
    TDataSetNotifyEvent AfterClose;
    TDataSetNotifyEvent BeforePost;
    TDataSetNotifyEvent AfterPost;
    TDataSetNotifyEvent AfterScroll;

    TFieldDefs FieldDefs;
    // Without persistent fields, an open builds its fields from FieldDefs when every definition is
    // in the result, and keeps the definitions; otherwise FieldDefs follow each result's columns.
    bool StoreDefs = false;

    bool Active() const { return FState != TDataSetState::dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    void Open();
    // A closed dataset stays closed without firing anything.
    void Close();
    TDataSetState State() const { return FState; }

    // Persistent fields, only while inactive. EDatabaseError on a duplicate name.
    TField* AddField(const TFieldSpec& spec);
    void ClearFields();

    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const QString& name) const { return FFields.FindField(name); }
    // EDatabaseError "Campo 'X' no encontrado" when absent.
    TField* FieldByName(const QString& name) const;

    // Posted rows.
    int RecordCount() const;
    // 1-based; 0 when empty; RecordCount() + 1 while appending.
    int RecNo() const;
    void SetRecNo(int value);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const { return RecordCount() == 0 && FState != TDataSetState::dsInsert; }
    void First();
    void Last();
    void Next();
    void Prior();
    // Rows actually moved (negative backwards).
    int MoveBy(int distance);

    // The first row in dataset order whose fields (names separated by ';', values a QVariantList
    // when there are several) match; it becomes current. Text matches from its start with
    // loPartialKey; other types match when equal after converting the value to the field's type.
    // Without a match the current row stays. Any pending edit is posted first.
    bool Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options = 0);

    void Append();
    void Insert() { Append(); } // rows are kept in arrival order; a new row goes to the end
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyDataSet();
    // Checks a pending edit and posts it; used before moving.
    void CheckBrowseMode();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // The open packet, shared; nullptr when inactive.
    TDataPacketPtr Packet() const { return FPacket; }
    // The packet of a browsing dataset whose rows nobody else holds and nobody edited, for a
    // caller that takes its columns whole before closing it; nullptr otherwise.
    VCL_NO_EXPORT TDataPacket* UnsharedPacket();

protected:
    // The packet to change in place, a copy of our own when it is shared.
    VCL_NO_EXPORT TDataPacket& MutablePacket();
    // After rows went straight into the packet: the last one becomes current, controls hear of it.
    VCL_NO_EXPORT void RowsAppended();
    // Produces the packet to open. Called after BeforeOpen.
    virtual TDataPacketPtr InternalOpen() = 0;
    // After the packet has been released.
    virtual void InternalClose() {}
    VCL_NO_EXPORT void CheckActive() const;
    VCL_NO_EXPORT void CheckInactive() const;
    QString DisplayName() const;
    VCL_NO_EXPORT void DataEvent(TDataEvent event, TField* field = nullptr);
    // Set by a dataset that built its packet from FieldDefs, so the next open keeps them.
    bool FUseDefsOnce = false;

private:
    friend class TField;
    friend class TDataSource;

    VCL_NO_EXPORT void BindFields();
    VCL_NO_EXPORT void UnbindFields();
    VCL_NO_EXPORT void SetCurrent(int row);
    VCL_NO_EXPORT void ResetBuffers();
    VCL_NO_EXPORT void RebindColumns();
    bool MatchRow(std::size_t row, const std::vector<TField*>& fields, const std::vector<QVariant>& keys,
                  const std::vector<std::string>& utf8Keys, TLocateOptions options) const;
    // A pending value converted to the storage of its column, before anything is written.
    struct TStaged {
        bool Use = false;
        bool Null = true;
        int64_t I = 0;
        double F = 0;
        std::string_view S;
        std::string Text;
    };
    VCL_NO_EXPORT void StageRow();
    bool InEditState() const { return FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert; }
    VCL_NO_EXPORT void FieldChanged(TField* field);

    TDataSetState FState = TDataSetState::dsInactive;
    TDataPacketPtr FPacket;
    TFields FFields;
    std::vector<int> FColumnField; // packet column -> field index, -1 when no field reads it
    // Texts of existing rows edited after they were loaded, by packet column and row.
    std::vector<std::unordered_map<std::size_t, std::string>> FOverlay;
    int FRow = -1;                 // 0-based current row, -1 when empty
    int FRowBeforeInsert = -1;
    bool FBof = true;
    bool FEof = true;
    int FDisableCount = 0;
    std::vector<TDataSource*> FDataSources;
    std::vector<TStaged> FStaged;
};

// Links a dataset with the data-aware controls that show it.
class VCL_EXPORT TDataSource : public QObject {
    Q_OBJECT
public:
    using TDataChangeEvent = std::function<void(QObject* Sender, TField* Field)>;

    explicit TDataSource(QObject* owner = nullptr, const QString& name = {});
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TDataSetState State() const { return FDataSet ? FDataSet->State() : TDataSetState::dsInactive; }

    // Fired through Dispatch when the dataset opens, closes, its data change or its current row
    // moves; Field is the field whose value changed, nullptr for anything else.
    TDataChangeEvent OnDataChange;

signals:
    void activeChanged(bool active);
    // Rows were added, removed or replaced.
    void dataChanged();
    // A value of the current row changed (field is nullptr when several did).
    void recordChanged(TField* field);
    // The current row moved; row is 0-based, -1 when empty.
    void currentChanged(int row);
    // Fields or the whole content changed: a model resets.
    void layoutChanged();

private:
    friend class TDataSet;
    VCL_NO_EXPORT void Notify(TDataEvent event, TField* field);

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    bool FLastActive = false;
};
