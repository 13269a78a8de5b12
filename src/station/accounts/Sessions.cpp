/*
 * Works out which logged-in caller an HTTP request comes from, using its session cookie, and opens
 * and ends sessions in Station_Sessions. identify hashes the cookie and answers at once from
 * trusted_ while that entry's deadline lasts. Otherwise it queues the request in checking_ under
 * the hash, and only the first waiter runs check on the pool. settle then answers every waiter on
 * home_'s thread and may store the result as trusted. forget and forgetUser raise generation_, so
 * a check already running is neither joined nor trusted afterwards.
 */
#include "station/accounts/Sessions.h"

#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/Logging.h"
#include "station/accounts/UtcTime.h"

#include <sodium.h>

namespace station {

namespace {

// A session's last request is written at most this often: each request would be a write.
constexpr std::chrono::seconds TouchEvery{60};

// Used for both the cookie and the CSRF token. 32 bytes in unpadded base64url make 43 characters
// with no character that needs escaping in a cookie. The raw bytes are wiped before returning.
QByteArray randomToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

} // namespace

Sessions::Sessions(DbPool& pool, SessionLimits limits)
    : pool_(pool)
    , limits_(limits) {}

// Lower-case hex of SHA-256, 64 characters. The same cookie always gives the same key, and that
// key is what trusted_, checking_ and the SS_Token column are all looked up by.
QString Sessions::TokenHash(const QByteArray& cookie) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(cookie.constData()),
                       quint64(cookie.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// An empty value adds Max-Age=0, which makes the browser drop its copy at once. Secure is added
// only when the caller asks for it.
QByteArray Sessions::CookieHeader(const QByteArray& value, bool secure) {
    QByteArray header = SessionCookie.toByteArray() + '=' + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (value.isEmpty())
        header += "; Max-Age=0";
    if (secure)
        header += "; Secure";
    return header;
}

void Sessions::identify(const HttpRequest& request, QObject* receiver, std::function<void(Session)> done) {
    // Results come back through home_, so each done callback runs on home_'s thread; receivers
    // must live there as well.
    Q_ASSERT(receiver && receiver->thread() == home_.thread());
    const QByteArray cookie = request.cookie(SessionCookie.toByteArray());
    if (cookie.isEmpty()) {
        done({Verdict::NoSession, {}, {}, QStringLiteral("no session cookie")});
        return;
    }
    const QString token = TokenHash(cookie);
    // The trusted session has no address, so this request's address is filled in. An expired entry
    // is erased and the request falls through to a database check.
    if (const auto known = trusted_.constFind(token); known != trusted_.cend()) {
        if (!known->until.hasExpired()) {
            Session s = known->session;
            s.caller.address = request.address;
            done(std::move(s));
            return;
        }
        trusted_.erase(known);
    }
    // A check that began before something was forgotten may have read what is no longer so.
    std::shared_ptr<Check>& running = checking_[token];
    // Only a check started in the current generation can be joined. After a forget, a new Check
    // overwrites the old one in checking_, but the old check still answers its own waiters.
    const bool join = running && running->generation == generation_;
    if (!join)
        running = std::make_shared<Check>(Check{generation_, {}});
    running->waiters.push_back({receiver, request.address, std::move(done)});
    if (join)
        return;
    // Only the request that starts a check puts work on the pool. settle receives the very Check
    // it started with, captured here, even if checking_ has moved on by then.
    pool_.run([this, token](db::DbConnection& conn) { return check(conn, token); }, &home_,
              [this, token, c = running](const Checked& result) { settle(token, c, result); });
}

void Sessions::settle(const QString& token, const std::shared_ptr<Check>& c, const Checked& result) {
    // Removes the entry only while it is still this check, so a newer check started after a forget
    // keeps its place.
    if (checking_.value(token) == c)
        checking_.remove(token);
    // Trust lasts the least of recheck, a quarter of idle and the lifetime left. With the
    // defaults, for a session created 11h59m50s ago, that is min(5000, 450000, 10000) = 5000 ms;
    // at 11h59m57s it is 3000 ms.
    if (c->generation == generation_ && result.session.verdict == Verdict::LoggedIn) {
        using std::chrono::milliseconds;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const milliseconds lifeLeft(result.created.toMSecsSinceEpoch() +
                                    std::chrono::duration_cast<milliseconds>(limits_.lifetime).count() - now);
        const milliseconds trust =
            std::min({limits_.recheck, std::chrono::duration_cast<milliseconds>(limits_.idle) / 4, lifeLeft});
        if (trust.count() > 0) {
            // Sessions nobody uses any more leave no entries behind for good.
            if (sweep_.hasExpired()) {
                trusted_.removeIf([](const auto& entry) { return entry.value().until.hasExpired(); });
                sweep_.setRemainingTime(limits_.recheck);
            }
            trusted_.insert(token, {result.session, QDeadlineTimer(trust)});
        }
    }
    // Waiters whose receiver has been destroyed are skipped. Each remaining waiter gets the same
    // session with its own request's address.
    for (Waiter& w : c->waiters) {
        if (!w.receiver)
            continue;
        Session s = result.session;
        s.caller.address = w.address;
        w.done(std::move(s));
    }
}

void Sessions::forget(const QByteArray& cookie) {
    // A new generation means no check running now is joined or trusted. Dropping the entry sends
    // this cookie's next request to the database.
    ++generation_;
    trusted_.remove(TokenHash(cookie));
}

void Sessions::forgetUser(const QString& user) {
    ++generation_;
    // Every trusted session of that user is dropped, whichever cookie it came from.
    trusted_.removeIf([&user](const auto& entry) { return entry.value().session.caller.user == user; });
}

// Runs on a pool connection. A closed connection or a failed read answers Unavailable.
Sessions::Checked Sessions::check(db::DbConnection& conn, const QString& token) const {
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.isOpen() ||
        !conn.read(QStringLiteral(
                       "SELECT SS_User, SS_Csrf, SS_Created, SS_LastSeen, SU_Role, SU_Disabled "
                       "FROM Station_Sessions JOIN Station_Users ON SU_Name = SS_User WHERE SS_Token = ?"),
                   {token}, &columns, &rows))
        return {{Verdict::Unavailable,
                 {},
                 {},
                 QStringLiteral("sessions unreadable: ") + conn.lastError().description},
                {}};
    if (rows.isEmpty())
        return {{Verdict::NoSession, {}, {}, QStringLiteral("unknown or ended session")}, {}};
    const QVariantList& row = rows.first();
    const QDateTime now = UtcNow();
    const QDateTime created = UtcOf(row[2]);
    const QDateTime lastSeen = UtcOf(row[3]);
    const std::optional<Role> role = RoleFromNumber(row[4].toInt());
    // Expiry holds from the exact boundary: with idle at 30 minutes and lastSeen at 10:00:00, a
    // request at 10:30:00 is already expired.
    const bool expired = !created.isValid() || !lastSeen.isValid() ||
                         now >= lastSeen.addSecs(limits_.idle.count()) ||
                         now >= created.addSecs(limits_.lifetime.count());
    // An expired session, an unknown role number or a disabled user deletes the row and answers
    // NoSession. The last two cases both give the reason "user disabled".
    if (expired || !role || row[5].toInt() != 0) {
        conn.write(QStringLiteral("DELETE FROM Station_Sessions WHERE SS_Token = ?"), {token});
        return {{Verdict::NoSession,
                 {},
                 {},
                 expired ? QStringLiteral("session expired") : QStringLiteral("user disabled")},
                {}};
    }
    // SS_LastSeen is written only once this much time has passed, so it can lag by up to that
    // long. With the default idle of 1800 s this is min(60, 450) = 60 s; with an idle of 120 s it
    // is 30 s.
    const std::chrono::seconds touch = std::min<std::chrono::seconds>(TouchEvery, limits_.idle / 4);
    if (lastSeen.secsTo(now) >= touch.count())
        conn.write(QStringLiteral("UPDATE Station_Sessions SET SS_LastSeen = ? WHERE SS_Token = ?"),
                   {now, token});
    // created is passed on so that settle can cap trust at the session's remaining lifetime.
    return {{Verdict::LoggedIn, Caller{row[0].toString(), *role, {}}, row[1].toString().toLatin1(), {}},
            created};
}

// Runs on the pool. It first deletes every user's expired sessions, then stores only the cookie's
// hash. The raw cookie and the CSRF token go back to the caller alone.
std::optional<Sessions::Opened> Sessions::open(db::DbConnection& conn, const QString& user,
                                               const QString& address) const {
    const QDateTime now = UtcNow();
    // Sessions nobody ended: gone once they have expired.
    conn.write(QStringLiteral("DELETE FROM Station_Sessions WHERE SS_LastSeen < ? OR SS_Created < ?"),
               {now.addSecs(-limits_.idle.count()), now.addSecs(-limits_.lifetime.count())});
    Opened opened{randomToken(), randomToken()};
    if (!conn.write(QStringLiteral("INSERT INTO Station_Sessions (SS_Token, SS_User, SS_Csrf, SS_Created, "
                                   "SS_LastSeen, SS_Address) VALUES (?, ?, ?, ?, ?, ?)"),
                    {TokenHash(opened.cookie), user, QString::fromLatin1(opened.csrf), now, now, address}))
        return std::nullopt;
    return opened;
}

// Deleting a row that does not exist still counts as success; false comes only from a failed
// write.
bool Sessions::close(db::DbConnection& conn, const QByteArray& cookie) {
    return conn.write(QStringLiteral("DELETE FROM Station_Sessions WHERE SS_Token = ?"), {TokenHash(cookie)});
}

bool Sessions::closeAll(db::DbConnection& conn, const QString& user) {
    return conn.write(QStringLiteral("DELETE FROM Station_Sessions WHERE SS_User = ?"), {user});
}

} // namespace station
