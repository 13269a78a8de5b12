#pragma once

#include "station/Roles.h"
#include "station/http/Authenticator.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace db {
class DbConnection;
}

namespace station {

class DbPool;

inline constexpr QByteArrayView SessionCookie = "vcw_session";

struct SessionLimits {
    std::chrono::seconds idle{30 * 60};       // ends after this long without a request
    std::chrono::seconds lifetime{12 * 3600}; // and at the latest this long after log-in
};

// The sessions of logged-in people, in Station_Sessions. The cookie holds 32 random bytes; the
// database only their SHA-256, so that a copy of the database opens no session.
class Sessions : public Authenticator {
public:
    Sessions(DbPool& pool, SessionLimits limits);

    void identify(const HttpRequest& request, QObject* receiver, std::function<void(Session)> done) override;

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
    Session check(db::DbConnection& conn, const QByteArray& cookie, const QString& address) const;

    DbPool& pool_;
    SessionLimits limits_;
};

} // namespace station
