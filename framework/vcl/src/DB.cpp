/*
 * Implements an in-memory table with a cursor: a data set holds a packet of typed columns, its
 * fields convert and buffer the values of one row, and data sources pass its events on as signals.
 * Opening fetches the packet and binds fields to columns; closing undoes both. Reads take the
 * field's buffer while a value is pending, otherwise the stored cell, and convert it to the type
 * asked for. Writes need Edit or Append first, fill the buffers, and reach the columns in Post,
 * which converts the whole row before storing it. Moving the cursor posts a pending row, and
 * Cancel drops it.
 */
#include "vcl/DB.h"
#include "vcl/Dispatch.h"
#include "vcl/ScopeGuard.h"
#include "vcl/SysUtils.h"
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// A null or unnamed owner gives an empty text, so a message starts directly with its sentence
// instead of a lone colon.
QString Prefix(const QObject* owner)
{
    const QString name = owner ? owner->objectName() : QString();
    return name.isEmpty() ? QString() : name + QStringLiteral(": ");
}

// UTF-16 to UTF-8 into a reused buffer, so a setter allocates nothing once the buffer has grown.
void AssignUtf8(std::string& out, QStringView text)
{
    out.clear();
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        uint32_t c = p[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        // A surrogate pair becomes one code point, and ++i consumes its second half. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The check on i + 1 keeps a high
        // surrogate at the very end from reading past the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate is no character
        }
        // Each branch writes all bytes but the last, which the shared push after them adds. For ñ
        // (0xF1) the lead byte is 0xC0 | 3 = 0xC3 and the last is 0x80 | 0x31 = 0xB1.
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Gives the shortest digits that read back as the same double, in fixed notation without an
// exponent. QString::number writes a dot in any locale, so the dot is swapped for the configured
// separator afterwards.
QString FloatText(double value)
{
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (FormatSettings.DecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), FormatSettings.DecimalSeparator);
    return text;
}

// Accepts Spanish and English words, their initials, and 1 or 0, in any case and with blanks
// around them. On any other text the result is false and value keeps what it had.
bool TextToBool(const QString& text, bool& value)
{
    const QString t = Trim(text).toLower();
    if (t == u"true" || t == u"t" || t == u"1" || t == u"s" || t == u"si" || t == u"sí" || t == u"y" || t == u"yes") {
        value = true;
        return true;
    }
    if (t == u"false" || t == u"f" || t == u"0" || t == u"n" || t == u"no") {
        value = false;
        return true;
    }
    return false;
}

// ISO is tried first, so a text that reads as ISO does not reach the reading by the configured
// formats, which serves as the fallback.
bool TextToDateTime(const QString& text, TDateTime& value)
{
    return IsoTextToDateTime(Trim(text), value) || TryStrToDateTime(text, value);
}

// Takes the date and clock parts as they stand in dt; the result carries no time zone or offset.
TDateTime FromQDateTime(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return ComposeDateTime(EncodeDate(d.year(), d.month(), d.day()), EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
}

QDateTime ToQDateTime(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Guards the conversions to int64_t, which are not defined for values out of range. The limit lies
// a little under 2^63 (about 9.223e18), so values between the two are refused as well; isfinite
// keeps out NaN and the infinities.
bool FitsInt64(double value)
{
    return std::isfinite(value) && value >= -9.2e18 && value <= 9.2e18;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading a typed text

namespace {

// Digits alone, with a sign perhaps: an integer, however large.
bool IsIntegerText(const QString& text)
{
    const QString t = Trim(text);
    const qsizetype start = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
    // Blank text or a lone sign leaves no digit to read.
    if (t.size() <= start)
        return false;
    for (qsizetype i = start; i < t.size(); ++i)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return false;
    return true;
}

// A number too large for a double: it reads, but only as an infinity.
bool IsOverflowingReal(const QString& text)
{
    QString t = Trim(text);
    t.replace(FormatSettings.DecimalSeparator, QLatin1Char('.'));
    return std::isinf(t.toDouble());
}

} // namespace

QString TTextValue::Error(const QString& text, const QString& fieldLabel) const
{
    // One arg call with all three texts fills the markers in a single pass, so a "%2" typed inside
    // the value stays literal. Separate calls would replace it with the next argument.
    return QStringLiteral("El valor '%1' del campo '%2' no es un valor %3 válido").arg(text, fieldLabel, TypeName);
}

// Reports failure in Status instead of throwing, so the caller decides what to do. The result is
// in Int for Booleans and integers, in Float for reals and dates, and in Text for the rest.
// Integers are checked against 64 bits only: "40000" is Ok for a ftSmallint here and is refused
// later by CheckRange.
TTextValue ReadTextAs(TFieldType type, const QString& text, const QString& dateFormat)
{
    using TStatus = TTextValue::TStatus;
    TTextValue v;
    bool ok = false;
    if (type == TFieldType::ftBoolean) {
        v.TypeName = QStringLiteral("lógico");
        bool b = false;
        ok = TextToBool(text, b);
        v.Int = b ? 1 : 0;
        // Tells a number that is no Boolean from nonsense: "7" is OutOfRange, "abc" is Invalid.
        v.Status = ok ? TStatus::Ok : IsIntegerText(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (IsIntegerType(type)) {
        v.TypeName = QStringLiteral("entero");
        ok = TryStrToInt64(text, v.Int);
        v.Status = ok ? TStatus::Ok : IsIntegerText(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (type == TFieldType::ftFloat) {
        v.TypeName = QStringLiteral("numérico");
        ok = TryStrToFloat(text, v.Float);
        v.Status = ok ? TStatus::Ok : IsOverflowingReal(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (IsDateTimeType(type)) {
        v.TypeName = QStringLiteral("de fecha");
        // A format of the caller's holds for this reading only, whatever happens inside it.
        const QString saved = FormatSettings.ShortDateFormat;
        // The guard refers to saved, so saved must be declared before it: locals are destroyed in
        // reverse order, and the guard runs while saved still exists.
        const auto restore = vcl::OnScopeExit([&] { FormatSettings.ShortDateFormat = saved; });
        if (!dateFormat.isEmpty())
            FormatSettings.ShortDateFormat = dateFormat;
        ok = TextToDateTime(text, v.Float);
        v.Status = ok ? TStatus::Ok : TStatus::Invalid;
    } else {
        v.TypeName = QStringLiteral("de texto");
        v.Text = text;
        v.Status = TStatus::Ok;
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// TFieldDefs

TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required, bool fixedChar)
{
    // Names are kept trimmed and in upper case, as TField keeps its own. A repeated name is not
    // refused; IndexOf returns the first.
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
    // An unknown type is treated as text, the choice BindFields also makes for columns of unknown
    // type.
    if (FDataType == TFieldType::ftUnknown)
        FDataType = TFieldType::ftString;
    Required = spec.Flags & ffRequired;
    Visible = !(spec.Flags & ffHidden);
    ReadOnly = spec.Flags & ffReadOnly;
    FixedChar = spec.Flags & ffFixedChar;
}

// Decides which member of a cell or buffer holds the value: I, F or S. Dates count as Float
// because a TDateTime is handled as a double throughout. A field and its column each have a kind
// of their own, and the two may differ.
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

// A width set explicitly wins. Otherwise the type decides, and a text without a size gets 20.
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

// Returns how many bytes to keep so that no more than FSize characters remain, without splitting
// one. Applies to ftString only, and a size of 0 means no limit.
std::size_t TField::CutLength(std::string_view text) const
{
    // Sizes count characters, not bytes.
    const int chars = FDataType == TFieldType::ftString ? FSize : 0;
    // Each character takes at least one byte, so a text with no more bytes than the limit in
    // characters cannot be too long and needs no count.
    if (chars <= 0 || text.size() <= std::size_t(chars))
        return text.size();
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Counts the bytes that start a character; continuation bytes look like 10xxxxxx. With
        // size 2, "ñab" is C3 B1 61 62: the count passes 2 at index 3, so three bytes stay, "ña".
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

// The setters call this before they store the value, so a refused number leaves the buffer as it
// was.
void TField::CheckRange(int64_t value) const
{
    if (InRange(value))
        return;
    const auto [low, high] = IntegerRange(FDataType);
    throw EDatabaseError(QStringLiteral("El valor %1 está fuera del rango del campo '%2' (%3 a %4)")
                             .arg(value).arg(DisplayLabel()).arg(low).arg(high));
}

// The caller says whether the value is null, because during Post it may come from the buffer or
// from the stored row.
void TField::CheckRequired(bool isNull) const
{
    if (Required && isNull)
        throw EDatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(DisplayLabel()));
}

// Converts by the type of this field, not of the source, and reads a stored row of the source, not
// its pending buffer. It writes through the ordinary setters, so the edit state, ReadOnly, range
// checks and change event all apply.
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

// Returns a narrower view of the same bytes and copies nothing, so it lives only as long as the
// text behind it. The cut comes before the blanks go: with size 4 and FixedChar, "AB    " becomes
// "AB  " and then "AB".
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

// Gives the stored value in the column's own kind, leaving conversion to ToLargeInt, ToFloat or
// ToString. An unbound field, a row past the end and a null all give a null cell. S is a view into
// the column or the overlay and must not outlive a change to either.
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
    case TKind::Text: {
        // Post stores changed texts of existing rows here, keyed by row, and leaves the column's
        // text alone, so an entry here must win over the column. The test for empty spares a
        // lookup per cell where nothing was edited.
        const auto& overlay = FDataSet->FOverlay[FColumnIndex];
        if (!overlay.empty()) {
            if (auto it = overlay.find(row); it != overlay.end()) {
                cell.S = ShapeText(it->second);
                break;
            }
        }
        cell.S = ShapeText(FColumn->StringAt(row));
        break;
    }
    }
    return cell;
}

// During an insert this is the index the new row will get, one past the last stored row. With no
// current row it gives 0, which is not proof that a row exists.
std::size_t TField::RowIndex() const
{
    if (FDataSet->FState == TDataSetState::dsInsert)
        return std::size_t(FDataSet->RecordCount());
    return FDataSet->FRow < 0 ? 0 : std::size_t(FDataSet->FRow);
}

// A buffer that has been set wins over the stored row, so edits are visible before Post. A field
// not yet set shows the stored value while editing and null while inserting.
TField::TCellRef TField::Current() const
{
    if (FDataSet->InEditState() && FBuffer.Assigned) {
        TCellRef cell;
        cell.Null = FBuffer.Null;
        // Buffers hold values in the field's kind, stored cells in the column's kind.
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

// Does not return: it throws with the same wording that a failed reading of typed text gives.
// Callers rely on that and go on as if the value were good.
void TField::ConvertFailed(const QString& value, const QString& typeName) const
{
    TTextValue failed;
    failed.TypeName = typeName;
    throw EConvertError(failed.Error(value, DisplayLabel()));
}

// Null gives 0, so a caller who must tell the two apart asks IsNull. Reals round half away from
// zero: 2.5 gives 3 and -2.5 gives -3.
int64_t TField::ToLargeInt(const TCellRef& cell) const
{
    if (cell.Null)
        return 0;
    switch (cell.Kind) {
    case TKind::Int: return cell.I;
    case TKind::Float:
        // Must come before llround, whose result is unspecified when the value does not fit.
        if (!FitsInt64(cell.F))
            ConvertFailed(FloatText(cell.F), QStringLiteral("entero"));
        return std::llround(cell.F);
    case TKind::Text: break;
    }
    const QString text = QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
    if (FDataType == TFieldType::ftBoolean) {
        bool b = false;
        if (!TextToBool(text, b))
            ConvertFailed(text, QStringLiteral("lógico"));
        return b ? 1 : 0;
    }
    int64_t value = 0;
    if (!TryStrToInt64(text, value))
        ConvertFailed(text, QStringLiteral("entero"));
    return value;
}

// For text the field's type chooses the reading: a date field parses a date, any other field a
// number. Null gives 0 here too.
double TField::ToFloat(const TCellRef& cell) const
{
    if (cell.Null)
        return 0;
    switch (cell.Kind) {
    case TKind::Int: return double(cell.I);
    case TKind::Float: return cell.F;
    case TKind::Text: break;
    }
    const QString text = QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
    double value = 0;
    if (IsDateTimeType(FDataType)) {
        if (!TextToDateTime(text, value))
            ConvertFailed(text, QStringLiteral("de fecha"));
    } else if (!TryStrToFloat(text, value)) {
        ConvertFailed(text, QStringLiteral("numérico"));
    }
    return value;
}

// The field's type decides first, so an integer field over a real column shows the rounded number.
// Only fields that fall through to default are formatted by the kind of the cell.
QString TField::ToString(const TCellRef& cell) const
{
    if (cell.Null)
        return QString();
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return IntToStr(ToLargeInt(cell));
    // Fixed words, not translated, which TextToBool reads back.
    case TFieldType::ftBoolean: return ToLargeInt(cell) ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::ftFloat: return FloatText(ToFloat(cell));
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return DateTimeToStr(ToFloat(cell));
    default: break;
    }
    switch (cell.Kind) {
    case TKind::Int: return IntToStr(cell.I);
    case TKind::Float:
        // A text field over a date column shows the date; without this test it would show the bare
        // number that stores it.
        if (FColumn && IsDateTimeType(FColumn->DataType))
            return DateTimeToStr(cell.F);
        return FloatText(cell.F);
    case TKind::Text: break;
    }
    return QString::fromUtf8(cell.S.data(), qsizetype(cell.S.size()));
}

// These readers all go through Current, so they show pending values during an edit. On null they
// give an empty text, 0 or false.
bool TField::IsNull() const { return Current().Null; }
QString TField::AsString() const { return ToString(Current()); }
int64_t TField::AsLargeInt() const { return ToLargeInt(Current()); }
double TField::AsFloat() const { return ToFloat(Current()); }
TDateTime TField::AsDateTime() const { return ToFloat(Current()); }
bool TField::AsBoolean() const { return ToLargeInt(Current()) != 0; }
QString TField::DisplayText() const { return AsString(); }

// Checks before narrowing: 3000000000 throws instead of wrapping to a negative number.
int TField::AsInteger() const
{
    const int64_t value = AsLargeInt();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        ConvertFailed(IntToStr(value), QStringLiteral("entero de 32 bits"));
    return int(value);
}

QVariant TField::AsVariant() const
{
    const TCellRef cell = Current();
    // An invalid QVariant stands for null, and SetAsVariant turns it back into a null.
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

// Looks at stored rows only and ignores the edit buffer, as do the other readers that take a row.
// An unbound field or a row past the end counts as null.
bool TField::IsNullAt(std::size_t row) const
{
    return !FColumn || row >= FColumn->RowCount() || FColumn->IsNull(row);
}

int64_t TField::IntAt(std::size_t row) const { return ToLargeInt(CellAt(row)); }
double TField::FloatAt(std::size_t row) const { return ToFloat(CellAt(row)); }
QString TField::AsStringAt(std::size_t row) const { return ToString(CellAt(row)); }

// Text is returned as a view without a copy; other values are formatted into scratch, and the view
// then points there. Use the result before scratch is filled again or the row's text changes. Null
// gives an empty view.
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

// The gate for writing: the data set must be editing or inserting and the field must not be
// ReadOnly. It marks nothing, so a setter that fails later does not turn an unset field into an
// assigned one.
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
    // Setters may encode straight into b.S and pass that same string in; then the text is in place
    // already and only the cut remains. This sends no event, which is left to the setter.
    if (b.S.data() != utf8.data())
        b.S.assign(utf8.data(), utf8.size());
    b.S.resize(CutLength(b.S));
    b.Null = false;
    b.Assigned = true;
}

void TField::SetAsLargeInt(int64_t value)
{
    TBuffer& b = BeginWrite();
    switch (Kind()) {
    case TKind::Int:
        // A Boolean stores 1 for any number other than zero, so the range check does not concern
        // it.
        if (FDataType == TFieldType::ftBoolean)
            value = value != 0;
        else
            CheckRange(value);
        b.I = value;
        break;
    case TKind::Float: b.F = double(value); break;
    case TKind::Text: {
        // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24
        // bytes suffice.
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
        WriteText(std::string_view(digits, std::size_t(n)));
        break;
    }
    }
    b.Null = false;
    b.Assigned = true;
    // Sent last, when the buffer is complete, because a handler may read the field at once.
    FDataSet->FieldChanged(this);
}

void TField::SetAsFloat(double value)
{
    TBuffer& b = BeginWrite();
    switch (Kind()) {
    case TKind::Int:
        if (!FitsInt64(value))
            ConvertFailed(FloatText(value), QStringLiteral("entero"));
        // A Boolean tests the number without rounding: 0.4 is true, while rounding would make it
        // false.
        if (FDataType == TFieldType::ftBoolean) {
            b.I = value != 0;
        } else {
            // The range is checked on the rounded value: 32767.6 becomes 32768 and is refused by a
            // ftSmallint.
            CheckRange(std::llround(value));
            b.I = std::llround(value);
        }
        break;
    case TKind::Float:
        // NaN and the infinities are not accepted as values of a real or date field.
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

// A text field keeps the formatted date. Other kinds take the number behind it, which an integer
// field rounds.
void TField::SetAsDateTime(TDateTime value)
{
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
    // Text fields get the same words ToString writes for a Boolean field, not a digit.
    if (Kind() == TKind::Text) {
        BeginWrite();
        WriteText(value ? "True" : "False");
        FDataSet->FieldChanged(this);
        return;
    }
    SetAsLargeInt(value ? 1 : 0);
}

// An empty text means null, for text fields as well. For the other kinds the text is read in full
// before any buffer is touched.
void TField::SetAsString(const QString& value)
{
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
    // Goes through the numeric setters, so the limits of narrower types are applied there: "40000"
    // reads as an integer but a ftSmallint refuses it.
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
    // Types not listed above travel as text, QMetaType::ULongLong among them. For an integer
    // field, a number beyond the signed 64-bit range is thus an error rather than a wrapped value.
    default: SetAsString(value.toString()); break;
    }
}

// Null is a value that has been set: Assigned becomes true, so Current shows null instead of the
// stored value and Post writes it. Required is not tested here but in Post.
void TField::Clear()
{
    TBuffer& b = BeginWrite();
    b.Null = true;
    b.Assigned = true;
    b.S.clear();
    FDataSet->FieldChanged(this);
}

// ---------------------------------------------------------------------------------------------
// TFields

int TFields::IndexOf(const TField* field) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == field)
            return int(i);
    return -1;
}

// Returns null when there is no such field, where FieldByName throws. The field stays owned by the
// list.
TField* TFields::FindField(const QString& name) const
{
    for (const auto& field : FItems)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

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
        // Cut before the signals, so a slot that asks the source for its data set gets null, and
        // the source's own destructor will not reach back into this object.
        source->FDataSet = nullptr;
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

// Fields added here are persistent: they survive Close, and every Open must find a column for each
// of them. The pointer returned stays owned by the data set and holds until ClearFields, since the
// list stores pointers and may grow without moving the field.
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

// Destroys the persistent fields too, so every TField pointer handed out earlier is dead
// afterwards.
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

// Does nothing when already open. An exception from BeforeOpen or InternalOpen leaves the data set
// closed, with no packet and no fields bound.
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
        // When binding fails, fields made so far are dropped and the packet is released, so the
        // data set is closed again and can be opened anew.
        BindFields();
    } catch (...) {
        UnbindFields();
        FPacket.reset();
        FUseDefsOnce = false;
        throw;
    }
    // The request covers one binding only, whether it succeeds or fails.
    FUseDefsOnce = false;
    // State and position are set before the event, because sources ask for both while handling it.
    FState = TDataSetState::dsBrowse;
    FRow = RecordCount() > 0 ? 0 : -1;
    FBof = true;
    FEof = RecordCount() == 0;
    DataEvent(TDataEvent::deOpen);
    if (AfterOpen)
        AfterOpen(this);
}

// Connects fields and columns by one of three routes. Existing fields are looked up by name; with
// no fields, they are made from FieldDefs if those fit the packet, or else one per column. Each
// route fills columnOf in the order of the fields, and the loop at the end does the linking. A
// column may be left without a field.
void TDataSet::BindFields()
{
    const auto& columns = FPacket->Columns;
    FOverlay.assign(columns.size(), {});
    FColumnField.assign(columns.size(), -1);
    FStaged.resize(columns.size());

    std::vector<int> columnOf; // by field, when the position is known already
    if (FFields.Count() == 0) {
        // All definitions must name a column of the packet. A single miss drops the whole set and
        // the fields come from the columns.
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
            // With StoreDefs the definitions belong to the caller and stay untouched; otherwise
            // they are rebuilt to describe the packet.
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
        // Names are gathered first so that one message lists them all. The throw also keeps an
        // index of -1 from reaching the linking loop.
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
        // The index outlives a change of packet, the pointer does not: RebindColumns uses the one
        // to renew the other.
        field->FColumnIndex = c;
        field->FColumn = &columns[c];
        field->FColumnKind = TField::KindOf(columns[c].DataType);
        field->FBuffer = TField::TBuffer{};
        // The way back from column to field, which StageRow needs because it walks the columns; -1
        // marks a column without a field.
        FColumnField[c] = i;
    }
}

void TDataSet::UnbindFields()
{
    auto& items = FFields.FItems;
    // Fields made by BindFields are destroyed here, so pointers to them do not survive a Close.
    // Persistent ones stay, unlinked, and read as null.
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

// Values still in the buffers are dropped, not posted.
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
    // Comes after the unbinding, since the fields' FColumn points into this packet.
    FPacket.reset();
    InternalClose();
    if (AfterClose)
        AfterClose(this);
}

// A row being inserted is not counted until Post stores it.
int TDataSet::RecordCount() const
{
    return FPacket ? int(FPacket->RowCount()) : 0;
}

// Counts from 1. An insert shows the number the new row will have, and 0 means no current row.
int TDataSet::RecNo() const
{
    if (FState == TDataSetState::dsInsert)
        return RecordCount() + 1;
    return FRow < 0 ? 0 : FRow + 1;
}

// Staying on the same row raises no event. Callers set FBof and FEof beforehand, so a handler
// already sees the final flags.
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
    FBof = FEof = false;
    // Numbers out of range go to the nearest row: with 10 rows, 99 selects index 9 and -5 selects
    // index 0.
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

// Returns the rows really moved, with sign. With 5 rows and FRow at 3, MoveBy(3) aims at 6, stops
// at 4, sets FEof and returns 1. Reaching the last row exactly leaves FEof false; only the step
// beyond sets it, so a loop until the end still visits the last row.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    const int count = RecordCount();
    if (count == 0 || distance == 0 || (distance > 0 && FEof) || (distance < 0 && FBof))
        return 0;
    FBof = FEof = false;
    // Summed in 64 bits, so a huge distance cannot overflow before it is clamped.
    int64_t target = int64_t(FRow) + distance;
    if (target >= count) {
        target = count - 1;
        FEof = true;
    } else if (target < 0) {
        target = 0;
        FBof = true;
    }
    const int moved = int(target) - FRow;
    SetCurrent(int(target));
    return moved;
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // Leaving a row posts it. If Post throws, the caller's move does not take place and the edit
    // stays open.
    if (InEditState())
        Post();
}

void TDataSet::ResetBuffers()
{
    for (const auto& field : FFields.FItems) {
        field->FBuffer.Assigned = false;
        field->FBuffer.Null = true;
        field->FBuffer.S.clear();
    }
}

void TDataSet::Append()
{
    // Must run before ResetBuffers, which would otherwise wipe a pending row instead of posting
    // it.
    CheckBrowseMode();
    // FRow itself does not move until Post, and the packet gets no row yet; Cancel uses this to
    // return.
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
    // With no row to edit, editing turns into inserting the first one.
    if (RecordCount() == 0) {
        Append();
        return;
    }
    // Stored values are not copied in: an unset buffer makes Current read the stored row, and Post
    // then writes only what was set.
    ResetBuffers();
    FState = TDataSetState::dsEdit;
}

void TDataSet::FieldChanged(TField* field)
{
    DataEvent(TDataEvent::deRecordChange, field);
}

// Hands out the packet for direct changes only when this data set is its sole owner, no edit is
// pending and no overlay holds texts, which the packet alone would not show. Otherwise it returns
// null.
TDataPacket* TDataSet::UnsharedPacket()
{
    if (!FPacket || FPacket.use_count() != 1 || InEditState())
        return nullptr;
    for (const auto& overlay : FOverlay)
        if (!overlay.empty())
            return nullptr;
    return FPacket.get();
}

TDataPacket& TDataSet::MutablePacket()
{
    // The packet may be shared with whoever produced it; changes go to a copy of our own.
    if (FPacket.use_count() > 1) {
        // Copying moves the columns, so the fields' pointers must be renewed at once. Overlay and
        // column map go by index and stay valid.
        FPacket = std::make_shared<TDataPacket>(*FPacket);
        RebindColumns();
    }
    return *FPacket;
}

// To be called once the new rows are in the packet: it goes to the last one, and sends the change
// event even if the row number is the same.
void TDataSet::RowsAppended()
{
    FRow = RecordCount() - 1;
    FBof = false;
    FEof = FRow < 0;
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::RebindColumns()
{
    for (const auto& field : FFields.FItems)
        if (field->FColumnIndex >= 0)
            field->FColumn = &FPacket->Columns[field->FColumnIndex];
}

// Converts each buffer to the kind of its column and leaves the result in FStaged without touching
// the packet. Use tells Post whether to write the column at all: in an edit, unset fields are
// skipped.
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
        // The kinds differ when a field was declared with another type than its column, such as an
        // integer field over a text column.
        const TField::TKind from = field->Kind();
        switch (field->FColumnKind) {
        case TField::TKind::Int:
            if (from == TField::TKind::Int) {
                st.I = b.I;
            } else if (from == TField::TKind::Float) {
                if (!FitsInt64(b.F))
                    field->ConvertFailed(FloatText(b.F), QStringLiteral("entero"));
                st.I = std::llround(b.F);
            } else {
                int64_t v = 0;
                const QString text = QString::fromUtf8(b.S.data(), qsizetype(b.S.size()));
                if (!TryStrToInt64(text, v))
                    field->ConvertFailed(text, QStringLiteral("entero"));
                st.I = v;
            }
            break;
        case TField::TKind::Float:
            if (from == TField::TKind::Int) {
                st.F = double(b.I);
            } else if (from == TField::TKind::Float) {
                st.F = b.F;
            } else {
                const QString text = QString::fromUtf8(b.S.data(), qsizetype(b.S.size()));
                double v = 0;
                if (IsDateTimeType(columns[c].DataType) ? !TextToDateTime(text, v) : !TryStrToFloat(text, v))
                    field->ConvertFailed(text, QStringLiteral("numérico"));
                st.F = v;
            }
            break;
        case TField::TKind::Text:
            if (from == TField::TKind::Text) {
                // Only a view of the field's buffer, so the buffer must stay unchanged until Post
                // has written the row.
                st.S = b.S;
            } else {
                TField::TCellRef cell;
                cell.Null = false;
                cell.Kind = from;
                cell.I = b.I;
                cell.F = b.F;
                // Dates go into a text column as ISO text, so reading them back does not depend on
                // the date format set at that time.
                AssignUtf8(st.Text, IsDateTimeType(field->DataType()) ? DateTimeToIsoText(b.F) : field->ToString(cell));
                st.S = st.Text;
            }
            break;
        }
    }
}

// BeforePost, the Required tests and the conversions all come before the first write. If one of
// them throws, the state and the buffers remain and the user can correct the row or cancel.
void TDataSet::Post()
{
    CheckActive();
    if (!InEditState())
        throw EDatabaseError(Prefix(this) + QStringLiteral("El conjunto de datos no está en modo de edición o inserción"));
    if (BeforePost)
        BeforePost(this);
    const bool inserting = FState == TDataSetState::dsInsert;
    // A set field is judged by its buffer. One that was not set is null in an insert, and in an
    // edit has whatever the stored row holds.
    for (const auto& field : FFields.FItems)
        if (field->Required)
            field->CheckRequired(field->FBuffer.Assigned ? field->FBuffer.Null : (inserting || field->IsNullAt(std::size_t(FRow))));
    // Every conversion happens before the first write, so a failure leaves the row as it was.
    StageRow();
    TDataPacket& packet = MutablePacket();
    // The new row's index is the row count before anything is appended, so it is taken ahead of
    // the loop.
    const std::size_t row = inserting ? packet.RowCount() : std::size_t(FRow);
    for (std::size_t c = 0; c < packet.Columns.size(); ++c) {
        const TStaged& st = FStaged[c];
        if (!st.Use)
            continue;
        TColumnData& column = packet.Columns[c];
        const TField::TKind kind = TField::KindOf(column.DataType);
        // StageRow marks every column for use in an insert, so each gets exactly one value and all
        // columns keep the same length.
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
        // A null number needs no more than its flag. A null text goes on, to remove an overlay
        // entry left by an earlier edit.
        if (st.Null && kind != TField::TKind::Text)
            continue;
        if (kind == TField::TKind::Int)
            column.SetIntAt(row, st.I);
        else if (kind == TField::TKind::Float)
            column.SetFloatAt(row, st.F);
        else if (st.Null)
            FOverlay[c].erase(row);
        else
            FOverlay[c][row] = std::string(st.S);
    }
    // Not earlier, because staged texts may be views into these buffers.
    ResetBuffers();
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

// Outside an edit or insert this does nothing and sends no event. A cancelled edit leaves the
// position alone.
void TDataSet::Cancel()
{
    if (!InEditState())
        return;
    const bool inserting = FState == TDataSetState::dsInsert;
    ResetBuffers();
    FState = TDataSetState::dsBrowse;
    if (inserting) {
        // Goes back to the row that was current before Append, or to the last one if that row is
        // gone. For an empty set this gives -1.
        FRow = FRowBeforeInsert < RecordCount() ? FRowBeforeInsert : RecordCount() - 1;
        FBof = FRow <= 0;
        FEof = RecordCount() == 0;
    }
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Delete()
{
    CheckActive();
    // The new row is not in the packet yet, so dropping the buffers is all it takes.
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    if (RecordCount() == 0)
        throw EDatabaseError(Prefix(this) + QStringLiteral("No se puede borrar: el conjunto de datos está vacío"));
    TDataPacket& packet = MutablePacket();
    const std::size_t row = std::size_t(FRow);
    for (TColumnData& column : packet.Columns)
        column.EraseRow(row);
    // Overlay texts are keyed by row and must follow the rows that move up. After deleting row 2,
    // the text of row 5 moves to 4 and that of row 2 is dropped; without this, edited texts would
    // show on the wrong rows.
    for (auto& overlay : FOverlay) {
        if (overlay.empty())
            continue;
        std::unordered_map<std::size_t, std::string> shifted;
        for (auto& [r, text] : overlay)
            if (r != row)
                shifted.emplace(r > row ? r - 1 : r, std::move(text));
        overlay = std::move(shifted);
    }
    const int count = RecordCount();
    // The row number stays, so the following row becomes current. After deleting the last row the
    // new last one does, or -1 when none is left.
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
    // holder's rows alone and avoids copying rows only to clear them.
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
    // Old entries would otherwise attach to new rows that get the same numbers.
    for (auto& overlay : FOverlay)
        overlay.clear();
    FRow = -1;
    FBof = FEof = true;
    DataEvent(TDataEvent::deDataSetChange);
}

namespace {
// A search value converted once to the kind of its field, so the row loop only compares. Text and
// Null choose the comparison; Ascii says that Utf8 can be compared byte by byte, while other texts
// use String.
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

// Folds A to Z only; bytes of longer UTF-8 characters must match exactly. Both texts must have at
// least n bytes.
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

// Finds the first row, counted from the top and not from the current one, in which all keys match,
// and moves there. Several fields are separated by ";" and take a list of values in the same
// order: "A;B" with {1, "x"}. Without a match the current row stays, though a pending edit has
// been posted by then.
bool TDataSet::Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options)
{
    CheckBrowseMode();
    QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& name : names)
        name = Trim(name);
    if (names.isEmpty())
        throw EDatabaseError(Prefix(this) + QStringLiteral("Falta el nombre del campo de búsqueda"));
    QVariantList list;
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
        // A null value finds rows where the field is null.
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
            if (key.Field->DataType() == TFieldType::ftBoolean) {
                if (value.typeId() == QMetaType::QString) {
                    bool b = false;
                    ok = TextToBool(value.toString(), b);
                    key.I = b;
                } else {
                    key.I = value.toBool();
                }
            } else if (value.typeId() == QMetaType::QString) {
                ok = TryStrToInt64(value.toString(), key.I);
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double d = value.toDouble();
                // 3.0 searches for 3, while 2.5 ends the search at once.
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
            const bool dates = IsDateTimeType(key.Field->DataType());
            if (value.typeId() == QMetaType::QDateTime) {
                key.F = FromQDateTime(value.toDateTime());
            } else if (value.typeId() == QMetaType::QDate) {
                const QDate d = value.toDate();
                key.F = EncodeDate(d.year(), d.month(), d.day());
            } else if (value.typeId() == QMetaType::QString) {
                ok = dates ? TextToDateTime(value.toString(), key.F) : TryStrToFloat(value.toString(), key.F);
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
                if (key.Ascii) {
                    const std::size_t n = key.Utf8.size();
                    // The length test comes first, so comparing n bytes stays inside both texts. A
                    // partial key "Gar" accepts "García"; a whole key needs equal length.
                    if (partial ? text.size() < n : text.size() != n)
                        match = false;
                    else
                        match = caseless ? AsciiEqualFold(text.data(), key.Utf8.data(), n)
                                         : std::memcmp(text.data(), key.Utf8.data(), n) == 0;
                } else {
                    // Beyond ASCII, case folding works on characters, not bytes, so É and é are
                    // compared as QString.
                    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
                    match = partial ? s.startsWith(key.String, cs) : s.compare(key.String, cs) == 0;
                }
            } else if (field->IsNullAt(row)) {
                match = false;
            } else if (TField::KindOf(field->DataType()) == TField::TKind::Int) {
                match = field->IntAt(row) == key.I;
            } else {
                // Exact equality without tolerance: a key of 0.3 misses a stored 0.1 + 0.2.
                match = field->FloatAt(row) == key.F;
            }
            if (!match)
                break;
        }
        if (match) {
            // Cleared even when the match is the first or last row. If that row is current
            // already, no scroll event follows.
            FBof = FEof = false;
            SetCurrent(int(row));
            return true;
        }
    }
    return false;
}

void TDataSet::DisableControls()
{
    // Calls nest, and each needs its own EnableControls. Events in between are dropped, not
    // queued.
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    // The outermost call sends one general refresh in place of all that was dropped. An open or
    // close in the meantime is noticed too, since Notify compares the active state with the last
    // one it reported.
    if (--FDisableCount == 0)
        DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, TField* field)
{
    if (FDisableCount > 0 || FDataSources.empty())
        return;
    const auto sources = FDataSources; // a handler may unlink a source
    // Looks each source up again in the live list before calling it. A source takes itself off
    // that list when destroyed, so one deleted by an earlier handler is skipped instead of being
    // called.
    for (TDataSource* source : sources)
        if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
            source->Notify(event, field);
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* owner, const QString& name) : QObject(owner)
{
    setObjectName(name);
}

TDataSource::~TDataSource()
{
    // Without this the data set would keep a pointer to a destroyed source and notify it.
    if (FDataSet) {
        auto& list = FDataSet->FDataSources;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == FDataSet)
        return;
    if (FDataSet) {
        auto& list = FDataSet->FDataSources;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->FDataSources.push_back(this);
    // Recorded first, so the next Notify does not report the same state again. The signals go out
    // even when both the old and the new data set are open, because the columns may differ.
    FLastActive = FDataSet && FDataSet->Active();
    emit activeChanged(FLastActive);
    emit layoutChanged();
}

void TDataSource::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // Events are ignored while disabled, so switching on sends a full refresh to catch up.
    if (FEnabled)
        Notify(TDataEvent::deDataSetChange, nullptr);
}

// Turns data set events into signals, a change between open and closed first. That comparison
// covers deOpen and deClose, which need nothing further, and also a change that went by while
// events were off.
void TDataSource::Notify(TDataEvent event, TField* field)
{
    if (!FEnabled)
        return;
    const bool active = FDataSet && FDataSet->Active();
    // Counts from 0 for the listeners: -1 when closed or without a row, and the record count while
    // inserting, one past the last stored row.
    const int row = active ? FDataSet->RecNo() - 1 : -1;
    if (active != FLastActive) {
        FLastActive = active;
        emit activeChanged(active);
        emit layoutChanged();
    }
    switch (event) {
    case TDataEvent::deOpen:
    case TDataEvent::deClose: break;
    case TDataEvent::deDataSetChange:
        emit dataChanged();
        emit currentChanged(row);
        break;
    case TDataEvent::deRecordChange: emit recordChanged(field); break;
    case TDataEvent::deScroll: emit currentChanged(row); break;
    }
    if (OnDataChange) {
        // The handler gets a field only when that single field changed; null tells it that the row
        // or the whole set may be different.
        TField* changed = event == TDataEvent::deRecordChange ? field : nullptr;
        Dispatch(this, [&] { OnDataChange(this, changed); });
    }
}
