/*
 * Converts between TDateTime, calendar parts and ISO text. A TDateTime is a double whose whole
 * part counts days from 30 December 1899 and whose fraction is the time of day. Before that date
 * the fraction still measures time forward from midnight, so ComposeDateTime subtracts it and
 * DecodeTime drops the sign. Encoding raises EConvertError on bad parts, while the Try and ISO
 * readers return false.
 */
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include <cmath>
#include <cstdio>

namespace {
constexpr int64_t DateDelta = 693594; // days from 1 January 0001 to 30 December 1899
constexpr int64_t MsPerDay = 86400000;
constexpr int64_t LastDay = 2958465; // 31 December 9999
// Entry [leap][m] is the number of days up to the end of month m. Neighbouring entries differ by
// the length of a month.
constexpr int CumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInMonth(int year, int month)
{
    const int leap = IsLeapYear(year) ? 1 : 0;
    return CumulativeDays[leap][month] - CumulativeDays[leap][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // DaysInMonth comes last because it indexes the table with month, which must already be known
    // to lie in 1 to 12.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    const int64_t y = year - 1;
    // For 1 January 1900, y is 1899: 693135 + 474 - 18 + 4 + 0 + 1 = 693596, and taking off
    // DateDelta leaves 2.
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + CumulativeDays[IsLeapYear(year) ? 1 : 0][month - 1] + day;
    result = static_cast<double>(days - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Fecha no válida: año %1, mes %2, día %3").arg(year).arg(month).arg(day));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        throw EConvertError(QStringLiteral("Hora no válida"));
    // The 60.0 makes the sum a double, so the division keeps the fraction: 18:00 is 64800000 /
    // 86400000 = 0.75.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / MsPerDay;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    // Day -1 at 06:00 is -1.25, not -0.75; truncation then still finds day -1.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    // Checked before the conversion: a huge or non-finite double has no integer value.
    if (!std::isfinite(value) || value <= -double(DateDelta) || value >= double(LastDay + 1)) {
        // Month 0 and day 0 mark a value with no calendar date.
        year = month = day = 0;
        return;
    }
    int64_t days = static_cast<int64_t>(std::trunc(value)) + DateDelta; // days since 1 January 0001, 1-based
    int64_t d = days - 1;
    int64_t y = 1;
    const int64_t n400 = d / 146097; d %= 146097; y += n400 * 400;
    // The last day of a 400-year cycle would count as a fifth century, so the quotient is held at
    // 3. On 31 December 2000, d is 146096 here and 146096 / 36524 is 4; the same clamp on n1 below
    // then leaves day 365 of the year 2000, counted from 0.
    int64_t n100 = d / 36524; if (n100 == 4) n100 = 3; d -= n100 * 36524; y += n100 * 100;
    const int64_t n4 = d / 1461; d %= 1461; y += n4 * 4;
    int64_t n1 = d / 365; if (n1 == 4) n1 = 3; d -= n1 * 365; y += n1;
    year = static_cast<int>(y);
    const int leap = IsLeapYear(year) ? 1 : 0;
    int m = 1;
    // d counts from 0 within the year, so d = 31 moves on to February and gives day 1.
    while (m < 12 && d >= CumulativeDays[leap][m])
        ++m;
    month = m;
    day = static_cast<int>(d - CumulativeDays[leap][m - 1] + 1);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    if (!std::isfinite(value)) {
        hour = minute = second = millisecond = 0;
        return;
    }
    const double fraction = std::fabs(value - std::trunc(value));
    int64_t ms = static_cast<int64_t>(std::llround(fraction * MsPerDay));
    // A fraction just under 1 can round up to 24:00. It is held at 23:59:59.999, since DecodeDate
    // has already settled on the earlier day.
    if (ms >= MsPerDay)
        ms = MsPerDay - 1;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

QString DateTimeToIsoText(TDateTime value)
{
    // The end of the last day there is: its 24:00, which both engines order after every time of
    // that day. A period "before the day after the final date" needs it on 31 December 9999.
    if (value == double(LastDay + 1))
        return QStringLiteral("9999-12-31 24:00:00");
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    char buffer[32];
    // Milliseconds are dropped, not rounded: 10:00:00.900 is written as 10:00:00.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return QString::fromLatin1(buffer);
}

// Takes a date alone or followed by a blank or T and hours and minutes, then optional seconds and
// an optional fraction. Anything left over makes it fail, and result is written only on success.
bool IsoTextToDateTime(const char* p, std::size_t n, TDateTime& result)
{
    // Checks the length before reading, so p needs no terminator.
    auto digits = [&](std::size_t at, std::size_t count, int& out) {
        if (at + count > n)
            return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            out = out * 10 + (p[i] - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    // The length test stands before p[4] and p[7] are read, which keeps short text within bounds.
    if (!digits(0, 4, y) || n < 10 || p[4] != '-' || !digits(5, 2, mo) || p[7] != '-' || !digits(8, 2, d))
        return false;
    std::size_t at = 10;
    if (at < n) {
        if (p[at] != ' ' && p[at] != 'T')
            return false;
        if (!digits(at + 1, 2, h) || at + 3 >= n || p[at + 3] != ':' || !digits(at + 4, 2, mi))
            return false;
        at += 6;
        if (at < n) {
            if (p[at] != ':' || !digits(at + 1, 2, s))
                return false;
            at += 3;
            if (at < n) {
                if (p[at] != '.')
                    return false;
                ++at;
                int scale = 100;
                while (at < n && p[at] >= '0' && p[at] <= '9') {
                    // The scale runs 100, 10, 1 and then 0, so ".5" adds 500 ms and ".1239" adds
                    // 123; digits past the third are accepted but count for nothing.
                    ms += (p[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                }
                if (at != n)
                    return false;
            }
        }
    }
    TDateTime date;
    if (!TryEncodeDate(y, mo, d, date) || h > 23 || mi > 59 || s > 59)
        return false;
    result = ComposeDateTime(date, (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / MsPerDay);
    return true;
}

bool IsoTextToDateTime(const QString& text, TDateTime& result)
{
    const QByteArray latin = text.toLatin1();
    return IsoTextToDateTime(latin.constData(), static_cast<std::size_t>(latin.size()), result);
}
