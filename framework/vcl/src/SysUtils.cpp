/*
 * Converts between text and integers, floating-point numbers and dates, guided by the global
 * FormatSettings. Parsing comes in pairs: a Try function reports failure by its result and leaves
 * the output untouched, and its StrTo counterpart raises EConvertError quoting the text. Date
 * parsing first scans the numbers, then assigns them to day, month and year in the order of
 * ShortDateFormat, so a change of settings changes the meaning of the same input. Formatting walks
 * a pattern for dates, and for numbers derives digit counts from the pattern and takes separators
 * from a locale.
 */
#include "vcl/SysUtils.h"
#include "vcl/Clock.h"
#include "vcl/Exceptions.h"
#include <cmath>
#include <QStringList>
#include <limits>

TFormatSettings FormatSettings;

namespace {

bool IsTrimmed(QChar c)
{
    // Control characters, tabs and line breaks count as blanks along with the space; a
    // non-breaking space (160) does not.
    return c.unicode() <= 32;
}

// The offending text as a message shows it: control characters made visible, long texts cut.
QString Quoted(const QString& text)
{
    QString shown;
    const int limit = 60;
    for (int i = 0; i < text.size() && i < limit; ++i) {
        const QChar c = text.at(i);
        // Surrogates are replaced too, so the cut after 60 units cannot leave half a pair in the
        // message.
        shown += (c.unicode() < 32 || c.isSurrogate()) ? QChar(0xFFFD) : c;
    }
    if (text.size() > limit)
        shown += QStringLiteral("...");
    return QLatin1Char('\'') + shown + QLatin1Char('\'');
}

// Accepts surrounding spaces, one optional sign and decimal digits. Tabs are refused, and value is
// written only on success.
bool ParseInt64(const QString& text, int64_t& value)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    int end = n;
    while (end > i && text.at(end - 1) == QLatin1Char(' '))
        --end;
    bool negative = false;
    if (i < end && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= end)
        return false;
    uint64_t magnitude = 0;
    // The negative side reaches one further, so that -9223372036854775808 can be read.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        const uint64_t digit = c - u'0';
        // Tests before multiplying, so magnitude never passes the limit. For a positive number at
        // 922337203685477580, a next digit 7 is accepted, while 8 lowers the right side to
        // 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done unsigned, because the magnitude of the lowest value does not fit in
    // int64_t.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

enum class Part { Day, Month, Year };

// The order of day, month and year in the short date format.
void DateOrder(Part order[3])
{
    const QString format = FormatSettings.ShortDateFormat.toLower();
    int count = 0;
    bool seen[3] = {false, false, false};
    for (QChar c : format) {
        Part p;
        if (c == QLatin1Char('d')) p = Part::Day;
        else if (c == QLatin1Char('m')) p = Part::Month;
        else if (c == QLatin1Char('y')) p = Part::Year;
        else continue;
        // Only the first appearance of each letter counts, so "dd/mm/yyyy" yields day, month,
        // year. A format lacking one of the three falls back to that same order.
        if (!seen[int(p)] && count < 3) {
            seen[int(p)] = true;
            order[count++] = p;
        }
    }
    if (count != 3) {
        order[0] = Part::Day;
        order[1] = Part::Month;
        order[2] = Part::Year;
    }
}

// Reads the date at the front of text; `rest` receives what follows it.
bool ScanDate(const QString& text, TDateTime& value, QString* rest)
{
    const QString t = Trim(text);
    const QChar separator = FormatSettings.DateSeparator;
    int numbers[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int count = 0;
    int i = 0;
    const int n = t.size();
    while (count < 3) {
        int start = i;
        int number = 0;
        // Nine digits at most keep number within an int. A tenth is left unread and makes the text
        // fail, as it is neither a separator nor a blank.
        while (i < n && t.at(i).unicode() >= u'0' && t.at(i).unicode() <= u'9' && i - start < 9) {
            number = number * 10 + (t.at(i).unicode() - u'0');
            ++i;
        }
        if (i == start)
            return false;
        numbers[count] = number;
        lengths[count] = i - start;
        ++count;
        // A separator is consumed only when another number may follow, and then the number is
        // required: "5/3/" fails on the next pass.
        if (i < n && t.at(i) == separator && count < 3)
            ++i;
        else
            break;
    }
    if (count < 2)
        return false;
    // With rest given, the remainder is the caller's to judge: "1/2/2024 10:30" leaves " 10:30".
    // Without it the date must use up the whole text.
    if (rest) {
        *rest = t.mid(i);
    } else if (i != n) {
        return false;
    }
    Part order[3];
    DateOrder(order);
    int year = 0, month = 0, day = 0, yearLength = 4;
    int current, unused1, unused2;
    DecodeDate(Date(), current, unused1, unused2);
    if (count == 2) {
        // Two numbers: day and month in their order, the current year.
        int k = 0;
        // Skipping the year keeps the relative order of the other two: "3/5" is 3 May under
        // day-month-year and 5 March under month-day-year.
        for (Part p : order) {
            if (p == Part::Year)
                continue;
            (p == Part::Day ? day : month) = numbers[k++];
        }
        year = current;
    } else {
        for (int k = 0; k < 3; ++k) {
            switch (order[k]) {
            case Part::Day: day = numbers[k]; break;
            case Part::Month: month = numbers[k]; break;
            case Part::Year: year = numbers[k]; yearLength = lengths[k]; break;
            }
        }
        // The digits typed decide, not the value, so "0024" stays the year 24 while "24" gets a
        // century.
        if (yearLength <= 2) {
            // Two-digit years fall within the 50 years around today.
            const int centuryBase = current - 50;
            // With 2024 as the current year the base is 1974: 80 becomes 1980, while 30 first
            // becomes 1930, lies below the base and moves to 2030. The window therefore runs from
            // 1974 to 2073.
            year += centuryBase / 100 * 100;
            if (year < centuryBase)
                year += 100;
        }
    }
    return TryEncodeDate(year, month, day, value);
}

bool ScanTime(const QString& text, TDateTime& value)
{
    const QString t = Trim(text);
    // An absent time is midnight, which is how TryStrToDateTime accepts a date alone.
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    const QStringList parts = t.split(QLatin1Char(':'));
    // Hours and minutes are required; missing seconds stay 0.
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int values[3] = {0, 0, 0};
    for (int k = 0; k < parts.size(); ++k) {
        // Digits only: toInt alone would take a sign or blanks, and a negative hour.
        if (parts[k].isEmpty() || parts[k].size() > 2)
            return false;
        for (QChar c : parts[k])
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return false;
        values[k] = parts[k].toInt();
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return false;
    value = EncodeTime(values[0], values[1], values[2], 0);
    return true;
}

} // namespace

QString Trim(const QString& text)
{
    int start = 0;
    int end = text.size();
    while (start < end && IsTrimmed(text.at(start)))
        ++start;
    while (end > start && IsTrimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString TrimLeft(const QString& text)
{
    int start = 0;
    while (start < text.size() && IsTrimmed(text.at(start)))
        ++start;
    return text.mid(start);
}

QString TrimRight(const QString& text)
{
    int end = text.size();
    while (end > 0 && IsTrimmed(text.at(end - 1)))
        --end;
    return text.left(end);
}

bool TryStrToInt64(const QString& text, int64_t& value)
{
    return ParseInt64(text, value);
}

int64_t StrToInt64(const QString& text)
{
    int64_t value = 0;
    if (!ParseInt64(text, value))
        throw EConvertError(QStringLiteral("%1 no es un valor entero válido").arg(Quoted(text)));
    return value;
}

bool TryStrToInt(const QString& text, int& value)
{
    // Parsed in 64 bits first, so a number too large for an int is refused instead of wrapped.
    int64_t wide = 0;
    if (!ParseInt64(text, wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(wide);
    return true;
}

int StrToInt(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("%1 no es un valor entero válido").arg(Quoted(text)));
    return value;
}

QString IntToStr(int64_t value)
{
    return QString::number(value);
}

bool TryStrToFloat(const QString& text, double& value)
{
    QString t = Trim(text);
    if (t.isEmpty())
        return false;
    if (FormatSettings.DecimalSeparator != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.')))
            return false;
        t.replace(FormatSettings.DecimalSeparator, QLatin1Char('.'));
    }
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'+' || u == u'e' || u == u'E'))
            return false;
    }
    bool ok = false;
    const double parsed = t.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloat(const QString& text)
{
    double value = 0;
    if (!TryStrToFloat(text, value))
        throw EConvertError(QStringLiteral("%1 no es un valor numérico válido").arg(Quoted(text)));
    return value;
}

bool TryStrToDate(const QString& text, TDateTime& value)
{
    return ScanDate(text, value, nullptr);
}

TDateTime StrToDate(const QString& text)
{
    TDateTime value = 0;
    if (!TryStrToDate(text, value))
        throw EConvertError(QStringLiteral("%1 no es una fecha válida").arg(Quoted(text)));
    return value;
}

bool TryStrToDateTime(const QString& text, TDateTime& value)
{
    QString rest;
    TDateTime date = 0, time = 0;
    if (!ScanDate(text, date, &rest))
        return false;
    // A blank must part date and time, so extra characters stuck to the date are an error.
    if (!rest.isEmpty() && !rest.at(0).isSpace())
        return false;
    if (!ScanTime(rest, time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

TDateTime StrToDateTime(const QString& text)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value))
        throw EConvertError(QStringLiteral("%1 no es una fecha y hora válida").arg(Quoted(text)));
    return value;
}

QString FormatDateTime(const QString& format, TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    QString out;
    const int n = format.size();
    // Set by an hour and kept across a colon, so that a following "m" or "mm" means minutes:
    // "hh:mm" gives hour and minutes, "dd/mm" day and month.
    bool lastWasHour = false;
    auto count = [&](int at, QChar c) {
        int k = at;
        while (k < n && format.at(k).toLower() == c)
            ++k;
        return k - at;
    };
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };
    // There is no step in the loop header: each branch must advance i past what it has consumed.
    for (int i = 0; i < n;) {
        const QChar c = format.at(i);
        const QChar lower = c.toLower();
        // Quoted text is copied literally without its quotes. An unclosed quote runs to the end of
        // the format, and i then passes n and ends the loop.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int k = i + 1;
            while (k < n && format.at(k) != c)
                out += format.at(k++);
            i = k + 1;
            continue;
        }
        if (lower == QLatin1Char('d')) {
            const int k = count(i, lower);
            out += k >= 2 ? pad(d, 2) : QString::number(d);
            i += k;
        } else if (lower == QLatin1Char('m')) {
            const int k = count(i, lower);
            // Only one or two lowercase letters can be minutes; "MM" is the month even right after
            // an hour.
            if (lastWasHour && c == QLatin1Char('m') && format.at(i) == QLatin1Char('m') && k <= 2)
                out += k >= 2 ? pad(mi, 2) : QString::number(mi);
            else
                out += k >= 2 ? pad(mo, 2) : QString::number(mo);
            lastWasHour = false;
            i += k;
        } else if (lower == QLatin1Char('y')) {
            const int k = count(i, lower);
            // One or two letters give the year within its century, so 2005 prints as 05; longer
            // runs give four digits.
            out += k <= 2 ? pad(y % 100, 2) : pad(y, 4);
            i += k;
        } else if (lower == QLatin1Char('h')) {
            const int k = count(i, lower);
            out += k >= 2 ? pad(h, 2) : QString::number(h);
            lastWasHour = true;
            i += k;
            continue;
        } else if (lower == QLatin1Char('n')) {
            const int k = count(i, lower);
            out += k >= 2 ? pad(mi, 2) : QString::number(mi);
            i += k;
        } else if (lower == QLatin1Char('s')) {
            const int k = count(i, lower);
            out += k >= 2 ? pad(s, 2) : QString::number(s);
            i += k;
        } else if (lower == QLatin1Char('z')) {
            const int k = count(i, lower);
            out += k >= 3 ? pad(ms, 3) : QString::number(ms);
            i += k;
        } else if (c == QLatin1Char('/')) {
            // The slash stands for the configured separator, while a colon falls through to the
            // last branch and is copied unchanged.
            out += FormatSettings.DateSeparator;
            ++i;
        } else {
            out += c;
            ++i;
            // Leaves before the reset below, which would otherwise make the "mm" of "hh:mm" a
            // month.
            if (c == QLatin1Char(':'))
                continue;
        }
        if (lower != QLatin1Char('h') && c != QLatin1Char(':'))
            lastWasHour = false;
    }
    return out;
}

// Takes a pattern such as "#,##0.00". Zeros set the minimum digits, "#" after the point adds
// optional decimals, and a comma before the point turns grouping on. With a locale using comma and
// point, 1234.5 gives "1,234.50".
QString FormatFloat(const QString& format, double value, const QLocale& locale)
{
    // Infinity and NaN have no digits to arrange, so they bypass the pattern.
    if (!std::isfinite(value))
        return QString::number(value);
    const qsizetype point = format.indexOf(QLatin1Char('.'));
    const QStringView integral = point < 0 ? QStringView(format) : QStringView(format).left(point);
    const QStringView decimals = point < 0 ? QStringView() : QStringView(format).mid(point + 1);
    const bool grouped = integral.contains(QLatin1Char(','));
    const int minInteger = int(integral.count(QLatin1Char('0')));
    const int minDecimals = int(decimals.count(QLatin1Char('0')));
    const int maxDecimals = minDecimals + int(decimals.count(QLatin1Char('#')));

    // Plain digits first ("1234567.890"), then the optional decimals' zeros go.
    QString digits = QString::number(std::fabs(value), 'f', maxDecimals);
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? digits : digits.left(dot);
    QString fraction = dot < 0 ? QString() : digits.mid(dot + 1);
    while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // A pattern without a zero before the point drops a lone leading 0: 0.5 under "#.##" gives
    // ".5". Zero itself keeps its digit, as no fraction is left to show.
    if (whole == QLatin1String("0") && minInteger == 0 && !fraction.isEmpty())
        whole.clear();
    while (whole.size() < minInteger)
        whole.prepend(QLatin1Char('0'));
    // Works from the right, so each insertion leaves the positions still to come unchanged:
    // 1234567 becomes 1234,567 and then 1,234,567.
    if (grouped)
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, locale.groupSeparator());
    // A value that rounds to zero has no sign.
    const bool negative = value < 0 && (digits.count(QLatin1Char('0')) + (dot < 0 ? 0 : 1)) != digits.size();
    // Under "0.00", -0.004 has the digits "0.00": three zeros and a point make up all four
    // characters, so no sign is added. For -0.25 they do not, and the sign stays.
    QString text = negative ? locale.negativeSign() + whole : whole;
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + fraction;
    return text;
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(FormatSettings.ShortDateFormat, value);
}

QString DateTimeToStr(TDateTime value)
{
    int h, mi, s, ms;
    DecodeTime(value, h, mi, s, ms);
    QString text = DateToStr(value);
    // The time is left out at midnight. Milliseconds do not count, so a value within the first
    // second of the day shows the date alone.
    if (h || mi || s)
        text += QLatin1Char(' ') + FormatDateTime(QStringLiteral("hh:nn:ss"), value);
    return text;
}

QString UpperCase(const QString& text)
{
    return text.toUpper();
}

QString AsciiUpperCase(const QString& text)
{
    // Changes only a to z, so accented letters stay as they are and the length is kept; toUpper in
    // UpperCase can lengthen a text, as with the German sharp s.
    QString copy = text;
    for (QChar& c : copy)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return copy;
}
