#include "alarms/PlanDelivery.h"

#include <algorithm>

namespace alarms {

std::chrono::milliseconds RetryWait(int failures, const DeliveryTimes& times) {
    if (times.backoff.isEmpty())
        return 0ms;
    const qsizetype at = std::clamp<qsizetype>(failures - 1, 0, times.backoff.size() - 1);
    return times.backoff[at];
}

std::optional<QDateTime> NextTry(const QDateTime& created, int failures, const QDateTime& now,
                                 const DeliveryTimes& times) {
    const QDateTime deadline = created.addMSecs(qint64(times.giveUp.count()));
    if (now >= deadline)
        return std::nullopt;
    // The last try comes at the deadline itself, not a wait before it.
    return std::min(now.addMSecs(qint64(RetryWait(failures, times).count())), deadline);
}

} // namespace alarms
