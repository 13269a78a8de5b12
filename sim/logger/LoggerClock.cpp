#include "sim/logger/LoggerClock.h"

#include "base/Clock.h"

#include <array>

namespace sim {

namespace {

const QDate Epoch(2000, 1, 1);

QDate lastSunday(int year, int month) {
    QDate d(year, month, 31);
    while (d.dayOfWeek() != Qt::Sunday)
        d = d.addDays(-1);
    return d;
}

// Standard-time seconds of the start and end of summer time, per year 2000..2127 (computed once).
struct SummerBounds {
    qint64 start = 0; // last Sunday of March 03:00 standard time
    qint64 end = 0;   // last Sunday of October 03:00 standard time (04:00 summer time)
};

const SummerBounds& boundsOf(int year) {
    static const std::array<SummerBounds, 128> table = [] {
        std::array<SummerBounds, 128> t{};
        for (int i = 0; i < int(t.size()); ++i) {
            t[i].start = LoggerClock::ToSeconds(base::naive(lastSunday(2000 + i, 3), QTime(3, 0)));
            t[i].end = LoggerClock::ToSeconds(base::naive(lastSunday(2000 + i, 10), QTime(3, 0)));
        }
        return t;
    }();
    static const SummerBounds none{};
    const int i = year - 2000;
    return (i >= 0 && i < int(table.size())) ? table[i] : none;
}

} // namespace

QDateTime SummerTimeStart(int year) {
    return base::naive(lastSunday(year, 3), QTime(3, 0));
}

QDateTime SummerTimeEnd(int year) {
    return base::naive(lastSunday(year, 10), QTime(4, 0));
}

qint64 LoggerClock::ToSeconds(const QDateTime& naive) {
    return Epoch.daysTo(naive.date()) * 86400 + naive.time().msecsSinceStartOfDay() / 1000;
}

QDateTime LoggerClock::FromSeconds(qint64 seconds) {
    const qint64 days = floorDiv(seconds, 86400);
    const qint64 rest = seconds - days * 86400;
    return base::naive(Epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest * 1000)));
}

bool LoggerClock::SummerAt(qint64 standardSeconds) {
    // Summer time lies inside one calendar year, so the year of the standard time decides.
    const int year = Epoch.addDays(floorDiv(standardSeconds, 86400)).year();
    const SummerBounds& b = boundsOf(year);
    return standardSeconds >= b.start && standardSeconds < b.end;
}

QDateTime LoggerClock::WallAt(qint64 standardSeconds) {
    return FromSeconds(standardSeconds + (SummerAt(standardSeconds) ? 3600 : 0));
}

void LoggerClock::setWall(const QDateTime& wall) {
    const qint64 w = ToSeconds(wall);
    standard_ = SummerAt(w - 3600) ? w - 3600 : w;
}

} // namespace sim
