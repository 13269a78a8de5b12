#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace sim {

// Summer time in the loggers' rule: from the last Sunday of March at 03:00 (clocks go to 04:00) to
// the last Sunday of October at 04:00 (clocks go back to 03:00), in wall-clock time.
QDateTime SummerTimeStart(int year);
QDateTime SummerTimeEnd(int year);

// The logger's real-time clock. It runs in standard (winter) time, counted in seconds from
// 2000-01-01 00:00, and shows the wall-clock time: standard time, plus one hour while summer time
// is in effect. Date-times are naive (base::naive).
class LoggerClock {
public:
    // Standard-time seconds of a naive date-time, and back.
    static qint64 ToSeconds(const QDateTime& naive);
    static QDateTime FromSeconds(qint64 seconds);

    // Summer time in effect at a standard-time instant.
    static bool SummerAt(qint64 standardSeconds);
    // The wall-clock time at a standard-time instant.
    static QDateTime WallAt(qint64 standardSeconds);

    qint64 standardSeconds() const { return standard_; }
    qint64 standardMinute() const { return floorDiv(standard_, 60); }
    QDateTime wall() const { return WallAt(standard_); }
    bool summer() const { return SummerAt(standard_); }

    void setStandardSeconds(qint64 seconds) { standard_ = seconds; }
    // Sets the clock from a wall-clock time. In the hour that exists twice at the end of summer
    // time the summer reading is taken.
    void setWall(const QDateTime& wall);
    void advance(qint64 seconds) { standard_ += seconds; }

    static qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

private:
    qint64 standard_ = 0;
};

} // namespace sim
