#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// A sensor's figures over a period, from its records alone: no database, no clock. Times are
// wall-clock seconds (base::wallSeconds), the times the loggers recorded.
//
// The rules:
// - The limits in force at a time are those of the last span of the timeline that begins at or
//   before it; the first span holds for any time before it as well. A limit not in use is absent.
// - A record is outside when it lies above the upper limit or below the lower limit in force at its
//   time (strictly: a record exactly at a limit is inside); above wins when both would hold.
// - Minimum, maximum and mean are those of the record values in the period (the mean of the values,
//   each record counting once; the loggers record at a fixed interval).
// - An excursion is a run of consecutive records outside on the same side. It starts at the time of
//   its first record and ends at the time of the first record after it that is not outside on that
//   side (back inside, or outside on the other side, which starts the next excursion there). Its
//   extreme is its highest value above, its lowest below. One still outside at the last record of
//   the period ends at that record's time and is going on.
// - Time outside is the sum of the excursions' durations (end − start).
// Records are taken one at a time in time order; what is kept does not grow with their number.
namespace report {

using LimitValue = std::optional<double>; // nothing: the limit not in use

struct Limits {
    LimitValue minimum;
    LimitValue maximum;
    bool operator==(const Limits&) const = default;
};

// Limits in force from a time on, until the next span of the timeline begins.
struct LimitSpan {
    qint64 from = 0;
    Limits limits;
    bool operator==(const LimitSpan&) const = default;
};
using LimitsTimeline = std::vector<LimitSpan>; // in time order

enum class Side { Above, Below };

// Where a value lies against the limits: nothing when inside.
std::optional<Side> outsideOf(const Limits& limits, double value);

struct Excursion {
    qint64 start = 0;
    qint64 end = 0;
    double extreme = 0;
    Side side = Side::Above;
    bool goingOn = false;
    bool operator==(const Excursion&) const = default;
};

struct Figures {
    qint64 records = 0;
    double minimum = 0; // meaningful when records > 0
    double maximum = 0;
    double mean = 0;
    qint64 outsideSeconds = 0;
    qint64 excursionCount = 0;
    std::vector<Excursion> excursions; // the first ones, at most the number asked for
};

class FiguresCalculation {
public:
    // Records outside [from, to] are left out; `listed` bounds the excursions kept in the list (the
    // count and the time outside take in all of them).
    FiguresCalculation(LimitsTimeline limits, qint64 from, qint64 to, size_t listed);
    void add(qint64 time, double value);
    Figures finish();

private:
    const Limits& limitsAt(qint64 time);
    void close(qint64 end, bool goingOn);

    LimitsTimeline limits_;
    size_t span_ = 0;
    qint64 from_, to_;
    size_t listed_;
    double sum_ = 0;
    qint64 last_ = 0;
    std::optional<Excursion> open_;
    Figures figures_;
};

} // namespace report
