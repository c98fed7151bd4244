/*
 * Implements a dataset over a packet of columns: opening, moving, editing and searching. Open
 * takes a packet from InternalOpen and BindFields ties each field to its column. Edits gather in
 * the fields' buffers until Post converts them through StageRow and writes them; replaced texts go
 * to FOverlay, keyed by row, instead of the packet. Moves, Append and Locate go through
 * CheckBrowseMode, which posts a pending edit first. DataEvent passes changes on to the linked
 * sources unless controls are disabled.
 */
#include "vcl/DataSets.h"
#include "DBCommon.h"
#include "vcl/DataSources.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vcl::db;

// ---------------------------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject* owner, const QString& name) : QObject(owner)
{
    setObjectName(name);
}

TDataSet::~TDataSet()
{
    // No events from a destructor: the handlers may belong to objects already gone.
    const auto sources = FDataSources;
    FDataSources.clear();
    FState = TDataSetState::dsInactive;
    for (TDataSource* source : sources) {
        // The link is cut before the signals go out, so a handler that asks the source for its
        // dataset does not reach one being destroyed.
        source->FDataSet = nullptr;
        // Only a source that last reported itself active has a change to report.
        if (source->FLastActive) {
            source->FLastActive = false;
            emit source->activeChanged(false);
            emit source->layoutChanged();
        }
    }
}

QString TDataSet::DisplayName() const
{
    return objectName().isEmpty() ? QStringLiteral("conjunto de datos") : objectName();
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(Prefix(this) + QStringLiteral("No se puede realizar esta operación con el conjunto de datos cerrado"));
}

void TDataSet::CheckInactive() const
{
    if (Active())
        throw EDatabaseError(Prefix(this) + QStringLiteral("No se puede realizar esta operación con el conjunto de datos abierto"));
}

// Fields added here are persistent: they survive Close, and once there is one, BindFields creates
// no fields itself but requires every existing field to be in the result.
TField* TDataSet::AddField(const TFieldSpec& spec)
{
    CheckInactive();
    if (Trim(spec.Name).isEmpty())
        throw EDatabaseError(Prefix(this) + QStringLiteral("Un campo necesita un nombre"));
    if (FindField(Trim(spec.Name)))
        throw EDatabaseError(Prefix(this) + QStringLiteral("El campo '%1' ya existe").arg(Trim(spec.Name).toUpper()));
    auto field = std::make_unique<TField>(this, spec);
    field->FPersistent = true;
    FFields.FItems.push_back(std::move(field));
    return FFields.FItems.back().get();
}

void TDataSet::ClearFields()
{
    CheckInactive();
    FFields.FItems.clear();
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* field = FindField(name);
    if (!field)
        throw EDatabaseError(Prefix(this) + QStringLiteral("Campo '%1' no encontrado").arg(name));
    return field;
}

// Does nothing when already open. The state stays inactive until the fields are bound, so an
// exception from BeforeOpen, InternalOpen or BindFields leaves the dataset closed.
void TDataSet::Open()
{
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(this);
    TDataPacketPtr packet = InternalOpen();
    if (!packet)
        throw EDatabaseError(Prefix(this) + QStringLiteral("No se recibieron datos para abrir el conjunto de datos"));
    FPacket = std::move(packet);
    try {
        BindFields();
    } catch (...) {
        // Removes the fields a failed BindFields had already created, so that the next Open does
        // not take them for persistent ones.
        UnbindFields();
        FPacket.reset();
        FUseDefsOnce = false;
        throw;
    }
    FUseDefsOnce = false;
    FState = TDataSetState::dsBrowse;
    // Row numbers are zero-based inside, with -1 for no row. An empty dataset is at its beginning
    // and its end at once.
    FRow = RecordCount() > 0 ? 0 : -1;
    FBof = true;
    FEof = RecordCount() == 0;
    DataEvent(TDataEvent::deOpen);
    if (AfterOpen)
        AfterOpen(this);
}

// Settles the fields in one of three ways, then links them to columns: existing fields are matched
// by name, usable FieldDefs produce fields of their own types, and otherwise each column yields a
// field. It throws when an existing field has no column, and Open then undoes the partial work.
void TDataSet::BindFields()
{
    const auto& columns = FPacket->Columns;
    FOverlay.assign(columns.size(), {});
    FColumnField.assign(columns.size(), -1);
    FStaged.resize(columns.size());

    std::vector<int> columnOf; // by field, when the position is known already
    if (FFields.Count() == 0) {
        // The definitions count only if every one of them names a column; a single unknown name
        // makes all fields come from the columns instead.
        bool defsMatch = (StoreDefs || FUseDefsOnce) && FieldDefs.Count() > 0;
        for (const TFieldDef& def : FieldDefs)
            defsMatch = defsMatch && FPacket->IndexOf(def.Name) >= 0;
        if (defsMatch) {
            for (const TFieldDef& def : FieldDefs) {
                const TFieldFlags flags = (def.Required ? TFieldFlags(ffRequired) : 0u) | (def.FixedChar ? TFieldFlags(ffFixedChar) : 0u);
                FFields.FItems.push_back(std::make_unique<TField>(this, TFieldSpec{def.Name, def.DataType, def.Size, {}, flags}));
                columnOf.push_back(FPacket->IndexOf(def.Name));
            }
        } else {
            // Without StoreDefs the definitions are rebuilt to mirror the columns; with it they
            // stay as they are, even though they were not used here.
            if (!StoreDefs)
                FieldDefs.Clear();
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const TColumnData& column = columns[c];
                const TFieldType type = column.DataType == TFieldType::ftUnknown ? TFieldType::ftString : column.DataType;
                if (!StoreDefs)
                    FieldDefs.Add(column.Name, type, column.Size);
                FFields.FItems.push_back(std::make_unique<TField>(this, TFieldSpec{column.Name, type, column.Size, {}, 0}));
                columnOf.push_back(int(c));
            }
        }
    } else {
        // All missing names are gathered first, so one message lists them together.
        QStringList missing;
        for (const auto& field : FFields.FItems) {
            const int c = FPacket->IndexOf(field->FieldName());
            if (c < 0)
                missing << field->FieldName();
            columnOf.push_back(c);
        }
        if (!missing.isEmpty())
            throw EDatabaseError(Prefix(this)
                                 + (missing.size() == 1
                                        ? QStringLiteral("El campo '%1' no está en el resultado de la consulta").arg(missing.front())
                                        : QStringLiteral("Los campos '%1' no están en el resultado de la consulta").arg(missing.join(QStringLiteral("', '")))));
    }
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* field = FFields.FItems[i].get();
        const int c = columnOf[i];
        field->FColumnIndex = c;
        // Points into the packet's column vector, so it must be renewed whenever FPacket is
        // replaced; RebindColumns does that from FColumnIndex.
        field->FColumn = &columns[c];
        field->FColumnKind = TField::KindOf(columns[c].DataType);
        field->FBuffer = TField::TBuffer{};
        // The reverse map lets StageRow go from a column to its field; -1 marks a column without
        // one.
        FColumnField[c] = i;
    }
}

// Deletes the fields BindFields created and detaches the persistent ones, leaving them ready for
// the next Open.
void TDataSet::UnbindFields()
{
    auto& items = FFields.FItems;
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& f) { return !f->FPersistent; }), items.end());
    for (const auto& field : items) {
        field->FColumn = nullptr;
        field->FColumnIndex = -1;
        field->FBuffer = TField::TBuffer{};
    }
    FColumnField.clear();
    FOverlay.clear();
    FStaged.clear();
}

// A pending edit is dropped, not posted. BeforeClose runs while the dataset is still open and is
// the last chance to post it.
void TDataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(this);
    FState = TDataSetState::dsInactive;
    FRow = -1;
    FBof = FEof = true;
    // Controls hear of the close while the fields still exist, then the dynamic fields go.
    DataEvent(TDataEvent::deClose);
    UnbindFields();
    // The packet goes only after UnbindFields, since the fields hold pointers to its columns.
    FPacket.reset();
    InternalClose();
    if (AfterClose)
        AfterClose(this);
}

int TDataSet::RecordCount() const
{
    return FPacket ? int(FPacket->RowCount()) : 0;
}

// One-based for callers: 0 means no row, and a row being inserted counts as one past the last.
int TDataSet::RecNo() const
{
    if (FState == TDataSetState::dsInsert)
        return RecordCount() + 1;
    return FRow < 0 ? 0 : FRow + 1;
}

// Sends nothing when the row stays the same. Callers set FBof and FEof beforehand, because
// handlers run inside this call and may read them.
void TDataSet::SetCurrent(int row)
{
    if (row == FRow)
        return;
    FRow = row;
    DataEvent(TDataEvent::deScroll);
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    const int count = RecordCount();
    if (count == 0)
        return;
    // Both flags are cleared even when the target is the first or last row; only moves that reach
    // for an end set them. Out-of-range numbers are clamped: with 5 records, 9 gives row 4 and 0
    // gives row 0.
    FBof = FEof = false;
    SetCurrent(std::clamp(value, 1, count) - 1);
}

void TDataSet::First()
{
    CheckBrowseMode();
    const int count = RecordCount();
    FBof = true;
    FEof = count == 0;
    if (count > 0)
        SetCurrent(0);
}

void TDataSet::Last()
{
    CheckBrowseMode();
    const int count = RecordCount();
    FEof = true;
    FBof = count == 0;
    if (count > 0)
        SetCurrent(count - 1);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Returns the distance really moved. From row 7 of 10, a distance of 5 gives target 12, which is
// cut to row 9 with FEof set, and the result is 2. Next on the last row returns 0 but sets FEof,
// which is what ends a loop that runs until the end.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    const int count = RecordCount();
    if (count == 0 || distance == 0 || (distance > 0 && FEof) || (distance < 0 && FBof))
        return 0;
    FBof = FEof = false;
    // Added in 64 bits so that a very large distance cannot overflow before it is clamped.
    int64_t target = int64_t(FRow) + distance;
    if (target >= count) {
        target = count - 1;
        FEof = true;
    } else if (target < 0) {
        target = 0;
        FBof = true;
    }
    // Taken before SetCurrent, which changes FRow and runs handlers that may move again.
    const int moved = int(target) - FRow;
    SetCurrent(int(target));
    return moved;
}

// Posts a pending edit. If Post throws, the exception leaves the calling method too, so the
// dataset does not move away from an unsaved row.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (InEditState())
        Post();
}

void TDataSet::ResetBuffers()
{
    for (const auto& field : FFields.FItems) {
        field->FBuffer.Assigned = false;
        field->FBuffer.Null = true;
        // Clearing, unlike assigning a new TBuffer, normally keeps the string's capacity for the
        // next edit.
        field->FBuffer.S.clear();
    }
}

// The packet gets no row yet: the new values exist only in the field buffers until Post. FRow
// stays where it was and is remembered for Cancel.
void TDataSet::Append()
{
    CheckBrowseMode();
    FRowBeforeInsert = FRow;
    ResetBuffers();
    FState = TDataSetState::dsInsert;
    FBof = false;
    FEof = true;
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Edit()
{
    CheckActive();
    if (InEditState())
        return;
    // With no row to edit, editing means adding the first one.
    if (RecordCount() == 0) {
        Append();
        return;
    }
    ResetBuffers();
    FState = TDataSetState::dsEdit;
}

void TDataSet::FieldChanged(TField* field)
{
    DataEvent(TDataEvent::deRecordChange, field);
}

// Gives the packet for direct writing, or null when that would be unsound: someone else shares it,
// an edit is pending, or overlay texts exist that the packet itself does not contain.
TDataPacket* TDataSet::UnsharedPacket()
{
    if (!FPacket || FPacket.use_count() != 1 || InEditState())
        return nullptr;
    for (const auto& overlay : FOverlay)
        if (!overlay.empty())
            return nullptr;
    return FPacket.get();
}

// May replace FPacket, so references to its columns taken before the call can refer to the old
// packet.
TDataPacket& TDataSet::MutablePacket()
{
    // The packet may be shared with whoever produced it; changes go to a copy of our own.
    if (FPacket.use_count() > 1) {
        FPacket = std::make_shared<TDataPacket>(*FPacket);
        RebindColumns();
    }
    return *FPacket;
}

// Called once rows are in the packet; makes the last one current. FEof is set only when there is
// still no row.
void TDataSet::RowsAppended()
{
    FRow = RecordCount() - 1;
    FBof = false;
    FEof = FRow < 0;
    DataEvent(TDataEvent::deDataSetChange);
}

// Column indexes remain valid because replacement packets keep the same columns in the same order.
void TDataSet::RebindColumns()
{
    for (const auto& field : FFields.FItems)
        if (field->FColumnIndex >= 0)
            field->FColumn = &FPacket->Columns[field->FColumnIndex];
}

// Converts the buffered values to what each column stores and leaves them in FStaged, without
// touching the packet. Use tells Post whether to write the column: an edit skips unassigned
// fields, whereas an insert writes every column.
void TDataSet::StageRow()
{
    const auto& columns = FPacket->Columns;
    const bool inserting = FState == TDataSetState::dsInsert;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        TStaged& st = FStaged[c];
        st.Use = false;
        st.Null = true;
        const int fi = FColumnField[c];
        const TField* field = fi >= 0 ? FFields.FItems[fi].get() : nullptr;
        if (!field || !field->FBuffer.Assigned) {
            st.Use = inserting; // a new row gets a null where nothing was set
            continue;
        }
        st.Use = true;
        const TField::TBuffer& b = field->FBuffer;
        if (b.Null)
            continue;
        st.Null = false;
        const TField::TKind from = field->Kind();
        // The column's kind chooses the target and the field's own kind the source, as the two may
        // differ: a text field holding "12" over an integer column is staged as the number 12.
        switch (field->FColumnKind) {
        case TField::TKind::Int:
            if (from == TField::TKind::Int) {
                st.I = b.I;
            } else if (from == TField::TKind::Float) {
                // Checked first because llround has no defined result outside the 64-bit range.
                // Within it, halves round away from zero, so 2.5 becomes 3.
                if (!FitsInt64(b.F))
                    field->ConvertFailed(FloatText(b.F), QStringLiteral("entero"));
                st.I = std::llround(b.F);
            } else {
                const QString text = QString::fromUtf8(b.S.data(), qsizetype(b.S.size()));
                const TTextValue read = ReadTextAs(TFieldType::ftLargeint, text);
                if (!read.Ok())
                    field->ConvertFailed(text, read.TypeName);
                st.I = read.Int;
            }
            break;
        case TField::TKind::Float:
            if (from == TField::TKind::Int) {
                st.F = double(b.I);
            } else if (from == TField::TKind::Float) {
                st.F = b.F;
            } else {
                // Read as the column's type (a real or a date); the failure names a number.
                const QString text = QString::fromUtf8(b.S.data(), qsizetype(b.S.size()));
                const TTextValue read = ReadTextAs(columns[c].DataType, text);
                if (!read.Ok())
                    field->ConvertFailed(text, QStringLiteral("numérico"));
                st.F = read.Float;
            }
            break;
        case TField::TKind::Text:
            if (from == TField::TKind::Text) {
                st.S = b.S;
            } else {
                TField::TCellRef cell;
                cell.Null = false;
                cell.Kind = from;
                cell.I = b.I;
                cell.F = b.F;
                // Dates are written to a text column in ISO form; other values use the field's own
                // text.
                AssignUtf8(st.Text, IsDateTimeType(field->DataType()) ? DateTimeToIsoText(b.F) : field->ToString(cell));
                st.S = st.Text;
            }
            break;
        }
    }
}

// Works in a fixed order: BeforePost, required fields, conversion, writing, then events. An
// exception in the first three leaves the dataset in its edit state with the buffers intact, so
// the user can correct the value and post again.
void TDataSet::Post()
{
    CheckActive();
    if (!InEditState())
        throw EDatabaseError(Prefix(this) + QStringLiteral("El conjunto de datos no está en modo de edición o inserción"));
    // Runs before the checks, so the handler can still fill in required fields.
    if (BeforePost)
        BeforePost(this);
    const bool inserting = FState == TDataSetState::dsInsert;
    // For a field not assigned in this edit, the stored value decides; in a new row, unassigned
    // counts as null.
    for (const auto& field : FFields.FItems)
        if (field->Required)
            field->CheckRequired(field->FBuffer.Assigned ? field->FBuffer.Null : (inserting || field->IsNullAt(std::size_t(FRow))));
    // Every conversion happens before the first write, so a failure leaves the row as it was.
    StageRow();
    TDataPacket& packet = MutablePacket();
    const std::size_t row = inserting ? packet.RowCount() : std::size_t(FRow);
    for (std::size_t c = 0; c < packet.Columns.size(); ++c) {
        const TStaged& st = FStaged[c];
        if (!st.Use)
            continue;
        TColumnData& column = packet.Columns[c];
        const TField::TKind kind = TField::KindOf(column.DataType);
        // An insert stages every column, so each one grows by exactly one value and all keep the
        // same row count.
        if (inserting) {
            if (st.Null)
                column.AppendNull();
            else if (kind == TField::TKind::Int)
                column.AppendInt(st.I);
            else if (kind == TField::TKind::Float)
                column.AppendFloat(st.F);
            else
                column.AppendString(st.S);
            continue;
        }
        column.SetNullAt(row, st.Null);
        // SetNullAt has already zeroed a null number. A null text goes on, because an older
        // overlay text for the row must be erased below.
        if (st.Null && kind != TField::TKind::Text)
            continue;
        // Numbers are overwritten in place. A changed text goes to the overlay, since the entry in
        // the column may be shared with other rows.
        if (kind == TField::TKind::Int)
            column.SetIntAt(row, st.I);
        else if (kind == TField::TKind::Float)
            column.SetFloatAt(row, st.F);
        else if (st.Null)
            FOverlay[c].erase(row);
        else
            FOverlay[c][row] = std::string(st.S);
    }
    ResetBuffers();
    // The edit is over before any notification goes out, so a handler that moves the dataset does
    // not start a second Post.
    FState = TDataSetState::dsBrowse;
    if (inserting) {
        FRow = int(row);
        FBof = false;
        FEof = false;
    }
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterPost)
        AfterPost(this);
}

// Dropping the buffers is enough to undo an edit, because nothing is written before Post. After a
// cancelled insert the earlier row becomes current again, or the last one if that row no longer
// exists.
void TDataSet::Cancel()
{
    if (!InEditState())
        return;
    const bool inserting = FState == TDataSetState::dsInsert;
    ResetBuffers();
    FState = TDataSetState::dsBrowse;
    if (inserting) {
        FRow = FRowBeforeInsert < RecordCount() ? FRowBeforeInsert : RecordCount() - 1;
        FBof = FRow <= 0;
        FEof = RecordCount() == 0;
    }
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Delete()
{
    CheckActive();
    // A row being inserted is not in the packet yet, so cancelling it is the whole deletion.
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    // Discards a pending edit instead of posting values to a row that is about to go.
    Cancel();
    if (RecordCount() == 0)
        throw EDatabaseError(Prefix(this) + QStringLiteral("No se puede borrar: el conjunto de datos está vacío"));
    TDataPacket& packet = MutablePacket();
    const std::size_t row = std::size_t(FRow);
    for (TColumnData& column : packet.Columns)
        column.EraseRow(row);
    for (auto& overlay : FOverlay) {
        if (overlay.empty())
            continue;
        // Overlay texts are keyed by row, so those after the deleted row move down by one.
        // Deleting row 3 leaves key 2 alone, drops key 3 and turns key 5 into 4.
        std::unordered_map<std::size_t, std::string> shifted;
        for (auto& [r, text] : overlay)
            if (r != row)
                shifted.emplace(r > row ? r - 1 : r, std::move(text));
        overlay = std::move(shifted);
    }
    const int count = RecordCount();
    // The following row slides into the same position. Only when the last row is deleted does the
    // current one step back: with 5 rows and FRow 4, FRow becomes 3. Deleting the sole row gives
    // -1.
    if (FRow >= count)
        FRow = count - 1;
    FEof = count == 0 || FEof;
    FBof = count == 0 || FBof;
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::EmptyDataSet()
{
    CheckActive();
    Cancel();
    // A shared packet is replaced by empty columns of the same layout, which leaves the other
    // holder's rows alone and avoids copying rows just to discard them.
    if (FPacket.use_count() > 1) {
        auto fresh = std::make_shared<TDataPacket>();
        for (const TColumnData& column : FPacket->Columns)
            fresh->Columns.push_back(column.EmptyCopy());
        FPacket = std::move(fresh);
        RebindColumns();
    } else {
        for (TColumnData& column : FPacket->Columns)
            column.Clear();
    }
    for (auto& overlay : FOverlay)
        overlay.clear();
    FRow = -1;
    FBof = FEof = true;
    DataEvent(TDataEvent::deDataSetChange);
}

namespace {
struct TLocateKey {
    TField* Field = nullptr;
    bool Null = false;
    bool Text = false;
    bool Ascii = false;
    int64_t I = 0;
    double F = 0;
    std::string Utf8;
    QString String;
};

// Folds only the letters A to Z and compares other bytes as they are. The caller guarantees n
// readable bytes on both sides.
bool AsciiEqualFold(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

// Makes the first row that matches all keys current, always searching from row 0. When nothing
// matches, the row and both flags stay as they were, though a pending edit has been posted by
// then.
bool TDataSet::Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options)
{
    CheckBrowseMode();
    QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& name : names)
        name = Trim(name);
    if (names.isEmpty())
        throw EDatabaseError(Prefix(this) + QStringLiteral("Falta el nombre del campo de búsqueda"));
    QVariantList list;
    // A single name takes the value as it is; several names need a list with one value each, in
    // the same order.
    if (names.size() == 1) {
        list << values;
    } else {
        list = values.toList();
        if (list.size() != names.size())
            throw EDatabaseError(Prefix(this) + QStringLiteral("La búsqueda tiene %1 campos y %2 valores").arg(names.size()).arg(list.size()));
    }

    const bool caseless = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    std::vector<TLocateKey> keys(names.size());
    for (int k = 0; k < names.size(); ++k) {
        TLocateKey& key = keys[k];
        key.Field = FieldByName(names[k]);
        const QVariant& value = list[k];
        // A null value finds rows where the field is null and needs no conversion.
        key.Null = value.isNull();
        if (key.Null)
            continue;
        switch (TField::KindOf(key.Field->DataType())) {
        case TField::TKind::Text: {
            key.Text = true;
            key.String = value.toString();
            AssignUtf8(key.Utf8, key.String);
            key.Ascii = std::all_of(key.Utf8.begin(), key.Utf8.end(), [](char c) { return uint8_t(c) < 0x80; });
            break;
        }
        case TField::TKind::Int: {
            bool ok = true;
            if (value.typeId() == QMetaType::QString) {
                const TTextValue read = ReadTextAs(key.Field->DataType(), value.toString());
                ok = read.Ok();
                key.I = read.Int;
            } else if (key.Field->DataType() == TFieldType::ftBoolean) {
                key.I = value.toBool();
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double d = value.toDouble();
                // Only whole numbers in range can equal an integer: 3.0 finds 3, while 3.5 ends
                // the search instead of being rounded to 4.
                ok = FitsInt64(d) && std::floor(d) == d;
                key.I = ok ? int64_t(d) : 0;
            } else {
                key.I = value.toLongLong(&ok);
            }
            if (!ok)
                return false; // no integer equals it
            break;
        }
        case TField::TKind::Float: {
            bool ok = true;
            if (value.typeId() == QMetaType::QDateTime) {
                key.F = FromQDateTime(value.toDateTime());
            } else if (value.typeId() == QMetaType::QDate) {
                // A bare date carries no time, so it equals only values at midnight of that day.
                const QDate d = value.toDate();
                key.F = EncodeDate(d.year(), d.month(), d.day());
            } else if (value.typeId() == QMetaType::QString) {
                const TTextValue read = ReadTextAs(key.Field->DataType(), value.toString());
                ok = read.Ok();
                key.F = read.Float;
            } else {
                key.F = value.toDouble(&ok);
            }
            if (!ok)
                return false;
            break;
        }
        }
    }

    const Qt::CaseSensitivity cs = caseless ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::string scratch;
    const std::size_t count = std::size_t(RecordCount());
    for (std::size_t row = 0; row < count; ++row) {
        bool match = true;
        for (const TLocateKey& key : keys) {
            const TField* field = key.Field;
            if (key.Null) {
                match = field->IsNullAt(row);
            } else if (key.Text) {
                const std::string_view text = field->Utf8At(row, scratch);
                // An ASCII key is compared directly with the UTF-8 bytes, which avoids building a
                // QString for each row; other keys need the decoded text for correct case folding.
                // The length test comes first and keeps the comparison within the text: with
                // loPartialKey, "ab" accepts "abc" but not "a"; without it, only texts of two
                // bytes qualify.
                if (key.Ascii) {
                    const std::size_t n = key.Utf8.size();
                    if (partial ? text.size() < n : text.size() != n)
                        match = false;
                    else
                        match = caseless ? AsciiEqualFold(text.data(), key.Utf8.data(), n)
                                         : std::memcmp(text.data(), key.Utf8.data(), n) == 0;
                } else {
                    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
                    match = partial ? s.startsWith(key.String, cs) : s.compare(key.String, cs) == 0;
                }
            } else if (field->IsNullAt(row)) {
                // Tested before the numbers because a null row stores 0 and would otherwise match
                // a search for 0.
                match = false;
            } else if (TField::KindOf(field->DataType()) == TField::TKind::Int) {
                match = field->IntAt(row) == key.I;
            } else {
                match = field->FloatAt(row) == key.F;
            }
            if (!match)
                break;
        }
        if (match) {
            // A found row counts as neither end, even if it is the first or last.
            FBof = FEof = false;
            SetCurrent(int(row));
            return true;
        }
    }
    return false;
}

// Calls nest: each needs its own EnableControls before events flow again.
void TDataSet::DisableControls()
{
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    // A surplus call is ignored, which keeps the count from going below zero.
    if (FDisableCount == 0)
        return;
    // Events raised meanwhile were dropped, not queued, so one general change event brings the
    // sources up to date.
    if (--FDisableCount == 0)
        DataEvent(TDataEvent::deDataSetChange);
}

// Notifies the linked sources in turn. Each pointer from the copy is looked up in the live list
// before use, so a source unlinked by an earlier handler is skipped and one linked during the loop
// waits for the next event.
void TDataSet::DataEvent(TDataEvent event, TField* field)
{
    if (FDisableCount > 0 || FDataSources.empty())
        return;
    const auto sources = FDataSources; // a handler may unlink a source
    for (TDataSource* source : sources)
        if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
            source->Notify(event, field);
}
