#include "station/accounts/LoginThrottle.h"

#include <algorithm>

namespace station {

namespace {

// The addresses kept at most: beyond, those without a recent failure go first, then any (a flood
// from many addresses cannot fill memory).
constexpr qsizetype MaxAddresses = 10000;
constexpr qsizetype LongestName = 64;

std::chrono::seconds secondsBetween(const QDateTime& from, const QDateTime& to) {
    return std::chrono::seconds(from.secsTo(to));
}

} // namespace

QString NameKey(const QString& name) {
    QString key = name.trimmed().toCaseFolded();
    if (key.size() > LongestName)
        key.truncate(key.at(LongestName - 1).isHighSurrogate() ? LongestName - 1 : LongestName);
    return key;
}

std::chrono::seconds LockedFor(const std::optional<NameLock>& lock, const QDateTime& now) {
    if (!lock || !lock->until.isValid() || lock->until <= now)
        return std::chrono::seconds(0);
    return secondsBetween(now, lock->until);
}

LoginVerdict JudgeLogin(const std::optional<NameLock>& lock, int addressFailures, bool passwordRight,
                        const QDateTime& now, const ThrottleLimits& limits) {
    LoginVerdict v;
    if (const std::chrono::seconds wait = LockedFor(lock, now); wait.count() > 0) {
        // Locked, the password is not even looked at.
        v.answer = LoginVerdict::Answer::Locked;
        v.retryAfter = wait;
        v.lock = lock;
        return v;
    }
    // The failures that still count: those of a window not yet over, and not of a lock that has ended.
    const bool fresh = !lock || lock->until.isValid() || secondsBetween(lock->since, now) >= limits.window;
    const int before = fresh ? 0 : lock->failures;
    // Slow answers for every log-in under suspicion, right password or not: a fast success would
    // tell a guesser not to wait for the slow failures.
    if (before >= limits.slowAfter)
        v.delay = limits.delay;
    if (addressFailures >= limits.addressSlowAfter)
        v.delay =
            std::max(v.delay, std::min(limits.addressCap,
                                       limits.addressStep * (addressFailures - limits.addressSlowAfter + 1)));
    if (passwordRight) {
        v.answer = LoginVerdict::Answer::Enter;
        return v; // the name's failures are forgotten
    }
    NameLock after{before + 1, fresh ? now : lock->since, {}};
    if (after.failures >= limits.lockAfter) {
        after.until = now.addSecs(limits.lock.count());
        v.answer = LoginVerdict::Answer::Locked;
        v.retryAfter = limits.lock;
        v.lockedNow = true;
    }
    v.lock = after;
    return v;
}

void AddressFailures::prune(QList<QDateTime>& failures, const QDateTime& now) const {
    failures.removeIf([&](const QDateTime& t) { return secondsBetween(t, now) >= window_; });
}

int AddressFailures::count(const QString& address, const QDateTime& now) {
    const auto it = failures_.find(address);
    if (it == failures_.end())
        return 0;
    prune(*it, now);
    return int(it->size());
}

void AddressFailures::add(const QString& address, const QDateTime& now) {
    if (failures_.size() >= MaxAddresses && !failures_.contains(address)) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            prune(*it, now);
            it = it->isEmpty() ? failures_.erase(it) : std::next(it);
        }
        if (failures_.size() >= MaxAddresses)
            failures_.erase(failures_.begin());
    }
    QList<QDateTime>& failures = failures_[address];
    prune(failures, now);
    failures.append(now);
}

} // namespace station
