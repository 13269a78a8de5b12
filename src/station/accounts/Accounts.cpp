/*
 * Serves the station's account API: log-in, log-out, the current session and the administration of
 * users. Each handler checks the request on the event loop, then hands database work to the pool
 * with context_.pool->run. The work returns an Outcome, and a completion run on context_.owner
 * turns it into the answer through answerFailure or a success reply. A change to Station_Users and
 * the audit trail entries it causes commit in one transaction, and a role change, a disabling or a
 * removal first checks that an enabled administrator remains. The completions also keep the
 * in-memory state current: failed log-ins per address in addresses_, and cached sessions in
 * sessions_.
 */
#include "station/accounts/Accounts.h"

#include "db/DbConnection.h"
#include "station/Logging.h"
#include "station/StationTrail.h"
#include "station/Texts.h"
#include "station/accounts/LoginLocks.h"
#include "station/accounts/Passwords.h"
#include "station/accounts/UtcTime.h"
#include "station/http/Router.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace station {

namespace {

using Method = QHttpServerRequest::Method;

// What a piece of account work on the pool came to.
struct Outcome {
    // Each kind other than Done has its own status in answerFailure: Refused 401, Locked 429,
    // NotFound and NotLocked 404, Exists and LastAdministrator 409, Unavailable 503.
    enum Kind {
        Done,
        Refused,
        Locked,
        NotFound,
        NotLocked,
        Exists,
        LastAdministrator,
        Unavailable
    } kind = Done;
    // Used for the answer's reason and for the program's log. In logIn's verdict it is empty only
    // for a known, enabled user with the right password.
    QString reason;
    QJsonObject json;
    // Set only when a log-in enters. login's success answer reads *role only after answerFailure
    // has returned false.
    std::optional<Role> role;
    // The new session's cookie and CSRF token, filled only on a successful log-in.
    Sessions::Opened session;
    std::chrono::seconds retryAfter{0}; // Locked: how long
    std::chrono::milliseconds delay{0}; // a log-in's answer comes this late
    bool addressFailed = false;         // a password was tried and was wrong
};

// Builds an Outcome that carries only a kind and a reason; json, role and session stay empty.
Outcome failure(Outcome::Kind kind, const QString& reason) {
    Outcome o;
    o.kind = kind;
    o.reason = reason;
    return o;
}

// The connection's last error becomes the reason, so a 503 answer names what the database
// reported.
Outcome unavailable(const db::DbConnection& conn) {
    return failure(Outcome::Unavailable, conn.lastError().description);
}

// Every answer to account work that failed the same way is the same.
bool answerFailure(const Outcome& o, Reply& reply) {
    // Returns true when it has written the answer. It returns false only for Done, leaving the
    // caller to send its own success reply.
    switch (o.kind) {
    case Outcome::Done:
        return false;
    case Outcome::Refused:
        // Why exactly goes to the program's log only: the answer must not tell names that exist.
        reply.error(401, text::BadLogin, QStringLiteral("wrong user name or password"));
        break;
    case Outcome::Locked: {
        // How long, for the browser (Retry-After), for a page's own use and in the operator's words.
        const auto seconds = qint64(o.retryAfter.count());
        reply.addHeader("Retry-After", QByteArray::number(seconds));
        reply.json(429, QJsonDocument(QJsonObject{
                            {QStringLiteral("error"), text::Throttled.arg(text::LockTime(o.retryAfter))},
                            {QStringLiteral("reason"), QStringLiteral("name locked for %1 s").arg(seconds)},
                            {QStringLiteral("retryAfter"), seconds}}));
        break;
    }
    case Outcome::NotFound:
        reply.error(404, text::UnknownUser, o.reason);
        break;
    case Outcome::NotLocked:
        reply.error(404, text::NotLocked, o.reason);
        break;
    case Outcome::Exists:
        reply.error(409, text::UserExists, o.reason);
        break;
    case Outcome::LastAdministrator:
        reply.error(409, text::LastAdministrator, o.reason);
        break;
    case Outcome::Unavailable:
        reply.error(503, text::DatabaseUnavailable, o.reason);
        break;
    }
    return true;
}

// A time of the accounts (UTC) as the API gives times: local wall-clock time.
QJsonValue localTime(const QDateTime& utc) {
    // An invalid time becomes JSON null; this includes the default that locked.value() returns for
    // a name without a lock. The text carries no zone.
    return utc.isValid() ? QJsonValue(utc.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                         : QJsonValue(QJsonValue::Null);
}

// The two columns of a user's row that the account checks need; the hash is read separately.
struct UserRow {
    Role role;
    bool disabled;
};
// The user's row; nothing in *row when there is none. False when the database failed.
bool readUser(db::DbConnection& conn, const QString& name, std::optional<UserRow>* row,
              QString* hash = nullptr) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.isOpen() ||
        !conn.read(
            QStringLiteral("SELECT SU_Role, SU_Disabled, SU_Password FROM Station_Users WHERE SU_Name = ?"),
            {name}, &columns, &rows))
        return false;
    // Cleared first so that a name with no row leaves *row empty even when it held an earlier
    // result. AddStationUser's second read relies on this.
    row->reset();
    if (!rows.isEmpty()) {
        *row = UserRow{RoleFromNumber(rows[0][0].toInt()).value_or(Role::Viewer), rows[0][1].toInt() != 0};
        if (hash)
            *hash = rows[0][2].toString();
    }
    return true;
}

// Whether the change would leave no administrator who may log in.
bool lastAdministrator(db::DbConnection& conn, const QString& name, const UserRow& before,
                       const UserRow& after, bool* failed) {
    *failed = false;
    // Only a change that takes an enabled administrator out of that state needs the count. For
    // example, demoting an enabled administrator to operator reaches the query; demoting an
    // operator does not.
    if (before.role != Role::Administrator || before.disabled ||
        (after.role == Role::Administrator && !after.disabled))
        return false;
    QStringList columns;
    QList<QVariantList> rows;
    // Counts the enabled administrators other than name; zero of them means this change would
    // leave none. A failed read sets *failed and returns false, so the caller must test failed
    // before acting on that false.
    if (!conn.read(
            QStringLiteral("SELECT count(*) FROM Station_Users WHERE SU_Role = ? AND SU_Disabled = 0 AND "
                           "SU_Name <> ?"),
            {int(Role::Administrator), name}, &columns, &rows)) {
        *failed = true;
        return false;
    }
    // No row read counts as zero.
    return rows.isEmpty() || rows[0][0].toInt() == 0;
}

// One writer among the station's connections changes the users at a time: the check for the last
// administrator and the change belong together.
bool beginUsersChange(db::DbConnection& conn) {
    // Opens the transaction that the caller must commit or roll back.
    if (!conn.beginTransaction())
        return false;
    // On PostgreSQL, the SHARE ROW EXCLUSIVE lock conflicts with itself, so a second user change
    // waits until the first commits. A failed lock rolls back, leaving no transaction open.
    if (conn.kind() == db::DbKind::PostgreSql &&
        !conn.write(QStringLiteral("LOCK TABLE Station_Users IN SHARE ROW EXCLUSIVE MODE"), {})) {
        conn.rollback();
        return false;
    }
    return true;
}

// Changes a user's row in one transaction: the row (404 when there is none), the check that an
// administrator who may log in remains after the change, then the change itself, given the row
// before and after it.
template <class After, class Apply>
Outcome changeUserRow(db::DbConnection& conn, const QString& name, After after, Apply apply) {
    // A failure to begin is answered as Unavailable with no rollback of its own.
    if (!conn.isOpen() || !beginUsersChange(conn))
        return unavailable(conn);
    std::optional<UserRow> before;
    bool failed = false;
    Outcome o;
    // The branches run in order and stop at the first that applies: a failed read, then no row
    // (404), then the last administrator (409), then a failed count, a failed apply or a failed
    // commit (503). Only a commit reaches Done.
    if (!readUser(conn, name, &before))
        o = unavailable(conn);
    else if (!before)
        o = failure(Outcome::NotFound, QStringLiteral("no user %1").arg(name));
    else if (lastAdministrator(conn, name, *before, after(*before), &failed))
        o = failure(Outcome::LastAdministrator, QStringLiteral("%1 is the last administrator").arg(name));
    else if (failed || !apply(*before, after(*before)) || !conn.commit())
        o = unavailable(conn);
    else
        return o;
    // Every branch but success ends here, undoing whatever apply or the table lock had done.
    conn.rollback();
    return o;
}

// What a change of a user changed, for the trail: the role before and after, disabled or not, and
// that the password changed (never a password nor its hash).
QJsonObject changeDetails(const QString& name, const UserRow& before, const UserRow& after, bool role,
                          bool password, bool disabled) {
    // Only the fields the request named appear. For example, a disabled-only change on bob gives
    // {"user":"bob","disabled":true}.
    QJsonObject details{{QStringLiteral("user"), name}};
    if (role)
        details.insert(QStringLiteral("role"), QJsonObject{{QStringLiteral("before"), RoleName(before.role)},
                                                           {QStringLiteral("after"), RoleName(after.role)}});
    if (disabled)
        details.insert(QStringLiteral("disabled"), after.disabled);
    if (password)
        details.insert(QStringLiteral("password"), QStringLiteral("changed"));
    return details;
}

audit::Entry loginFailed(const QString& reason) {
    // A login-failed entry whose only detail is the reason, such as "wrong password" or "locked".
    return {audit::action::LoginFailed, {}, {}, {{QStringLiteral("reason"), reason}}};
}

// A delay for an answer, on the event loop.
void later(QObject* owner, std::chrono::milliseconds delay, std::function<void()> answer) {
    // A zero or negative delay answers at once. Otherwise the timer runs the answer on owner's
    // thread, and Qt drops it if owner is destroyed first.
    if (delay.count() <= 0)
        answer();
    else
        QTimer::singleShot(delay, owner, std::move(answer));
}

// One log-in, tried on a connection of the pool.
struct Attempt {
    QString user;
    QString password;
    QString address;
    int addressFailures = 0; // from the address within the window, before this one
};

Outcome logIn(db::DbConnection& conn, const Sessions& sessions, const ThrottleLimits& limits,
              const Attempt& a) {
    // The time and the name's key are fixed once, so the early lock check and the verdict in the
    // transaction judge the same moment.
    const QDateTime now = UtcNow();
    const QString key = NameKey(a.user);
    const audit::Actor actor = StationActor(a.user);
    std::optional<UserRow> row;
    QString hash;
    std::optional<NameLock> lock;
    bool locks = true;
    // The user and the lock are first read outside any transaction; this read decides only whether
    // the name is already locked.
    if (!readUser(conn, a.user, &row, &hash) || !ReadNameLock(conn, key, &lock, &locks))
        return unavailable(conn);
    Outcome o;
    // While a lock holds, the attempt is recorded as failed and answered Locked without a
    // transaction, and addressFailed stays false.
    if (const std::chrono::seconds wait = LockedFor(lock, now); wait.count() > 0) {
        // Locked, the password is not even looked at: the lock costs a guesser's time, not ours.
        if (!StationTrail::recordOn(conn, actor, a.address, {loginFailed(QStringLiteral("locked"))}))
            return unavailable(conn);
        o.kind = Outcome::Locked;
        o.retryAfter = wait;
        o.reason = QStringLiteral("locked");
        return o;
    }
    // An unknown name costs as much time as a wrong password, and reads the same.
    const bool good =
        row ? passwords::Verify(hash, a.password) : (passwords::VerifyNobody(a.password), false);
    // Checked in order: an unknown name, then a disabled account (even with the right password),
    // then a wrong password. An empty reason means the log-in may enter.
    o.reason = !row            ? QStringLiteral("unknown user")
               : row->disabled ? QStringLiteral("user disabled")
               : !good         ? QStringLiteral("wrong password")
                               : QString();
    // Every refusal reason counts against the address, a disabled account included; the completion
    // then adds the failure to addresses_.
    o.addressFailed = !o.reason.isEmpty();
    // The lock is re-read under TakeLocksTable, judged, written back and recorded with the trail
    // in one transaction, so the counted failure and its trail entries are kept together or not at
    // all.
    const bool written = InTransaction(conn, [&] {
        // Read again for the change: another station may have counted a failure of the name meanwhile.
        if (locks && (!TakeLocksTable(conn) || !ReadNameLock(conn, key, &lock, &locks)))
            return false;
        // JudgeLogin receives the fresh lock, the address's earlier failures and whether the
        // checks passed. It returns the answer, the delay, the retry time and the lock to write.
        const LoginVerdict v = JudgeLogin(lock, a.addressFailures, o.reason.isEmpty(), now, limits);
        o.delay = v.delay;
        o.retryAfter = v.retryAfter;
        QList<audit::Entry> entries;
        // The session is opened inside the same transaction, so a failed lock or trail write also
        // discards it.
        if (v.answer == LoginVerdict::Answer::Enter) {
            const std::optional<Sessions::Opened> opened = sessions.open(conn, a.user, a.address);
            if (!opened)
                return false;
            o.kind = Outcome::Done;
            o.role = row->role;
            o.session = *opened;
            entries.append({audit::action::Login, {}, {}, {}});
        } else {
            // A Locked verdict with an empty reason means the right password met a lock taken
            // meanwhile; the trail then says "locked".
            o.kind = v.answer == LoginVerdict::Answer::Locked ? Outcome::Locked : Outcome::Refused;
            entries.append(loginFailed(o.reason.isEmpty() ? QStringLiteral("locked") : o.reason));
            // When this failure is the one that locks the name, a login-locked entry records the
            // failure count and the lock's end in local time.
            if (v.lockedNow)
                entries.append({audit::action::LoginLocked,
                                {},
                                {},
                                {{QStringLiteral("failures"), v.lock->failures},
                                 {QStringLiteral("until"), localTime(v.lock->until)}}});
        }
        // When locks is false, no lock is written and only the trail entries are.
        return (!locks || WriteNameLock(conn, key, v.lock, now, limits.window)) &&
               StationTrail::recordOn(conn, actor, a.address, entries);
    });
    // A failed transaction answers 503 at once and counts nothing against the address, because
    // unavailable() leaves delay at zero and addressFailed false.
    return written ? o : unavailable(conn);
}

} // namespace

// Returns an empty string for a usable name, else the reason. The length counts UTF-16 units, so
// the limit of 64 matches the cut that StationActor makes for the trail. For example, " bob" fails
// for its leading blank.
QString UserNameFault(const QString& name) {
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("name must have 1 to 64 characters");
    if (name != name.trimmed())
        return QStringLiteral("name has blanks at an end");
    // Control and format characters are refused; for example, a tab or a zero-width joiner.
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("name has a control character");
    }
    return {};
}

// Runs on a pool connection. A first read answers Exists early. If the transaction then fails, a
// second read tells a name added meanwhile (Exists) apart from a database failure (Failed).
AddUser AddStationUser(db::DbConnection& conn, const QString& name, Role role, const QString& password,
                       const audit::Actor& by, const QString& address) {
    std::optional<UserRow> row;
    if (!readUser(conn, name, &row))
        return AddUser::Failed;
    if (row)
        return AddUser::Exists;
    // The slow hash before the transaction: nobody waits on it for the write lock.
    const QString hash = passwords::Hash(password);
    if (hash.isEmpty())
        return AddUser::Failed;
    const audit::Entry added{audit::action::UserAdded,
                             {},
                             {},
                             {{QStringLiteral("user"), name}, {QStringLiteral("role"), RoleName(role)}}};
    // The insert and the user-added trail entry commit together. SU_Disabled starts at 0, and
    // SU_Created is the current UTC time.
    if (InTransaction(conn, [&] {
            return conn.write(QStringLiteral("INSERT INTO Station_Users (SU_Name, SU_Role, SU_Password, "
                                             "SU_Disabled, SU_Created) VALUES (?, ?, ?, 0, ?)"),
                              {name, int(role), hash, UtcNow()}) &&
                   StationTrail::recordOn(conn, by, address, {added});
        }))
        return AddUser::Added;
    // Another writer may have added the same name meanwhile.
    return readUser(conn, name, &row) && row ? AddUser::Exists : AddUser::Failed;
}

// sessions_ works on the station's pool; addresses_ keeps the failed log-ins per address for the
// throttle's window.
Accounts::Accounts(StationContext& context, SessionLimits sessions, ThrottleLimits throttle)
    : context_(context)
    , sessions_(*context.pool, sessions)
    , limits_(throttle)
    , addresses_(throttle.window) {}

void Accounts::addRoutes(Router& router) {
    // std::nullopt asks for no session, so among these routes only log-in is open to a caller
    // without one; the other routes name the role they require.
    router.add(Method::Post, QStringLiteral("/api/login"), std::nullopt,
               [this](const HttpRequest& r, Reply reply) { login(r, std::move(reply)); });
    router.add(Method::Post, QStringLiteral("/api/logout"), Role::Viewer,
               [this](const HttpRequest& r, Reply reply) { logout(r, std::move(reply)); });
    router.add(
        Method::Get, QStringLiteral("/api/session"), Role::Viewer, [](const HttpRequest& r, Reply reply) {
            reply.json(200,
                       QJsonDocument(QJsonObject{{QStringLiteral("user"), r.caller.user},
                                                 {QStringLiteral("role"), RoleName(r.caller.role)},
                                                 {QStringLiteral("csrf"), QString::fromLatin1(r.csrf)}}));
        });
    router.add(Method::Get, QStringLiteral("/api/users"), Role::Administrator,
               [this](const HttpRequest&, Reply reply) { listUsers(std::move(reply)); });
    router.add(Method::Post, QStringLiteral("/api/users"), Role::Administrator,
               [this](const HttpRequest& r, Reply reply) { addUser(r, std::move(reply)); });
    router.add(Method::Post, QStringLiteral("/api/users/{name}"), Role::Administrator,
               [this](const HttpRequest& r, Reply reply) { changeUser(r, std::move(reply)); });
    router.add(Method::Delete, QStringLiteral("/api/users/{name}"), Role::Administrator,
               [this](const HttpRequest& r, Reply reply) { removeUser(r, std::move(reply)); });
    router.add(Method::Delete, QStringLiteral("/api/users/{name}/lock"), Role::Administrator,
               [this](const HttpRequest& r, Reply reply) { unlock(r, std::move(reply)); });
}

void Accounts::login(const HttpRequest& request, Reply reply) {
    QString why;
    // A body that is not a JSON object, or whose user or password is not a string, is answered
    // with 400 before any database work.
    const std::optional<QJsonObject> body = request.jsonObject(&why);
    if (!body) {
        reply.error(400, text::BadRequest, why);
        return;
    }
    const QJsonValue userValue = body->value(QStringLiteral("user"));
    const QJsonValue passwordValue = body->value(QStringLiteral("password"));
    if (!userValue.isString() || !passwordValue.isString()) {
        reply.error(400, text::BadRequest, QStringLiteral("user and password must be texts"));
        return;
    }
    // The address's failure count is read now, on the event loop, so it covers attempts whose
    // completions have already run but not this one.
    const Attempt attempt{userValue.toString(), passwordValue.toString(), request.address,
                          addresses_.count(request.address, UtcNow())};
    context_.pool->run(
        [sessions = &sessions_, limits = limits_, attempt](db::DbConnection& conn) {
            return logIn(conn, *sessions, limits, attempt);
        },
        context_.owner,
        [this, user = attempt.user, address = attempt.address, reply = std::move(reply)](Outcome o) mutable {
            // addresses_ changes only here, in the completion on owner's thread, and it does so
            // for each refused name or password.
            if (o.addressFailed)
                addresses_.add(address, UtcNow());
            if (o.kind == Outcome::Done) {
                qCInfo(lcStationAccounts).noquote() << "logged in:" << user << address;
                // The cookie header is set at once, while the body waits for o.delay.
                reply.addHeader("Set-Cookie",
                                Sessions::CookieHeader(o.session.cookie, context_.settings->secureCookies()));
            } else if (o.kind == Outcome::Refused || o.kind == Outcome::Locked) {
                qCInfo(lcStationAccounts).noquote() << "log-in refused:" << user << address << o.reason
                                                    << (o.kind == Outcome::Locked ? "(name locked)" : "");
            }
            // later() takes a std::function, which must be copyable; the shared_ptr lets that
            // lambda carry the Reply.
            auto shared = std::make_shared<Reply>(std::move(reply));
            // Refusals and entries alike are answered only after o.delay, the delay JudgeLogin
            // chose.
            later(context_.owner, o.delay, [shared, o, user] {
                if (answerFailure(o, *shared))
                    return;
                shared->json(200, QJsonDocument(QJsonObject{
                                      {QStringLiteral("user"), user},
                                      {QStringLiteral("role"), RoleName(*o.role)},
                                      {QStringLiteral("csrf"), QString::fromLatin1(o.session.csrf)}}));
            });
        });
}

void Accounts::logout(const HttpRequest& request, Reply reply) {
    // The cookie is read from the request, so the session closed is the one this call came with.
    const QByteArray cookie = request.cookie(SessionCookie.toByteArray());
    const Caller caller = request.caller;
    context_.pool->run(
        [cookie, caller](db::DbConnection& conn) {
            // Closing the session and writing its logout entry commit together; if either fails,
            // the answer is 503.
            return InTransaction(conn,
                                 [&] {
                                     return Sessions::close(conn, cookie) &&
                                            StationTrail::recordOn(conn, caller,
                                                                   {audit::action::Logout, {}, {}, {}});
                                 })
                       ? Outcome{}
                       : unavailable(conn);
        },
        context_.owner,
        [this, cookie, caller, reply = std::move(reply)](Outcome o) mutable {
            // sessions_ forgets the cookie whatever the outcome, even when closing it in the
            // database failed.
            sessions_.forget(cookie);
            if (answerFailure(o, reply))
                return;
            // An empty cookie is sent back so that the browser's copy is replaced.
            reply.addHeader("Set-Cookie", Sessions::CookieHeader({}, context_.settings->secureCookies()));
            reply.empty(204);
        });
}

void Accounts::listUsers(Reply reply) {
    context_.pool->run(
        [](db::DbConnection& conn) {
            QStringList columns;
            QList<QVariantList> rows;
            QHash<QString, QDateTime> locked;
            // Locks are looked up by NameKey(name), the key that logIn uses. A name with no lock
            // gets an invalid time, and so a null lockedUntil.
            if (!conn.isOpen() ||
                !conn.read(QStringLiteral(
                               "SELECT SU_Name, SU_Role, SU_Disabled FROM Station_Users ORDER BY SU_Name"),
                           {}, &columns, &rows) ||
                !LockedNames(conn, UtcNow(), &locked))
                return unavailable(conn);
            QJsonArray users;
            for (const QVariantList& row : rows) {
                const QString name = row[0].toString();
                users.append(QJsonObject{
                    {QStringLiteral("name"), name},
                    {QStringLiteral("role"), RoleName(RoleFromNumber(row[1].toInt()).value_or(Role::Viewer))},
                    {QStringLiteral("disabled"), row[2].toInt() != 0},
                    {QStringLiteral("lockedUntil"), localTime(locked.value(NameKey(name)))}});
            }
            Outcome o;
            o.json = {{QStringLiteral("users"), users}};
            return o;
        },
        context_.owner,
        [reply = std::move(reply)](Outcome o) mutable {
            if (!answerFailure(o, reply))
                reply.json(200, QJsonDocument(o.json));
        });
}

void Accounts::unlock(const HttpRequest& request, Reply reply) {
    const QString name = request.param(QStringLiteral("name"));
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name](db::DbConnection& conn) {
            // NotLocked and NoTable both answer 404: a database without a lock table has no locked
            // names.
            switch (UnlockName(conn, name, StationActor(caller.user), caller.address)) {
            case Unlock::Unlocked:
                return Outcome{};
            case Unlock::NotLocked:
            case Unlock::NoTable:
                return failure(Outcome::NotLocked, QStringLiteral("%1 is not locked").arg(name));
            case Unlock::Failed:
                break;
            }
            return unavailable(conn);
        },
        context_.owner,
        [name, reply = std::move(reply)](Outcome o) mutable {
            if (answerFailure(o, reply))
                return;
            qCInfo(lcStationAccounts).noquote() << "unlocked:" << name;
            reply.empty(204);
        });
}

void Accounts::addUser(const HttpRequest& request, Reply reply) {
    QString why;
    const std::optional<QJsonObject> body = request.jsonObject(&why);
    if (!body) {
        reply.error(400, text::BadRequest, why);
        return;
    }
    // A missing or non-string name reads as empty, and UserNameFault then answers 400.
    const QString name = body->value(QStringLiteral("name")).toString();
    const std::optional<Role> role = RoleFromName(body->value(QStringLiteral("role")).toString());
    const QJsonValue password = body->value(QStringLiteral("password"));
    if (const QString fault = UserNameFault(name); !fault.isEmpty()) {
        reply.error(400, text::BadRequest, fault);
        return;
    }
    if (!role) {
        reply.error(400, text::BadRequest, QStringLiteral("role must be viewer, operator or administrator"));
        return;
    }
    // A missing or non-string password is refused with the same WeakPassword text as a weak one.
    const QString weakness = password.isString() ? passwords::Weakness(password.toString())
                                                 : QStringLiteral("password must be a text");
    if (!weakness.isEmpty()) {
        reply.error(400, text::WeakPassword, weakness);
        return;
    }
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name, role = *role, password = password.toString()](db::DbConnection& conn) {
            // The password is hashed inside AddStationUser, on the pool thread.
            switch (AddStationUser(conn, name, role, password, StationActor(caller.user), caller.address)) {
            case AddUser::Added:
                return Outcome{};
            case AddUser::Exists:
                return failure(Outcome::Exists, QStringLiteral("user %1 exists").arg(name));
            case AddUser::Failed:
                break;
            }
            return unavailable(conn);
        },
        context_.owner,
        [name, role = *role, reply = std::move(reply)](Outcome o) mutable {
            if (answerFailure(o, reply))
                return;
            // The 201 answer echoes the new user's name and role, with disabled false.
            reply.json(201, QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("role"), RoleName(role)},
                                                      {QStringLiteral("disabled"), false}}));
        });
}

void Accounts::changeUser(const HttpRequest& request, Reply reply) {
    QString why;
    const std::optional<QJsonObject> body = request.jsonObject(&why);
    if (!body) {
        reply.error(400, text::BadRequest, why);
        return;
    }
    const QString name = request.param(QStringLiteral("name"));
    std::optional<Role> role;
    std::optional<QString> password;
    std::optional<bool> disabled;
    // A field is changed only when it is present; a field that is present but invalid is answered
    // with 400 before any database work.
    if (body->contains(QStringLiteral("role"))) {
        role = RoleFromName(body->value(QStringLiteral("role")).toString());
        if (!role) {
            reply.error(400, text::BadRequest,
                        QStringLiteral("role must be viewer, operator or administrator"));
            return;
        }
    }
    if (body->contains(QStringLiteral("password"))) {
        const QJsonValue p = body->value(QStringLiteral("password"));
        const QString weakness =
            p.isString() ? passwords::Weakness(p.toString()) : QStringLiteral("password must be a text");
        if (!weakness.isEmpty()) {
            reply.error(400, text::WeakPassword, weakness);
            return;
        }
        password = p.toString();
    }
    if (body->contains(QStringLiteral("disabled"))) {
        if (!body->value(QStringLiteral("disabled")).isBool()) {
            reply.error(400, text::BadRequest, QStringLiteral("disabled must be true or false"));
            return;
        }
        disabled = body->value(QStringLiteral("disabled")).toBool();
    }
    // A body naming none of the three fields is refused.
    if (!role && !password && !disabled) {
        reply.error(400, text::BadRequest, QStringLiteral("nothing to change: role, password or disabled"));
        return;
    }
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name, role, password, disabled](db::DbConnection& conn) {
            // The slow hash before the transaction: nobody waits on it for the write lock.
            const QString hash = password ? passwords::Hash(*password) : QString();
            // An empty hash is answered 503 without opening a transaction.
            if (password && hash.isEmpty())
                return failure(Outcome::Unavailable, QStringLiteral("password hash failed"));
            return changeUserRow(
                conn, name,
                [&](const UserRow& before) {
                    // Fields not given keep their old values. For example, {"disabled":true} on an
                    // enabled administrator gives {Administrator, disabled}, which reaches the
                    // last-administrator count.
                    return UserRow{role.value_or(before.role), disabled.value_or(before.disabled)};
                },
                [&](const UserRow& before, const UserRow& after) {
                    // Role and disabled are both written from after, even when only one of them
                    // changed.
                    bool ok = conn.write(
                        QStringLiteral(
                            "UPDATE Station_Users SET SU_Role = ?, SU_Disabled = ? WHERE SU_Name = ?"),
                        {int(after.role), after.disabled ? 1 : 0, name});
                    if (ok && password)
                        ok = conn.write(
                            QStringLiteral("UPDATE Station_Users SET SU_Password = ? WHERE SU_Name = ?"),
                            {hash, name});
                    // A new password or a disabled account ends the sessions opened with the old state.
                    return ok && (!(password || after.disabled) || Sessions::closeAll(conn, name)) &&
                           StationTrail::recordOn(
                               conn, caller,
                               {audit::action::UserChanged,
                                {},
                                {},
                                changeDetails(name, before, after, role.has_value(), password.has_value(),
                                              disabled.has_value())});
                });
        },
        context_.owner,
        [this, name, reply = std::move(reply)](Outcome o) mutable {
            // The user's cached sessions are dropped whatever the outcome, before the answer is
            // sent.
            sessions_.forgetUser(name);
            if (answerFailure(o, reply))
                return;
            reply.empty(204);
        });
}

void Accounts::removeUser(const HttpRequest& request, Reply reply) {
    const QString name = request.param(QStringLiteral("name"));
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name](db::DbConnection& conn) {
            // Removed is as good as disabled for the administrators that remain.
            return changeUserRow(
                conn, name,
                [](const UserRow&) {
                    // Removal is judged as turning the user into a disabled viewer, so removing
                    // the last enabled administrator answers 409.
                    return UserRow{Role::Viewer, true};
                },
                [&](const UserRow&, const UserRow&) {
                    // Deleting the row, closing all of the user's sessions and writing the
                    // user-removed entry commit together inside changeUserRow.
                    return conn.write(QStringLiteral("DELETE FROM Station_Users WHERE SU_Name = ?"),
                                      {name}) &&
                           Sessions::closeAll(conn, name) &&
                           StationTrail::recordOn(
                               conn, caller,
                               {audit::action::UserRemoved, {}, {}, {{QStringLiteral("user"), name}}});
                });
        },
        context_.owner,
        [this, name, reply = std::move(reply)](Outcome o) mutable {
            sessions_.forgetUser(name);
            if (answerFailure(o, reply))
                return;
            reply.empty(204);
        });
}

} // namespace station
