#pragma once

#include <QDateTime>

#include <optional>
#include <string_view>

namespace base {

// Date-times in this system are wall-clock times without a zone, as the loggers keep them.
// They are held as QDateTime in UTC so that adding minutes or hours never jumps over a
// daylight-saving gap of the machine's own zone: the fields are the local wall-clock fields.
QDateTime naive(const QDate& date, const QTime& time);

// Wall-clock date-times counted as seconds since 1970-01-01 00:00:00 read as if it were UTC, so that
// a day always has 86,400 of them and no summer-time change bends a plot or a duration.
// "YYYY-MM-DD HH:MM:SS" (or with "T"), as the database gives it in text; nothing when it is not one.
std::optional<qint64> wallSeconds(std::string_view text);
qint64 wallSeconds(const QDateTime& naiveTime);
QDateTime fromWallSeconds(qint64 seconds);

// The computer's clock, injectable so that tests can set it (clock set back, summer time).
class Clock {
public:
    virtual ~Clock() = default;
    // The current local wall-clock time, as a naive date-time.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

} // namespace base
