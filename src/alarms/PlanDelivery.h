#pragma once

#include <QDateTime>
#include <QList>

#include <chrono>
#include <optional>

// The delivery's decisions for a message of the outbox: when it is tried again after a failure, and
// when it is given up.
namespace alarms {

using namespace std::chrono_literals;

struct DeliveryTimes {
    // The wait after the first, second … failure; after the last of them, its wait again.
    QList<std::chrono::milliseconds> backoff = {10s, 30s, 1min, 2min, 5min, 10min, 15min};
    // A message not sent this long after it was written is given up.
    std::chrono::milliseconds giveUp = 24h;
};

// The wait after a message's n-th failure (n from 1).
std::chrono::milliseconds RetryWait(int failures, const DeliveryTimes& times);

// After a message's n-th failure at `now`: when to try it again (at the latest when giveUp is over:
// the last try), or nothing when it is given up (written giveUp or longer before).
std::optional<QDateTime> NextTry(const QDateTime& created, int failures, const QDateTime& now,
                                 const DeliveryTimes& times);

} // namespace alarms
