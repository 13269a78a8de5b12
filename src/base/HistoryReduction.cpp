/*
 * Cuts time-ordered rows down to at most two points per pixel column. Rows are kept raw until
 * there are more than twice as many as the width; after that they are folded into one bucket per
 * column, and each bucket keeps its lowest and highest row. finish gives back either the raw rows
 * or each bucket's extremes in time order. append merges in a reducer built over a later part of
 * the same range.
 */
#include "base/HistoryReduction.h"

#include <algorithm>

namespace base {

HistoryReducer::HistoryReducer(qint64 from, qint64 to, int width)
    : from_(from)
    , span_(std::max<qint64>(1, to - from + 1))
    , width_(std::max(1, width)) {}

// Scales the offset into the range to a column: with from 0, to 99 and width 10 the span is 100,
// so t 37 lands in 37*10/100 = 3. Times before from or after to are clamped to the first or last
// column.
int HistoryReducer::bucketOf(qint64 t) const {
    const qint64 b = (t - from_) * width_ / span_;
    return int(std::clamp<qint64>(b, 0, width_ - 1));
}

void HistoryReducer::join(Bucket& a, const Bucket& b) {
    if (!b.used)
        return;
    if (!a.used) {
        a = b;
        return;
    }
    // Strictly lower or higher: of equal extremes the first one stands for them.
    if (b.minV < a.minV) {
        a.minV = b.minV;
        a.minT = b.minT;
    }
    if (b.maxV > a.maxV) {
        a.maxV = b.maxV;
        a.maxT = b.maxT;
    }
}

void HistoryReducer::fold(qint64 t, double v) {
    join(buckets_[size_t(bucketOf(t))], Bucket{t, t, v, v, true});
}

void HistoryReducer::toBuckets() {
    buckets_.resize(size_t(width_));
    for (size_t i = 0; i < rawT_.size(); ++i)
        fold(rawT_[i], rawV_[i]);
    rawT_ = {};
    rawV_ = {};
}

void HistoryReducer::add(qint64 t, double v) {
    if (buckets_.empty()) {
        rawT_.push_back(t);
        rawV_.push_back(v);
        // One row too many for the plot as it is: from here on only the buckets are kept.
        if (rawT_.size() > size_t(2) * size_t(width_))
            toBuckets();
        return;
    }
    fold(t, v);
}

void HistoryReducer::append(HistoryReducer&& later) {
    Q_ASSERT(later.from_ == from_ && later.span_ == span_ && later.width_ == width_);
    // Rows the later reducer still holds raw go through add, so the switch to buckets happens at
    // the same row count as if they had been added here directly.
    if (later.buckets_.empty()) {
        for (size_t i = 0; i < later.rawT_.size(); ++i)
            add(later.rawT_[i], later.rawV_[i]);
        return;
    }
    if (buckets_.empty())
        toBuckets();
    for (size_t i = 0; i < buckets_.size(); ++i)
        join(buckets_[i], later.buckets_[i]);
}

Series HistoryReducer::finish() {
    Series s;
    if (buckets_.empty()) {
        s.t = std::move(rawT_);
        s.v = std::move(rawV_);
        return s;
    }
    s.reduced = true;
    for (const Bucket& b : buckets_) {
        if (!b.used)
            continue;
        // Emits the earlier extreme first. A bucket whose lowest and highest are the same row
        // yields only one point.
        const bool minFirst = b.minT <= b.maxT;
        s.t.push_back(minFirst ? b.minT : b.maxT);
        s.v.push_back(minFirst ? b.minV : b.maxV);
        if (b.minT == b.maxT && b.minV == b.maxV)
            continue;
        s.t.push_back(minFirst ? b.maxT : b.minT);
        s.v.push_back(minFirst ? b.maxV : b.minV);
    }
    return s;
}

Series reduceHistory(const std::vector<qint64>& t, const std::vector<double>& v, qint64 from, qint64 to,
                     int width) {
    HistoryReducer reducer(from, to, width);
    for (size_t i = 0; i < t.size() && i < v.size(); ++i)
        reducer.add(t[i], v[i]);
    return reducer.finish();
}

} // namespace base
