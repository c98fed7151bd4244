#include "vcl/Clock.h"
#include <QDateTime>
#include <cmath>

namespace {
std::function<TDateTime()>& ClockFunction()
{
    static std::function<TDateTime()> clock;
    return clock;
}
}

TDateTime Now()
{
    if (ClockFunction())
        return ClockFunction()();
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime Date()
{
    return std::trunc(Now());
}

void SetClock(std::function<TDateTime()> clock)
{
    ClockFunction() = std::move(clock);
}
