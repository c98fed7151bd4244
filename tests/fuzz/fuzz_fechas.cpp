// Date texts under any format settings. The input's first line gives the date separator (its
// first character), the second the short date format, every further line a text to read.
// Besides, a digest of the whole input picks a date, a time and a format of day, month and year in
// some order: what DateToStr writes under it must read back as the same value.
#include "FuzzCheck.h"
#include <vcl/Clock.h>
#include <vcl/DateTime.h>
#include <vcl/Exceptions.h>
#include <vcl/SysUtils.h>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

uint64_t Digest(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// Try functions answer false; they never throw.
template <typename F>
bool NoThrow(F&& f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
}

// The throwing form agrees with the Try form: the same value, or EConvertError.
template <typename F>
void AgreesWith(bool ok, TDateTime expected, F&& f)
{
    try {
        const TDateTime value = f();
        FUZZ_CHECK(ok);
        FUZZ_CHECK(value == expected);
    } catch (const EConvertError& e) {
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(!e.Message().isEmpty());
    }
}

void ReadText(const QString& format, const QString& text)
{
    TDateTime date = 0;
    const bool isDate = NoThrow([&] { return TryStrToDate(text, date); });
    AgreesWith(isDate, date, [&] { return StrToDate(text); });
    if (isDate) {
        FUZZ_CHECK(date == std::trunc(date));
        int y, m, d;
        DecodeDate(date, y, m, d);
        TDateTime again = 0;
        FUZZ_CHECK(TryEncodeDate(y, m, d, again) && again == date);
    }

    TDateTime dateTime = 0;
    const bool isDateTime = NoThrow([&] { return TryStrToDateTime(text, dateTime); });
    AgreesWith(isDateTime, dateTime, [&] { return StrToDateTime(text); });
    if (isDate)
        FUZZ_CHECK(isDateTime && dateTime == date);
    if (isDateTime) {
        int y, m, d;
        DecodeDate(dateTime, y, m, d);
        FUZZ_CHECK(y >= 1 && m >= 1 && d >= 1);
    }

    // Writing never fails, whatever the format.
    (void)FormatDateTime(format, dateTime);
    (void)DateToStr(date);
    (void)DateTimeToStr(dateTime);
}

// A separator that can stand between the numbers: anything but an ASCII digit.
QChar UsableSeparator(QChar c)
{
    return (c.unicode() >= u'0' && c.unicode() <= u'9') ? QLatin1Char('-') : c;
}

// A character FormatDateTime copies as it is: no token letter, quote or slash.
bool CopiedAsIs(QChar c)
{
    return !QStringLiteral("dmyhnsz\"'/").contains(c.toLower());
}

void RoundTrip(uint64_t bits, QChar separator)
{
    static const char* const kDays[] = {"d", "dd"};
    static const char* const kMonths[] = {"m", "mm", "M", "MM"};
    static const char* const kYears[] = {"yyyy", "YYYY", "yy"};
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

    const int* order = kOrders[bits % 6];
    bits /= 6;
    const QString parts[3] = {QLatin1String(kDays[bits % 2]), QLatin1String(kMonths[(bits / 2) % 4]),
                              QLatin1String(kYears[(bits / 8) % 3])};
    const bool twoDigitYear = (bits / 8) % 3 == 2;
    bits /= 24;
    // The format names the separator with "/" or, when it is copied as it is, by itself.
    const QString joint = (bits % 2 && CopiedAsIs(separator)) ? QString(separator) : QStringLiteral("/");
    bits /= 2;
    const QString format = parts[order[0]] + joint + parts[order[1]] + joint + parts[order[2]];

    const int year = 1 + int(bits % 9999);
    bits /= 9999;
    const int month = 1 + int(bits % 12);
    bits /= 12;
    const int day = 1 + int(bits % uint64_t(DaysInMonth(year, month)));
    bits /= 31;
    const bool withTime = bits % 4 != 0;
    bits /= 4;
    const int hour = withTime ? int(bits % 24) : 0;
    const int minute = withTime ? int((bits / 24) % 60) : 0;
    const int second = withTime ? int((bits / 1440) % 60) : 0;

    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = format;
    FormatSettings.DateSeparator = separator;
    const TDateTime date = EncodeDate(year, month, day);
    const QString dateText = DateToStr(date);
    const QString dateTimeText = withTime ? dateText + QString::asprintf(" %02d:%02d:%02d", hour, minute, second) : dateText;
    // DateTimeToStr leaves out a midnight time.
    const QString expectedText = hour || minute || second ? dateTimeText : dateText;
    TDateTime read = 0, readTime = 0;
    const bool ok = TryStrToDate(dateText, read);
    const bool okTime = TryStrToDateTime(dateTimeText, readTime);
    const QString written = okTime ? DateTimeToStr(readTime) : QString();
    FormatSettings = saved;

    if (!ok || !okTime)
        std::fprintf(stderr, "format [%s] separator U+%04X: [%s] [%s]\n", qPrintable(format), separator.unicode(),
                     qPrintable(dateText), qPrintable(dateTimeText));
    FUZZ_CHECK(ok && okTime);
    int y, m, d, h, mi, s, ms;
    DecodeDate(readTime, y, m, d);
    DecodeTime(readTime, h, mi, s, ms);
    if (h != hour || mi != minute || s != second || ms != 0 || (!twoDigitYear && written != expectedText))
        std::fprintf(stderr, "[%s] read back as %04d-%02d-%02d %02d:%02d:%02d.%03d, written [%s]\n",
                     qPrintable(dateTimeText), y, m, d, h, mi, s, ms, qPrintable(written));
    FUZZ_CHECK(h == hour && mi == minute && s == second && ms == 0);
    FUZZ_CHECK(m == month && d == day);
    if (!twoDigitYear) {
        FUZZ_CHECK(read == date);
        FUZZ_CHECK(y == year);
        FUZZ_CHECK(written == expectedText);
        return;
    }
    // Two digits name the year within the 50 years around today.
    int currentYear, unused1, unused2;
    DecodeDate(Date(), currentYear, unused1, unused2);
    FUZZ_CHECK((y - year) % 100 == 0);
    FUZZ_CHECK(y >= currentYear - 50 && y < currentYear + 50);
    FUZZ_CHECK(read == std::trunc(readTime) || read == -std::trunc(-readTime));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = input.split(QLatin1Char('\n'));
    const QChar separator = lines.value(0).isEmpty() ? QLatin1Char('/') : lines[0].at(0);
    const QString format = lines.value(1);

    const TFormatSettings saved = FormatSettings;
    FormatSettings.DateSeparator = separator;
    FormatSettings.ShortDateFormat = format;
    for (qsizetype i = 2; i < lines.size(); ++i)
        ReadText(format, lines[i]);

    // Any value at all, finite or not, is written without fault.
    const uint64_t h = Digest(data, size);
    double any;
    std::memcpy(&any, &h, sizeof any);
    (void)FormatDateTime(format, any);
    (void)DateTimeToStr(any);
    (void)DateTimeToIsoText(any);
    FormatSettings = saved;

    RoundTrip(h, UsableSeparator(separator));
    return 0;
}
