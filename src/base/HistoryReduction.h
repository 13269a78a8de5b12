#pragma once

#include <QtGlobal>

#include <vector>

namespace base {

// A plot's points: times (wall-clock seconds) and values, in time order.
struct Series {
    std::vector<qint64> t;
    std::vector<double> v;
    bool reduced = false;
};

// Brings the rows of a period, fed in time order, down to what a plot of `width` pixels can show:
// the rows themselves while there are no more than two per pixel, else per pixel-wide bucket of the
// period its lowest and its highest row, in the order they happened, so that no excursion is lost.
class HistoryReducer {
public:
    HistoryReducer(qint64 from, qint64 to, int width);
    void add(qint64 t, double v);
    // Takes in the rows of a reducer of the same plot that were read after this one's (a later
    // part of the period): the same as if they had been added here.
    void append(HistoryReducer&& later);
    Series finish();

private:
    struct Bucket {
        qint64 minT = 0, maxT = 0;
        double minV = 0, maxV = 0;
        bool used = false;
    };
    int bucketOf(qint64 t) const;
    // Takes in the extremes of rows that came after the bucket's.
    static void join(Bucket& into, const Bucket& later);
    void fold(qint64 t, double v);
    void toBuckets();

    qint64 from_;
    qint64 span_;
    int width_;
    std::vector<qint64> rawT_;
    std::vector<double> rawV_;
    std::vector<Bucket> buckets_;
};

// The same over rows already at hand.
Series reduceHistory(const std::vector<qint64>& t, const std::vector<double>& v, qint64 from, qint64 to,
                     int width);

} // namespace base
