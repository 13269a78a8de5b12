#include "report/Figures.h"

#include <algorithm>

namespace report {

std::optional<Side> outsideOf(const Limits& limits, double value) {
    if (limits.maximum && value > *limits.maximum)
        return Side::Above;
    if (limits.minimum && value < *limits.minimum)
        return Side::Below;
    return std::nullopt;
}

FiguresCalculation::FiguresCalculation(LimitsTimeline limits, qint64 from, qint64 to, size_t listed)
    : limits_(std::move(limits))
    , from_(from)
    , to_(to)
    , listed_(listed) {}

const Limits& FiguresCalculation::limitsAt(qint64 time) {
    static const Limits none;
    if (limits_.empty())
        return none;
    // Records come in time order: the span only moves forward.
    while (span_ + 1 < limits_.size() && limits_[span_ + 1].from <= time)
        ++span_;
    return limits_[span_].limits;
}

void FiguresCalculation::close(qint64 end, bool goingOn) {
    Excursion e = *open_;
    open_.reset();
    e.end = end;
    e.goingOn = goingOn;
    figures_.outsideSeconds += e.end - e.start;
    ++figures_.excursionCount;
    if (figures_.excursions.size() < listed_)
        figures_.excursions.push_back(e);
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

    const std::optional<Side> side = outsideOf(limitsAt(time), value);
    if (open_ && side != open_->side)
        close(time, false);
    if (!side)
        return;
    if (!open_) {
        open_ = Excursion{time, time, value, *side, false};
        return;
    }
    open_->extreme = *side == Side::Above ? std::max(open_->extreme, value) : std::min(open_->extreme, value);
}

Figures FiguresCalculation::finish() {
    if (open_)
        close(last_, true);
    figures_.mean = figures_.records > 0 ? sum_ / double(figures_.records) : 0;
    return std::move(figures_);
}

} // namespace report
