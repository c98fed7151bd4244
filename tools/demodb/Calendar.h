#pragma once
// Proleptic Gregorian day arithmetic on day numbers (days since 1970-01-01) and stamps
// (seconds since 1970-01-01 00:00:00, no time zone): all the generator needs, in integers.
#include <cstdint>
#include <string_view>

namespace demodb {

struct CivilDate {
    int year;
    int month;
    int day;
};

constexpr int64_t DaysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilDate CivilFromDays(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

constexpr bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr int LastDayOfMonth(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// 0 = Sunday ... 6 = Saturday; 1970-01-01 was a Thursday.
constexpr int WeekDay(int64_t days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

// Payments due on a weekend are made on the Friday before.
constexpr int64_t PreviousBusinessDay(int64_t days)
{
    const int wd = WeekDay(days);
    return wd == 6 ? days - 1 : wd == 0 ? days - 2 : days;
}

constexpr int64_t kSecondsPerDay = 86400;

constexpr int64_t Stamp(int64_t days, int hour = 0, int minute = 0, int second = 0)
{
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

constexpr int64_t DayOfStamp(int64_t stamp)
{
    return (stamp >= 0 ? stamp : stamp - (kSecondsPerDay - 1)) / kSecondsPerDay;
}

// "YYYY-MM-DD HH:MM:SS", the stored text of every date-time (years 0 to 9999), written into a
// buffer of at least 19 bytes; digit by digit because it runs twice for every accumulated value.
inline std::string_view FormatStamp(int64_t stamp, char* buffer)
{
    const int64_t days = DayOfStamp(stamp);
    const int seconds = static_cast<int>(stamp - days * kSecondsPerDay);
    const CivilDate d = CivilFromDays(days);
    auto put = [&](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            buffer[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, d.year, 4);
    buffer[4] = '-';
    put(5, d.month, 2);
    buffer[7] = '-';
    put(8, d.day, 2);
    buffer[10] = ' ';
    put(11, seconds / 3600, 2);
    buffer[13] = ':';
    put(14, seconds / 60 % 60, 2);
    buffer[16] = ':';
    put(17, seconds % 60, 2);
    return {buffer, 19};
}

} // namespace demodb
