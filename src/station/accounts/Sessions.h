#pragma once

#include "station/Roles.h"
#include "station/http/Authenticator.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class DbConnection;
}

namespace station {

class DbPool;

inline constexpr QByteArrayView SessionCookie = "vcw_session";

struct SessionLimits {
    std::chrono::seconds idle{30 * 60};       // ends after this long without a request
    std::chrono::seconds lifetime{12 * 3600}; // and at the latest this long after log-in
    // A session found good is taken on trust this long (at most a quarter of the idle time) before
    // the database is asked again: a log-out or a user change on another station reaches us
    // within it. Changes made on this station drop what it trusts at once.
    std::chrono::milliseconds recheck{5000};
};

// The sessions of logged-in people, in Station_Sessions. The cookie holds 32 random bytes; the
// database only their SHA-256, so that a copy of the database opens no session.
//
// Every API request names its session: asking the database each time would put a read (and, on
// SQLite, contention with the server's writes) in front of every answer. So a session found good
// is remembered for a few seconds, and requests that come while its check is under way wait for
// that one check instead of starting their own.
class Sessions : public Authenticator {
public:
    Sessions(DbPool& pool, SessionLimits limits);

    // On the thread that made the Sessions (the event loop's), as the receivers.
    void identify(const HttpRequest& request, QObject* receiver, std::function<void(Session)> done) override;

    // No longer trusts a session (its log-out) or a user's sessions (a changed role, a disabled or
    // removed account, a new password): their next request asks the database.
    void forget(const QByteArray& cookie);
    void forgetUser(const QString& user);

    struct Opened {
        QByteArray cookie; // the cookie's value
        QByteArray csrf;
    };
    // On the pool: a new session for user (its expired sessions, and everybody's, are cleared).
    // Nothing when it could not be written.
    std::optional<Opened> open(db::DbConnection& conn, const QString& user, const QString& address) const;
    // On the pool: ends the session of a cookie; false when the database failed.
    static bool close(db::DbConnection& conn, const QByteArray& cookie);
    // On the pool: ends every session of a user (disabled, removed, new password).
    static bool closeAll(db::DbConnection& conn, const QString& user);

    // The Set-Cookie value that keeps a session (empty value: that ends it in the browser).
    static QByteArray CookieHeader(const QByteArray& value, bool secure);

    // SHA-256 in hexadecimal: what the database keeps of a cookie.
    static QString TokenHash(const QByteArray& cookie);

private:
    struct Checked {
        Session session; // its caller without an address: that is the request's
        QDateTime created;
    };
    Checked check(db::DbConnection& conn, const QString& token) const;

    struct Waiter {
        QPointer<QObject> receiver;
        QString address;
        std::function<void(Session)> done;
    };
    struct Check {
        quint64 generation = 0; // of what was trusted when the check began
        std::vector<Waiter> waiters;
    };
    void settle(const QString& token, const std::shared_ptr<Check>& check, const Checked& result);

    struct Trusted {
        Session session;
        QDeadlineTimer until;
    };

    DbPool& pool_;
    SessionLimits limits_;
    QObject home_;                                    // receives the checks' results on the event loop
    QHash<QString, Trusted> trusted_;                 // by token hash
    QHash<QString, std::shared_ptr<Check>> checking_; // by token hash
    quint64 generation_ = 0;                          // counts what was forgotten
    QDeadlineTimer sweep_{0};                         // the next clearing of expired trust
};

} // namespace station
