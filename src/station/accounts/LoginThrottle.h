#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>

namespace station {

// How hard the station makes guessing passwords, per user name and per address.
struct ThrottleLimits {
    int slowAfter = 5;  // failures within the window: answer slowly
    int lockAfter = 10; // failures within the window: refuse for `lock`
    std::chrono::milliseconds window{15 * 60 * 1000};
    std::chrono::milliseconds lock{15 * 60 * 1000};
    std::chrono::milliseconds delay{3000}; // how slowly
};

// Failed log-ins remembered in memory (a restart forgets them, as it forgets nothing else that
// matters: the hashes stay slow).
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit LoginThrottle(ThrottleLimits limits = {})
        : limits_(limits) {}

    struct Verdict {
        std::chrono::milliseconds retryAfter{0}; // locked: refuse for this long
        std::chrono::milliseconds delay{0};      // else answer a failure this late
        bool locked() const { return retryAfter.count() > 0; }
    };
    // Before a log-in of name from address is tried.
    Verdict verdict(const QString& name, const QString& address, Clock::time_point now);
    void failed(const QString& name, const QString& address, Clock::time_point now);
    // The name's failures are forgotten; the address's stay (one good password does not open the
    // way to guess others from there).
    void succeeded(const QString& name);

    const ThrottleLimits& limits() const { return limits_; }

private:
    struct Record {
        QList<Clock::time_point> failures; // within the window
        Clock::time_point lockedUntil{};
    };
    void prune(Record& record, Clock::time_point now) const;
    Verdict verdictOf(Record* record, Clock::time_point now) const;
    void note(QHash<QString, Record>& records, const QString& key, Clock::time_point now);

    ThrottleLimits limits_;
    QHash<QString, Record> names_;
    QHash<QString, Record> addresses_;
};

} // namespace station
