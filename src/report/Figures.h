#pragma once

#include "db/SensorTypes.h"

#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// A sensor's figures over a period, from its records alone: no database, no clock. Times are
// wall-clock seconds (base::wallSeconds), the times the loggers recorded.
//
// The rules:
// - The limits in force at a time are those of the last span of the timeline that begins at or
//   before it; the first span holds for any time before it as well. A limit not in use is absent.
//   A contact's alarm is a limit half-way between its states: "alarm when open" an upper limit of
//   0.5 (open, 1, lies above), "alarm when closed" a lower one (closed, 0, lies below).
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
// - A temperature's mean kinetic temperature is the Arrhenius mean of its records in kelvin,
//     T_mk = (ΔH/R) / −ln( (1/n) Σ exp(−(ΔH/R) / T_i) ),
//   given back in the sensor's unit; none when a record lies at or below absolute zero.
// - A contact's openings are its runs of records open, timed as excursions are: from the first
//   open record to the first closed one after it.
// Records are taken one at a time in time order; what is kept does not grow with their number.
namespace report {

// ΔH/R of the mean kinetic temperature unless the site sets another: 10,000 K (ΔH = 83.144 kJ/mol).
inline constexpr double DefaultMktDeltaHOverR = 10000;

using LimitValue = std::optional<double>; // nothing: the limit not in use

struct Limits {
    LimitValue minimum;
    LimitValue maximum;
    bool operator==(const Limits&) const = default;
};

// A contact's alarm as limits: none, when open, when closed.
enum class ContactAlarm { None, Open, Closed };
Limits contactLimits(ContactAlarm alarm);
ContactAlarm contactAlarmOf(const Limits& limits);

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
    std::optional<double> meanKinetic; // temperatures, in the sensor's unit
    qint64 outsideSeconds = 0;
    qint64 excursionCount = 0;
    std::vector<Excursion> excursions; // the first ones, at most the number asked for
    // Contacts.
    qint64 openings = 0;
    qint64 openSeconds = 0;
    qint64 longestOpenSeconds = 0;
};

// The mean kinetic temperature of temperatures in kelvin, summed as they come. The terms are taken
// relative to the largest so far (that of the warmest record): each exp() is of a number at or below
// zero and the sum never less than one, so neither overflows nor vanishes, whatever ΔH/R and the
// temperatures.
class MeanKineticTemperature {
public:
    explicit MeanKineticTemperature(double deltaHOverR);
    void add(double kelvin);
    // In kelvin; none without records, for a record at or below 0 K, or a ΔH/R that is not positive.
    std::optional<double> kelvin() const;

private:
    // exp(term − top_) of a record, as computed for the last records of the same temperature. Records
    // repeat few values (a tenth of a degree); in the report's reading loop a call of the C library's
    // exp() was measured at about 140 ns (it stalls entering and leaving its FMA code), more than the
    // rest of a record's figures: computed once a value, the year's report does not feel it. A known
    // value holds for one top_ (generation).
    struct Known {
        double kelvin = 0;
        double relative = 0;
        quint64 generation = 0;
    };
    double relative(double kelvin, double term);

    double h_;
    double top_ = 0; // the largest −(ΔH/R)/T so far
    double sum_ = 0; // Σ exp(−(ΔH/R)/T_i − top_)
    qint64 count_ = 0;
    bool undefined_ = false;
    std::array<Known, 64> known_{};
    quint64 generation_ = 0;
};

// What a sensor measures, as its figures need it.
struct Quantity {
    db::SensorType type;
    double mktDeltaHOverR = DefaultMktDeltaHOverR;
};

class FiguresCalculation {
public:
    // Records outside [from, to] are left out; `listed` bounds the excursions kept in the list (the
    // count and the time outside take in all of them).
    FiguresCalculation(LimitsTimeline limits, qint64 from, qint64 to, size_t listed, Quantity quantity = {});
    void add(qint64 time, double value);
    Figures finish();

private:
    // Runs of records on one side: excursions, or a contact's openings.
    struct Runs {
        size_t listed = 0;
        std::optional<Excursion> open;
        qint64 count = 0, seconds = 0, longest = 0;
        std::vector<Excursion> list;
        void add(qint64 time, double value, std::optional<Side> side);
        void close(qint64 end, bool goingOn);
    };
    const Limits& limitsAt(qint64 time);

    LimitsTimeline limits_;
    size_t span_ = 0;
    qint64 from_, to_;
    Quantity quantity_;
    double sum_ = 0;
    qint64 last_ = 0;
    Runs excursions_;
    Runs openings_;
    MeanKineticTemperature kinetic_;
    Figures figures_;
};

} // namespace report
