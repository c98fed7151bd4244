#include "vcl/Clock.h"
#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {

std::function<TDateTime()>& ClockFunction()
{
    static std::function<TDateTime()> clock;
    return clock;
}

constexpr double kUnixEpochSerial = 25569.0; // 1 January 1970 as a day serial
constexpr int64_t kMsPerDay = 86400000;

// The local offset from UTC, looked up again once a minute: asking the time zone on every call
// costs microseconds, which a million-row loop that reads the time per row would feel.
int64_t LocalOffsetMs(int64_t utcMs)
{
    static bool cached = false;
    static int64_t cachedAt = 0;
    static int64_t offset = 0;
    if (!cached || utcMs - cachedAt > 60000 || utcMs < cachedAt) {
        cached = true;
        offset = int64_t(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        cachedAt = utcMs;
    }
    return offset;
}

} // namespace

TDateTime Now()
{
    if (ClockFunction())
        return ClockFunction()();
    const int64_t utcMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t localMs = utcMs + LocalOffsetMs(utcMs);
    const int64_t days = localMs >= 0 ? localMs / kMsPerDay : -((-localMs + kMsPerDay - 1) / kMsPerDay);
    const int64_t msOfDay = localMs - days * kMsPerDay;
    return kUnixEpochSerial + double(days) + double(msOfDay) / kMsPerDay;
}

TDateTime Date()
{
    return std::trunc(Now());
}

void SetClock(std::function<TDateTime()> clock)
{
    ClockFunction() = std::move(clock);
}
