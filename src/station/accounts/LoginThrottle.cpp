#include "station/accounts/LoginThrottle.h"

#include <algorithm>

namespace station {

namespace {

// The records kept at most per kind: beyond, the oldest go (a flood of names cannot fill memory).
constexpr qsizetype MaxRecords = 10000;

QString nameKey(const QString& name) {
    return name.trimmed().toCaseFolded();
}

} // namespace

void LoginThrottle::prune(Record& record, Clock::time_point now) const {
    record.failures.removeIf([&](Clock::time_point t) { return now - t >= limits_.window; });
}

LoginThrottle::Verdict LoginThrottle::verdictOf(Record* record, Clock::time_point now) const {
    Verdict v;
    if (!record)
        return v;
    prune(*record, now);
    if (record->lockedUntil > now) {
        v.retryAfter = std::chrono::ceil<std::chrono::milliseconds>(record->lockedUntil - now);
        return v;
    }
    if (record->failures.size() >= limits_.slowAfter)
        v.delay = limits_.delay;
    return v;
}

LoginThrottle::Verdict LoginThrottle::verdict(const QString& name, const QString& address,
                                              Clock::time_point now) {
    const auto find = [](QHash<QString, Record>& records, const QString& key) {
        auto it = records.find(key);
        return it == records.end() ? nullptr : &it.value();
    };
    const Verdict byName = verdictOf(find(names_, nameKey(name)), now);
    const Verdict byAddress = verdictOf(find(addresses_, address), now);
    return {std::max(byName.retryAfter, byAddress.retryAfter), std::max(byName.delay, byAddress.delay)};
}

void LoginThrottle::note(QHash<QString, Record>& records, const QString& key, Clock::time_point now) {
    if (records.size() >= MaxRecords && !records.contains(key)) {
        for (auto it = records.begin(); it != records.end();) {
            prune(it.value(), now);
            it = it->failures.isEmpty() && it->lockedUntil <= now ? records.erase(it) : std::next(it);
        }
        if (records.size() >= MaxRecords)
            records.erase(records.begin());
    }
    Record& record = records[key];
    prune(record, now);
    record.failures.append(now);
    if (record.failures.size() >= limits_.lockAfter) {
        record.lockedUntil = now + limits_.lock;
        record.failures.clear();
    }
}

void LoginThrottle::failed(const QString& name, const QString& address, Clock::time_point now) {
    note(names_, nameKey(name), now);
    note(addresses_, address, now);
}

void LoginThrottle::succeeded(const QString& name) {
    names_.remove(nameKey(name));
}

} // namespace station
