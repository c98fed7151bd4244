/*
 * Turns text into typed values and back for fields and for search criteria. ReadTextAs reads a
 * text as one field type and reports bad text in a status instead of throwing. ReadCriterionAs
 * first classifies how a number is written with dots and commas, rewrites it when the meaning is
 * clear and passes it to ReadTextAs. Decimal and date conventions come from the global
 * FormatSettings, so results depend on it, and ReadTextAs may change its date format for the
 * length of one reading.
 */
#include "vcl/FieldConversions.h"
#include "DBCommon.h"
#include "vcl/ScopeGuard.h"
#include "vcl/SysUtils.h"
#include <QDateTime>
#include <cmath>

namespace vcl::db {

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
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the ++i uses up its
            // second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate is no character
        }
        if (c < 0x800) {
            // The letter é, U+00E9, becomes C3 here and A9 in the shared last push.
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

QString FloatText(double value)
{
    // Format 'f' never uses an exponent: 1e20 comes out as a 1 and twenty zeros.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (FormatSettings.DecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), FormatSettings.DecimalSeparator);
    return text;
}

TDateTime FromQDateTime(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Takes the date and clock time as they read; the time zone is not kept.
    return ComposeDateTime(EncodeDate(d.year(), d.month(), d.day()), EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
}

QDateTime ToQDateTime(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

bool FitsInt64(double value)
{
    // The limits lie a little inside the int64 range, so callers can round with llround without
    // overflow; NaN and infinities fail the first test.
    return std::isfinite(value) && value >= -9.2e18 && value <= 9.2e18;
}

} // namespace vcl::db

namespace {

// An unknown word returns false and leaves `value` alone.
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

bool TextToDateTime(const QString& text, TDateTime& value)
{
    // The ISO form is tried first, whatever date format is set.
    return IsoTextToDateTime(Trim(text), value) || TryStrToDateTime(text, value);
}

// Digits alone, with a sign perhaps: an integer, however large.
bool IsIntegerText(const QString& text)
{
    // Asked once a parse has failed, to tell a number that is too large from a text that is no
    // number: "99999999999999999999" against "12a".
    const QString t = Trim(text);
    const qsizetype start = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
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

// How a number is written, for the criteria's reading.
enum class TNumberForm : uint8_t {
    Plain,        // as ReadTextAs reads it
    Thousands,    // digits grouped by two or more dots, no comma: "2.500.000"
    OneGroup,     // one dot before three digits, no comma: "1.000"
    DecimalComma, // "1.234.567,89", "1000000,5", "0,5"
    Malformed,    // a comma, but not in that form
};

bool AllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Digits, either alone or grouped by dots: a first group of one to three digits that does not
// start with 0, then groups of three. `dots` gets how many.
bool IsGroupedDigits(QStringView text, qsizetype& dots)
{
    const QList<QStringView> groups = text.split(QLatin1Char('.'));
    dots = groups.size() - 1;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView group = groups[i];
        if (!AllDigits(group))
            return false;
        // Length rules count only when there are dots: "1000000" passes, "1.234.567" passes with
        // two, and "0.500" and "12.5" fail.
        if (dots > 0 && (i == 0 ? group.size() > 3 || group[0] == QLatin1Char('0') : group.size() != 3))
            return false;
    }
    return true;
}

// Expects trimmed text. A comma decides first: "1.234,5" is DecimalComma, while "1,234.5" is
// Malformed because its decimals hold a dot. Without a comma, "12.5" stays Plain, its last group
// being too short.
TNumberForm WrittenForm(const QString& trimmed)
{
    const bool hasSign = trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'));
    const QStringView body = QStringView(trimmed).mid(hasSign ? 1 : 0);
    qsizetype dots = 0;
    const qsizetype comma = body.indexOf(QLatin1Char(','));
    if (comma >= 0)
        return IsGroupedDigits(body.left(comma), dots) && AllDigits(body.mid(comma + 1)) ? TNumberForm::DecimalComma
                                                                                        : TNumberForm::Malformed;
    if (!body.contains(QLatin1Char('.')) || !IsGroupedDigits(body, dots))
        return TNumberForm::Plain;
    return dots == 1 ? TNumberForm::OneGroup : TNumberForm::Thousands;
}

// The text as ReadTextAs reads the same number: no thousands dots, the decimal separator for the
// comma. Its blanks stay, for ReadTextAs to take as it always does.
QString PlainNumber(const QString& text)
{
    QString plain = text;
    // The dots must go before the comma is replaced, or a new decimal dot would be removed too:
    // "1.234,5" becomes "1234,5" and then "1234.5".
    plain.remove(QLatin1Char('.'));
    plain.replace(QLatin1Char(','), FormatSettings.DecimalSeparator);
    return plain;
}

QString KindName(TFieldType type)
{
    if (type == TFieldType::ftBoolean)
        return QStringLiteral("lógico");
    if (IsIntegerType(type))
        return QStringLiteral("entero");
    if (type == TFieldType::ftFloat)
        return QStringLiteral("numérico");
    if (IsDateTimeType(type))
        return QStringLiteral("de fecha");
    return QStringLiteral("de texto");
}

TTextValue Refused(TFieldType type, TTextValue::TStatus status)
{
    TTextValue v;
    v.Status = status;
    v.TypeName = KindName(type);
    return v;
}

} // namespace


QString TTextValue::Error(const QString& text, const QString& fieldLabel) const
{
    // The three-argument arg() fills all places in one pass, so a "%2" typed in the value is shown
    // as it stands.
    return QStringLiteral("El valor '%1' del campo '%2' no es un valor %3 válido").arg(text, fieldLabel, TypeName);
}

// Range for integers here means 64 bits: 70000 reads well as a Smallint, and TField::CheckRange
// refuses it later.
TTextValue ReadTextAs(TFieldType type, const QString& text, const QString& dateFormat)
{
    using TStatus = TTextValue::TStatus;
    TTextValue v;
    v.TypeName = KindName(type);
    bool ok = false;
    if (type == TFieldType::ftBoolean) {
        bool b = false;
        ok = TextToBool(text, b);
        v.Int = b ? 1 : 0;
        // A number that is no Boolean word, such as "7", counts as out of range rather than
        // invalid.
        v.Status = ok ? TStatus::Ok : IsIntegerText(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (IsIntegerType(type)) {
        ok = TryStrToInt64(text, v.Int);
        v.Status = ok ? TStatus::Ok : IsIntegerText(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (type == TFieldType::ftFloat) {
        ok = TryStrToFloat(text, v.Float);
        v.Status = ok ? TStatus::Ok : IsOverflowingReal(text) ? TStatus::OutOfRange : TStatus::Invalid;
    } else if (IsDateTimeType(type)) {
        // A format of the caller's holds for this reading only, whatever happens inside it.
        const QString saved = FormatSettings.ShortDateFormat;
        const auto restore = vcl::OnScopeExit([&] { FormatSettings.ShortDateFormat = saved; });
        if (!dateFormat.isEmpty())
            FormatSettings.ShortDateFormat = dateFormat;
        ok = TextToDateTime(text, v.Float);
        v.Status = ok ? TStatus::Ok : TStatus::Invalid;
    } else {
        v.Text = text;
        v.Status = TStatus::Ok;
    }
    return v;
}

TTextValue ReadCriterionAs(TFieldType type, const QString& text, const QString& dateFormat)
{
    // Boolean is an integer type, but its words need no look at dots and commas.
    const bool integer = IsIntegerType(type) && type != TFieldType::ftBoolean;
    if (!integer && type != TFieldType::ftFloat)
        return ReadTextAs(type, text, dateFormat);
    switch (WrittenForm(Trim(text))) {
    case TNumberForm::Plain: return ReadTextAs(type, text);
    case TNumberForm::Thousands: return ReadTextAs(type, PlainNumber(text));
    // ReadTextAs reads "1.000" as one: a thousand here would change what a condition finds unseen.
    case TNumberForm::OneGroup:
        // For an integer "1.000" can only mean 1000; for a real it could be 1 or 1000, so the
        // caller is told Ambiguous.
        return integer ? ReadTextAs(type, PlainNumber(text)) : Refused(type, TTextValue::TStatus::Ambiguous);
    case TNumberForm::DecimalComma:
        // Any decimals rule out an integer, even "2,0"; for a real "0,5" is read as a half.
        return integer ? Refused(type, TTextValue::TStatus::Invalid) : ReadTextAs(type, PlainNumber(text));
    case TNumberForm::Malformed: break;
    }
    return Refused(type, TTextValue::TStatus::Invalid);
}
