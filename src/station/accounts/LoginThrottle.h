#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace station {

// How hard the station makes guessing passwords. A user NAME whose passwords fail too often is
// locked for a while, on every station of the database; an ADDRESS that fails often only gets
// slower answers, never a lock: the people of a control room share one address, and one person's
// mistakes must not keep the others out.
struct ThrottleLimits {
    int slowAfter = 5;                          // failures of a name within the window: its answers come late
    int lockAfter = 10;                         // failures of a name within the window: it is locked
    std::chrono::seconds window{15 * 60};       // failures older than this are forgotten
    std::chrono::seconds lock{15 * 60};         // how long a name stays locked
    std::chrono::milliseconds delay{3000};      // how late a suspected name's answers come
    int addressSlowAfter = 5;                   // failures from an address within the window: late answers
    std::chrono::milliseconds addressStep{500}; // each failure past that adds this much
    std::chrono::milliseconds addressCap{5000}; // and no more than this
};

// A name as the locks key it: no blanks at the ends, case folded, at most a user name's 64
// characters (a name typed at the log-in may be anything).
QString NameKey(const QString& name);

// A name's failed log-ins, as Station_Login_Locks keeps them (UTC, to the second).
struct NameLock {
    int failures = 0; // within the window that began at `since`
    QDateTime since;  // the first failure of the window
    QDateTime until;  // locked until then; invalid: not locked
    bool operator==(const NameLock&) const = default;
};

// How long the name stays locked from now; zero when it is not.
std::chrono::seconds LockedFor(const std::optional<NameLock>& lock, const QDateTime& now);

// The verdict on one log-in, given the name's row before it, the failures from the address within
// the window, and whether the password was right (the account known and enabled). Pure: the
// accounts read and write the row, and count the address's failures.
struct LoginVerdict {
    enum class Answer { Enter, Refused, Locked };
    Answer answer = Answer::Refused;
    std::chrono::seconds retryAfter{0}; // Locked: how long
    std::chrono::milliseconds delay{0}; // the answer comes this late
    std::optional<NameLock> lock;       // the name's row after it; nothing: no row
    bool lockedNow = false;             // this failure locked the name
    bool operator==(const LoginVerdict&) const = default;
};
LoginVerdict JudgeLogin(const std::optional<NameLock>& lock, int addressFailures, bool passwordRight,
                        const QDateTime& now, const ThrottleLimits& limits);

// The failures from each address within the window, in memory: slowing an address is each
// station's own defence, and a restart forgets it.
class AddressFailures {
public:
    explicit AddressFailures(std::chrono::seconds window)
        : window_(window) {}
    int count(const QString& address, const QDateTime& now);
    void add(const QString& address, const QDateTime& now);

private:
    void prune(QList<QDateTime>& failures, const QDateTime& now) const;
    std::chrono::seconds window_;
    QHash<QString, QList<QDateTime>> failures_;
};

} // namespace station
