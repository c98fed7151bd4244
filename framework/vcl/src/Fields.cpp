/*
 * Gives typed access to one column of a dataset. Reading goes through CellAt or Current, which
 * yield a cell of one of three kinds, and then ToLargeInt, ToFloat or ToString turn it into the
 * type asked for. Writing goes through BeginWrite into the field's own buffer, and FieldChanged
 * tells the dataset; the column itself is not touched here. The field's type and its column's may
 * differ, so conversions look at both. While the dataset is in edit or insert, an assigned buffer
 * hides the stored row.
 */
#include "vcl/Fields.h"
#include "DBCommon.h"
#include "vcl/DataSets.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace vcl::db;

// ---------------------------------------------------------------------------------------------
// TFieldDefs

TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required, bool fixedChar)
{
    FItems.push_back(TFieldDef{Trim(name).toUpper(), type, size, required, fixedChar});
    return FItems.back();
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet* dataSet, const TFieldSpec& spec)
    : FDataSet(dataSet), FFieldName(Trim(spec.Name).toUpper()), FDataType(spec.DataType),
      FSize(spec.Size), FDisplayLabel(spec.DisplayLabel)
{
    // An Unknown field becomes a String one, because CutLength and ShapeText act on ftString only.
    if (FDataType == TFieldType::ftUnknown)
        FDataType = TFieldType::ftString;
    Required = spec.Flags & ffRequired;
    Visible = !(spec.Flags & ffHidden);
    ReadOnly = spec.Flags & ffReadOnly;
    FixedChar = spec.Flags & ffFixedChar;
}

// Boolean falls under Int and date-times under Float, the same split TColumnData uses for its
// arrays.
TField::TKind TField::KindOf(TFieldType type)
{
    if (IsIntegerType(type))
        return TKind::Int;
    if (type == TFieldType::ftFloat || IsDateTimeType(type))
        return TKind::Float;
    return TKind::Text;
}

int TField::Index() const
{
    return FDataSet->FFields.IndexOf(this);
}

int TField::DisplayWidth() const
{
    if (FDisplayWidth > 0)
        return FDisplayWidth;
    switch (FDataType) {
    case TFieldType::ftSmallint: return 6;
    case TFieldType::ftInteger: return 11;
    case TFieldType::ftLargeint: return 15;
    case TFieldType::ftFloat: return 10;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return 18;
    case TFieldType::ftBoolean: return 5;
    default: return FSize > 0 ? FSize : 20;
    }
}

std::size_t TField::CutLength(std::string_view text) const
{
    // Sizes count characters, not bytes.
    const int chars = FDataType == TFieldType::ftString ? FSize : 0;
    if (chars <= 0 || text.size() <= std::size_t(chars))
        return text.size();
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes, 10xxxxxx, are not counted, so the cut falls between characters.
        // "ñandú" with size 3 returns 4 bytes, "ñan".
        if ((uint8_t(text[i]) & 0xC0) != 0x80 && ++count > chars)
            return i;
    }
    return text.size();
}

namespace {
std::pair<int64_t, int64_t> IntegerRange(TFieldType type)
{
    if (type == TFieldType::ftSmallint)
        return {-32768, 32767};
    if (type == TFieldType::ftInteger)
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
}
} // namespace

bool TField::InRange(int64_t value) const
{
    const auto [low, high] = IntegerRange(FDataType);
    return value >= low && value <= high;
}

void TField::CheckRange(int64_t value) const
{
    if (InRange(value))
        return;
    const auto [low, high] = IntegerRange(FDataType);
    throw EDatabaseError(QStringLiteral("El valor %1 está fuera del rango del campo '%2' (%3 a %4)")
                             .arg(value).arg(DisplayLabel()).arg(low).arg(high));
}

void TField::CheckRequired(bool isNull) const
{
    if (Required && isNull)
        throw EDatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(DisplayLabel()));
}

// Reads the source as this field's type, so the two may differ. Boolean goes through text: "True"
// or "False" from a Boolean source is read back by SetAsString. An empty text arrives as null.
void TField::SetFromField(const TField& source, std::size_t row)
{
    if (source.IsNullAt(row)) {
        Clear();
        return;
    }
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: SetAsLargeInt(source.IntAt(row)); break;
    case TFieldType::ftFloat: SetAsFloat(source.FloatAt(row)); break;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: SetAsDateTime(source.FloatAt(row)); break;
    default: SetAsString(source.AsStringAt(row)); break;
    }
}

// Cuts first and trims after, so blanks left at the end by the cut go too. The result is a view of
// the same bytes.
std::string_view TField::ShapeText(std::string_view text) const
{
    if (FDataType == TFieldType::ftString) {
        text = text.substr(0, CutLength(text));
        if (FixedChar)
            while (!text.empty() && text.back() == ' ')
                text.remove_suffix(1);
    }
    return text;
}

// A missing column and a row past its end read as null rather than fail. The text in the cell is a
// view, good only while the column and overlay stay unchanged.
TField::TCellRef TField::CellAt(std::size_t row) const
{
    TCellRef cell;
    if (!FColumn || row >= FColumn->RowCount() || FColumn->IsNull(row))
        return cell;
    cell.Null = false;
    cell.Kind = FColumnKind;
    switch (FColumnKind) {
    case TKind::Int: cell.I = FColumn->IntAt(row); break;
    case TKind::Float: cell.F = FColumn->FloatAt(row); break;
    case TKind::Text: cell.S = ShapeText(StoredTextAt(row)); break;
    }
    return cell;
}

// An overlay text for the row takes precedence over the column's. The field must have a column,
// which CellAt and IsCutAt test first.
std::string_view TField::StoredTextAt(std::size_t row) const
{
    const auto& overlay = FDataSet->FOverlay[FColumnIndex];
    if (!overlay.empty())
        if (auto it = overlay.find(row); it != overlay.end())
            return it->second;
    return FColumn->StringAt(row);
}

// True when ShapeText drops stored characters beyond the size. Blanks trimmed for FixedChar do not
// count.
bool TField::IsCutAt(std::size_t row) const
{
    if (FDataType != TFieldType::ftString || FSize <= 0 || FColumnKind != TKind::Text || !FColumn || row >= FColumn->RowCount()
        || FColumn->IsNull(row))
        return false;
    const std::string_view text = StoredTextAt(row);
    return CutLength(text) < text.size();
}

// During an insert the index is one past the last record: with 10 records, 10. With no current row
// it is 0.
std::size_t TField::RowIndex() const
{
    if (FDataSet->FState == TDataSetState::dsInsert)
        return std::size_t(FDataSet->RecordCount());
    return FDataSet->FRow < 0 ? 0 : std::size_t(FDataSet->FRow);
}

// Picks the cell in order: the buffer if assigned during an edit or insert, null for an untouched
// field of a new record or without a row, then the stored row. Assigned tells an untouched field
// from one set to null.
TField::TCellRef TField::Current() const
{
    if (FDataSet->InEditState() && FBuffer.Assigned) {
        TCellRef cell;
        cell.Null = FBuffer.Null;
        cell.Kind = Kind();
        cell.I = FBuffer.I;
        cell.F = FBuffer.F;
        cell.S = FBuffer.S;
        return cell;
    }
    if (FDataSet->FState == TDataSetState::dsInsert || FDataSet->FRow < 0)
        return TCellRef{};
    return CellAt(std::size_t(FDataSet->FRow));
}

// Always throws; callers rely on that and go straight on to the conversion.
void TField::ConvertFailed(const QString& value, const QString& typeName) const
{
    TTextValue failed;
    failed.TypeName = typeName;
    throw EConvertError(failed.Error(value, DisplayLabel()));
}

int64_t TField::ToLargeInt(const TCellRef& cell) const
{
    // A null reads as 0, so use IsNull to tell it from a stored zero.
    if (cell.Null)
        return 0;
    switch (cell.Kind) {
    case TKind::Int: return cell.I;
    case TKind::Float:
        // llround has no defined result outside 64 bits, so the test comes first. Halves round
        // away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (!FitsInt64(cell.F))
            ConvertFailed(FloatText(cell.F), QStringLiteral("entero"));
        return std::llround(cell.F);
    case TKind::Text: break;
    }
    // A text column read as a number: a Boolean field reads Boolean words, any other an integer.
    const QString text = QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
    const TTextValue read = ReadTextAs(FDataType == TFieldType::ftBoolean ? TFieldType::ftBoolean : TFieldType::ftLargeint, text);
    if (!read.Ok())
        throw EConvertError(read.Error(text, DisplayLabel()));
    return read.Int;
}

double TField::ToFloat(const TCellRef& cell) const
{
    if (cell.Null)
        return 0;
    switch (cell.Kind) {
    case TKind::Int: return double(cell.I);
    case TKind::Float: return cell.F;
    case TKind::Text: break;
    }
    // A date-time field reads a date, any other a real.
    const QString text = QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
    const TTextValue read = ReadTextAs(IsDateTimeType(FDataType) ? FDataType : TFieldType::ftFloat, text);
    if (!read.Ok())
        throw EConvertError(read.Error(text, DisplayLabel()));
    return read.Float;
}

// The field's type decides first; a text field over a numeric column falls to the second switch,
// by the cell's kind.
QString TField::ToString(const TCellRef& cell) const
{
    if (cell.Null)
        return QString();
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return IntToStr(ToLargeInt(cell));
    case TFieldType::ftBoolean: return ToLargeInt(cell) ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::ftFloat: return FloatText(ToFloat(cell));
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return DateTimeToStr(ToFloat(cell));
    default: break;
    }
    switch (cell.Kind) {
    case TKind::Int: return IntToStr(cell.I);
    case TKind::Float:
        // A date-time is stored as a plain real, so only the column's type tells a date from a
        // number.
        if (FColumn && IsDateTimeType(FColumn->DataType))
            return DateTimeToStr(cell.F);
        return FloatText(cell.F);
    case TKind::Text: break;
    }
    return QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
}

bool TField::IsNull() const { return Current().Null; }
QString TField::AsString() const { return ToString(Current()); }
int64_t TField::AsLargeInt() const { return ToLargeInt(Current()); }
double TField::AsFloat() const { return ToFloat(Current()); }
TDateTime TField::AsDateTime() const { return ToFloat(Current()); }
bool TField::AsBoolean() const { return ToLargeInt(Current()) != 0; }
QString TField::DisplayText() const { return AsString(); }

int TField::AsInteger() const
{
    const int64_t value = AsLargeInt();
    // A larger number throws rather than wraps: 3000000000 does not fit.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        ConvertFailed(IntToStr(value), QStringLiteral("entero de 32 bits"));
    return int(value);
}

QVariant TField::AsVariant() const
{
    const TCellRef cell = Current();
    if (cell.Null)
        return QVariant();
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: return QVariant(int(ToLargeInt(cell)));
    case TFieldType::ftLargeint: return QVariant(qlonglong(ToLargeInt(cell)));
    case TFieldType::ftBoolean: return QVariant(ToLargeInt(cell) != 0);
    case TFieldType::ftFloat: return QVariant(ToFloat(cell));
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return QVariant(ToQDateTime(ToFloat(cell)));
    default: return QVariant(ToString(cell));
    }
}

bool TField::IsNullAt(std::size_t row) const
{
    return !FColumn || row >= FColumn->RowCount() || FColumn->IsNull(row);
}

int64_t TField::IntAt(std::size_t row) const { return ToLargeInt(CellAt(row)); }
double TField::FloatAt(std::size_t row) const { return ToFloat(CellAt(row)); }
QString TField::AsStringAt(std::size_t row) const { return ToString(CellAt(row)); }

// A String field's text comes back as a view of the stored bytes, with no copy; anything else is
// written into `scratch` and lasts until that is reused. Null and empty text both give an empty
// view.
std::string_view TField::Utf8At(std::size_t row, std::string& scratch) const
{
    const TCellRef cell = CellAt(row);
    if (cell.Null)
        return {};
    if (cell.Kind == TKind::Text && FDataType == TFieldType::ftString)
        return cell.S;
    AssignUtf8(scratch, ToString(cell));
    return scratch;
}

// Each setter passes here before it changes the buffer, so a refused write leaves the earlier
// value.
TField::TBuffer& TField::BeginWrite()
{
    if (!FDataSet->InEditState())
        throw EDatabaseError(Prefix(FDataSet) + QStringLiteral("El conjunto de datos no está en modo de edición o inserción"));
    if (ReadOnly)
        throw EDatabaseError(QStringLiteral("El campo '%1' no se puede modificar").arg(DisplayLabel()));
    return FBuffer;
}

void TField::WriteText(std::string_view utf8)
{
    TBuffer& b = FBuffer;
    // Setters often build the text in b.S itself and pass that; copying it onto itself is skipped.
    if (b.S.data() != utf8.data())
        b.S.assign(utf8.data(), utf8.size());
    // Cut to the size already in the buffer; FixedChar blanks stay until the text is read from the
    // column.
    b.S.resize(CutLength(b.S));
    b.Null = false;
    b.Assigned = true;
}

void TField::SetAsLargeInt(int64_t value)
{
    TBuffer& b = BeginWrite();
    switch (Kind()) {
    case TKind::Int:
        // Any number but 0 is stored as 1, so the range test is not needed.
        if (FDataType == TFieldType::ftBoolean)
            value = value != 0;
        else
            CheckRange(value);
        b.I = value;
        break;
    case TKind::Float: b.F = double(value); break;
    case TKind::Text: {
        // The longest value, -9223372036854775808, takes 20 characters and a terminator.
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
        WriteText(std::string_view(digits, std::size_t(n)));
        break;
    }
    }
    b.Null = false;
    b.Assigned = true;
    FDataSet->FieldChanged(this);
}

void TField::SetAsFloat(double value)
{
    TBuffer& b = BeginWrite();
    switch (Kind()) {
    case TKind::Int:
        if (!FitsInt64(value))
            ConvertFailed(FloatText(value), QStringLiteral("entero"));
        if (FDataType == TFieldType::ftBoolean) {
            // Tested before rounding: 0.3 is true here, while an integer field would take 0.
            b.I = value != 0;
        } else {
            // The rounded number is what must fit: a Smallint takes 32767.4 as 32767 and refuses
            // 32767.5.
            CheckRange(std::llround(value));
            b.I = std::llround(value);
        }
        break;
    case TKind::Float:
        // Infinities and NaN are refused, for dates too, which arrive here as reals.
        if (!std::isfinite(value))
            ConvertFailed(FloatText(value), QStringLiteral("numérico"));
        b.F = value;
        break;
    case TKind::Text: {
        AssignUtf8(b.S, FloatText(value));
        WriteText(b.S);
        break;
    }
    }
    b.Null = false;
    b.Assigned = true;
    FDataSet->FieldChanged(this);
}

void TField::SetAsDateTime(TDateTime value)
{
    // A text field gets the date written out; SetAsFloat would store the digits of its number.
    if (Kind() == TKind::Text) {
        TBuffer& b = BeginWrite();
        AssignUtf8(b.S, DateTimeToStr(value));
        WriteText(b.S);
        FDataSet->FieldChanged(this);
        return;
    }
    SetAsFloat(value);
}

void TField::SetAsBoolean(bool value)
{
    if (Kind() == TKind::Text) {
        BeginWrite();
        WriteText(value ? "True" : "False");
        FDataSet->FieldChanged(this);
        return;
    }
    SetAsLargeInt(value ? 1 : 0);
}

void TField::SetAsString(const QString& value)
{
    // Empty text means null, in text fields too.
    if (value.isEmpty()) {
        Clear();
        return;
    }
    if (Kind() == TKind::Text) {
        TBuffer& b = BeginWrite();
        AssignUtf8(b.S, value);
        WriteText(b.S);
        FDataSet->FieldChanged(this);
        return;
    }
    const TTextValue read = ReadTextAs(FDataType, value);
    if (!read.Ok())
        throw EConvertError(read.Error(value, DisplayLabel()));
    // Goes on through the typed setters so that their checks apply: "70000" reads as a number, and
    // then a Smallint refuses it.
    if (Kind() == TKind::Int)
        SetAsLargeInt(read.Int);
    else
        SetAsFloat(read.Float);
}

void TField::SetAsVariant(const QVariant& value)
{
    if (value.isNull()) {
        Clear();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: SetAsBoolean(value.toBool()); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long: SetAsLargeInt(value.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: SetAsFloat(value.toDouble()); break;
    case QMetaType::QDateTime: SetAsDateTime(FromQDateTime(value.toDateTime())); break;
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        SetAsDateTime(EncodeDate(d.year(), d.month(), d.day()));
        break;
    }
    // Other types go as text, among them unsigned 64-bit numbers: one above the int64 range is
    // refused by an integer field instead of wrapping to a negative.
    default: SetAsString(value.toString()); break;
    }
}

void TField::Clear()
{
    TBuffer& b = BeginWrite();
    b.Null = true;
    // Null and Assigned together make Current return null instead of the stored value. Required is
    // not tested here.
    b.Assigned = true;
    b.S.clear();
    FDataSet->FieldChanged(this);
}

// ---------------------------------------------------------------------------------------------
// TFields

int TFields::IndexOf(const TField* field) const
{
    // Finds the object itself, not an equal name; the result is -1 when the field is not in this
    // list.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == field)
            return int(i);
    return -1;
}

TField* TFields::FindField(const QString& name) const
{
    for (const auto& field : FItems)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}
