#pragma once

#include <QDateTime>

namespace base {

// Date-times in this system are wall-clock times without a zone, as the loggers keep them.
// They are held as QDateTime in UTC so that adding minutes or hours never jumps over a
// daylight-saving gap of the machine's own zone: the fields are the local wall-clock fields.
QDateTime naive(const QDate& date, const QTime& time);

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
