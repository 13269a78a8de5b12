/*
 * Computes a sensor's figures one record at a time. FiguresCalculation::add keeps the minimum,
 * maximum, sum and count, and finds the limits in force with a cursor that only moves forward. It
 * feeds one Runs tracker with excursions against those limits and another with a contact's
 * openings, and sends temperatures to a mean kinetic temperature accumulator. finish() closes any
 * run still open as going on and fills the Figures. Records must arrive in time order, and finish
 * is called once at the end because it moves its results out.
 */
#include "report/Figures.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace report {

namespace {

// Half-way between closed (0) and open (1).
constexpr double ContactThreshold = 0.5;

} // namespace

// An open contact (1) lies above 0.5 and a closed one (0) lies below it; None leaves both limits
// absent.
Limits contactLimits(ContactAlarm alarm) {
    switch (alarm) {
    case ContactAlarm::Open:
        return {std::nullopt, ContactThreshold};
    case ContactAlarm::Closed:
        return {ContactThreshold, std::nullopt};
    case ContactAlarm::None:
        break;
    }
    return {};
}

// Reverses contactLimits. A present maximum reads as the open alarm even when a minimum is present
// too.
ContactAlarm contactAlarmOf(const Limits& limits) {
    if (limits.maximum)
        return ContactAlarm::Open;
    return limits.minimum ? ContactAlarm::Closed : ContactAlarm::None;
}

// Above is tested first, so with crossed limits such as minimum 5 and maximum 3, the value 4 is
// Above.
std::optional<Side> outsideOf(const Limits& limits, double value) {
    if (limits.maximum && value > *limits.maximum)
        return Side::Above;
    if (limits.minimum && value < *limits.minimum)
        return Side::Below;
    return std::nullopt;
}

MeanKineticTemperature::MeanKineticTemperature(double deltaHOverR)
    : h_(deltaHOverR)
    , undefined_(!(deltaHOverR > 0) || !std::isfinite(deltaHOverR)) {}

void MeanKineticTemperature::add(double kelvin) {
    // One bad temperature makes the result undefined for good, and it is not counted.
    if (!(kelvin > 0) || !std::isfinite(kelvin)) {
        undefined_ = true;
        return;
    }
    const double term = -h_ / kelvin;
    // A new largest term becomes the reference: the old sum is rescaled by exp(top_ − term) ≤ 1
    // and the new record adds 1. With h 10000, records of 250 K then 300 K give terms −40 and
    // −33.33, so the sum goes from 1 to exp(−6.67) + 1 ≈ 1.0013.
    if (count_ == 0 || term > top_) {
        sum_ = count_ == 0 ? 1 : sum_ * std::exp(top_ - term) + 1;
        top_ = term;
        // A new generation invalidates every cached relative value, since each was computed
        // against the old top.
        ++generation_;
    } else {
        sum_ += relative(kelvin, term);
    }
    ++count_;
}

double MeanKineticTemperature::relative(double kelvin, double term) {
    const quint64 bits = std::bit_cast<quint64>(kelvin);
    // Mixes the temperature's bit pattern into one of 64 slots; a collision only recomputes the
    // value and overwrites the slot.
    Known& known = known_[(bits ^ bits >> 17 ^ bits >> 31) % known_.size()];
    if (known.generation != generation_ || known.kelvin != kelvin)
        known = {kelvin, std::exp(term - top_), generation_};
    return known.relative;
}

std::optional<double> MeanKineticTemperature::kelvin() const {
    if (undefined_ || count_ == 0)
        return std::nullopt;
    // ln of the mean of the terms: below zero, as every term is below one.
    const double lnMean = top_ + std::log(sum_) - std::log(double(count_));
    // With h 10000 and a single record of 300 K, lnMean is −33.33 + log 1 − log 1, which gives
    // back 300 K.
    return -h_ / lnMean;
}

FiguresCalculation::FiguresCalculation(LimitsTimeline limits, qint64 from, qint64 to, size_t listed,
                                       Quantity quantity)
    : limits_(std::move(limits))
    , from_(from)
    , to_(to)
    , quantity_(std::move(quantity))
    , kinetic_(quantity_.mktDeltaHOverR) {
    // The openings tracker keeps its listed at 0, so it gathers only counts and times and no list.
    excursions_.listed = listed;
}

const Limits& FiguresCalculation::limitsAt(qint64 time) {
    // The result is returned by reference, so the answer for an empty timeline needs static
    // storage.
    static const Limits none;
    if (limits_.empty())
        return none;
    // Records come in time order: the span only moves forward.
    while (span_ + 1 < limits_.size() && limits_[span_ + 1].from <= time)
        ++span_;
    return limits_[span_].limits;
}

// Every closed run counts toward seconds, longest and count, but only the first `listed` runs are
// kept in the list.
void FiguresCalculation::Runs::close(qint64 end, bool goingOn) {
    Excursion e = *open;
    open.reset();
    e.end = end;
    e.goingOn = goingOn;
    seconds += e.end - e.start;
    longest = std::max(longest, e.end - e.start);
    ++count;
    if (list.size() < listed)
        list.push_back(e);
}

void FiguresCalculation::Runs::add(qint64 time, double value, std::optional<Side> side) {
    // Any change of side, including a return inside, closes the run at this record's time. A
    // record outside on the other side then opens a new run at that same time.
    if (open && side != open->side)
        close(time, false);
    if (!side)
        return;
    if (!open) {
        open = Excursion{time, time, value, *side, false};
        return;
    }
    open->extreme = *side == Side::Above ? std::max(open->extreme, value) : std::min(open->extreme, value);
}

void FiguresCalculation::add(qint64 time, double value) {
    if (time < from_ || time > to_)
        return;
    Figures& f = figures_;
    f.minimum = f.records == 0 ? value : std::min(f.minimum, value);
    f.maximum = f.records == 0 ? value : std::max(f.maximum, value);
    ++f.records;
    sum_ += value;
    last_ = time;
    excursions_.add(time, value, outsideOf(limitsAt(time), value));
    switch (quantity_.type.kind) {
    case db::SensorKind::Temperature:
        // Converted to kelvin with the sensor type's scale and offset; finish() applies the
        // reverse conversion.
        kinetic_.add(value * quantity_.type.kelvinScale + quantity_.type.kelvinOffset);
        break;
    case db::SensorKind::Contact:
        // Openings always use the fixed open alarm, whatever limits are configured, so any value
        // above 0.5 counts as open.
        openings_.add(time, value, outsideOf(contactLimits(ContactAlarm::Open), value));
        break;
    case db::SensorKind::Measure:
        break;
    }
}

Figures FiguresCalculation::finish() {
    Figures& f = figures_;
    for (Runs* runs : {&excursions_, &openings_}) {
        if (runs->open)
            runs->close(last_, true);
    }
    // With no records the mean is 0, and the minimum and maximum keep their defaults.
    f.mean = f.records > 0 ? sum_ / double(f.records) : 0;
    f.outsideSeconds = excursions_.seconds;
    f.excursionCount = excursions_.count;
    f.excursions = std::move(excursions_.list);
    f.openings = openings_.count;
    f.openSeconds = openings_.seconds;
    f.longestOpenSeconds = openings_.longest;
    if (const std::optional<double> k = kinetic_.kelvin();
        k && quantity_.type.kind == db::SensorKind::Temperature)
        f.meanKinetic = (*k - quantity_.type.kelvinOffset) / quantity_.type.kelvinScale;
    return std::move(figures_);
}

} // namespace report
