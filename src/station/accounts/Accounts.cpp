#include "station/accounts/Accounts.h"

#include "db/DbConnection.h"
#include "station/Logging.h"
#include "station/StationTrail.h"
#include "station/Texts.h"
#include "station/accounts/Passwords.h"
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
    enum Kind { Done, Refused, NotFound, Exists, LastAdministrator, Unavailable } kind = Done;
    QString reason;
    QJsonObject json;
    std::optional<Role> role;
    Sessions::Opened session;
};

Outcome failure(Outcome::Kind kind, const QString& reason) {
    Outcome o;
    o.kind = kind;
    o.reason = reason;
    return o;
}

Outcome unavailable(const db::DbConnection& conn) {
    return failure(Outcome::Unavailable, conn.lastError().description);
}

// Every answer to account work that failed the same way is the same.
bool answerFailure(const Outcome& o, Reply& reply) {
    switch (o.kind) {
    case Outcome::Done:
        return false;
    case Outcome::Refused:
        // Why exactly goes to the program's log only: the answer must not tell names that exist.
        reply.error(401, text::BadLogin, QStringLiteral("wrong user name or password"));
        break;
    case Outcome::NotFound:
        reply.error(404, text::UnknownUser, o.reason);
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

QDateTime utcNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
}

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
    if (before.role != Role::Administrator || before.disabled ||
        (after.role == Role::Administrator && !after.disabled))
        return false;
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.read(
            QStringLiteral("SELECT count(*) FROM Station_Users WHERE SU_Role = ? AND SU_Disabled = 0 AND "
                           "SU_Name <> ?"),
            {int(Role::Administrator), name}, &columns, &rows)) {
        *failed = true;
        return false;
    }
    return rows.isEmpty() || rows[0][0].toInt() == 0;
}

// One writer among the station's connections changes the users at a time: the check for the last
// administrator and the change belong together.
bool beginUsersChange(db::DbConnection& conn) {
    if (!conn.beginTransaction())
        return false;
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
    if (!conn.isOpen() || !beginUsersChange(conn))
        return unavailable(conn);
    std::optional<UserRow> before;
    bool failed = false;
    Outcome o;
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
    conn.rollback();
    return o;
}

// What a change of a user changed, for the trail: the role before and after, disabled or not, and
// that the password changed (never a password nor its hash).
QJsonObject changeDetails(const QString& name, const UserRow& before, const UserRow& after, bool role,
                          bool password, bool disabled) {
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
    return {audit::action::LoginFailed, {}, {}, {{QStringLiteral("reason"), reason}}};
}

// A delay for an answer, on the event loop.
void later(QObject* owner, std::chrono::milliseconds delay, std::function<void()> answer) {
    if (delay.count() <= 0)
        answer();
    else
        QTimer::singleShot(delay, owner, std::move(answer));
}

} // namespace

QString UserNameFault(const QString& name) {
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("name must have 1 to 64 characters");
    if (name != name.trimmed())
        return QStringLiteral("name has blanks at an end");
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("name has a control character");
    }
    return {};
}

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
    if (InTransaction(conn, [&] {
            return conn.write(QStringLiteral("INSERT INTO Station_Users (SU_Name, SU_Role, SU_Password, "
                                             "SU_Disabled, SU_Created) VALUES (?, ?, ?, 0, ?)"),
                              {name, int(role), hash, utcNow()}) &&
                   StationTrail::recordOn(conn, by, address, {added});
        }))
        return AddUser::Added;
    // Another writer may have added the same name meanwhile.
    return readUser(conn, name, &row) && row ? AddUser::Exists : AddUser::Failed;
}

Accounts::Accounts(StationContext& context, SessionLimits sessions, ThrottleLimits throttle)
    : context_(context)
    , sessions_(*context.pool, sessions)
    , throttle_(throttle) {}

void Accounts::addRoutes(Router& router) {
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
}

void Accounts::login(const HttpRequest& request, Reply reply) {
    QString why;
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
    const QString user = userValue.toString();
    const QString password = passwordValue.toString();
    const QString address = request.address;
    const LoginThrottle::Verdict verdict = throttle_.verdict(user, address, LoginThrottle::Clock::now());
    if (verdict.locked()) {
        context_.trail->record(StationActor(user), address, loginFailed(QStringLiteral("locked")));
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(verdict.retryAfter).count();
        reply.addHeader("Retry-After", QByteArray::number(qint64(seconds)));
        reply.error(429, text::Throttled, QStringLiteral("log-ins locked for %1 s").arg(seconds));
        return;
    }
    context_.pool->run(
        [sessions = &sessions_, user, password, address](db::DbConnection& conn) {
            std::optional<UserRow> row;
            QString hash;
            if (!readUser(conn, user, &row, &hash))
                return unavailable(conn);
            // An unknown name costs as much time as a wrong password, and reads the same.
            const bool good =
                row ? passwords::Verify(hash, password) : (passwords::VerifyNobody(password), false);
            if (!good || row->disabled) {
                const QString reason = !row            ? QStringLiteral("unknown user")
                                       : row->disabled ? QStringLiteral("user disabled")
                                                       : QStringLiteral("wrong password");
                if (!StationTrail::recordOn(conn, StationActor(user), address, {loginFailed(reason)}))
                    qCWarning(lcStationAccounts).noquote()
                        << "the audit trail misses a refused log-in of" << user
                        << "because:" << conn.lastError().description;
                return failure(Outcome::Refused, reason);
            }
            std::optional<Sessions::Opened> opened;
            if (!InTransaction(conn, [&] {
                    opened = sessions->open(conn, user, address);
                    return opened && StationTrail::recordOn(conn, StationActor(user), address,
                                                            {{audit::action::Login, {}, {}, {}}});
                }))
                return unavailable(conn);
            Outcome o;
            o.role = row->role;
            o.session = *opened;
            return o;
        },
        context_.owner,
        [this, user, address, delay = verdict.delay, reply = std::move(reply)](Outcome o) mutable {
            if (o.kind == Outcome::Refused) {
                throttle_.failed(user, address, LoginThrottle::Clock::now());
                qCInfo(lcStationAccounts).noquote() << "log-in refused:" << user << address << o.reason;
            } else if (o.kind == Outcome::Done) {
                throttle_.succeeded(user);
                qCInfo(lcStationAccounts).noquote() << "logged in:" << user << address;
                reply.addHeader("Set-Cookie",
                                Sessions::CookieHeader(o.session.cookie, context_.settings->secureCookies()));
            }
            // Slow answers for everybody under suspicion, good password or not: a fast success
            // would tell a guesser not to wait for the slow failures.
            auto shared = std::make_shared<Reply>(std::move(reply));
            later(context_.owner, delay, [shared, o, user] {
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
    const QByteArray cookie = request.cookie(SessionCookie.toByteArray());
    const Caller caller = request.caller;
    context_.pool->run(
        [cookie, caller](db::DbConnection& conn) {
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
            sessions_.forget(cookie);
            if (answerFailure(o, reply))
                return;
            reply.addHeader("Set-Cookie", Sessions::CookieHeader({}, context_.settings->secureCookies()));
            reply.empty(204);
        });
}

void Accounts::listUsers(Reply reply) {
    context_.pool->run(
        [](db::DbConnection& conn) {
            QStringList columns;
            QList<QVariantList> rows;
            if (!conn.isOpen() ||
                !conn.read(QStringLiteral(
                               "SELECT SU_Name, SU_Role, SU_Disabled FROM Station_Users ORDER BY SU_Name"),
                           {}, &columns, &rows))
                return unavailable(conn);
            QJsonArray users;
            for (const QVariantList& row : rows)
                users.append(QJsonObject{
                    {QStringLiteral("name"), row[0].toString()},
                    {QStringLiteral("role"), RoleName(RoleFromNumber(row[1].toInt()).value_or(Role::Viewer))},
                    {QStringLiteral("disabled"), row[2].toInt() != 0}});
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

void Accounts::addUser(const HttpRequest& request, Reply reply) {
    QString why;
    const std::optional<QJsonObject> body = request.jsonObject(&why);
    if (!body) {
        reply.error(400, text::BadRequest, why);
        return;
    }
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
    const QString weakness = password.isString() ? passwords::Weakness(password.toString())
                                                 : QStringLiteral("password must be a text");
    if (!weakness.isEmpty()) {
        reply.error(400, text::WeakPassword, weakness);
        return;
    }
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name, role = *role, password = password.toString()](db::DbConnection& conn) {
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
    if (!role && !password && !disabled) {
        reply.error(400, text::BadRequest, QStringLiteral("nothing to change: role, password or disabled"));
        return;
    }
    const Caller caller = request.caller;
    context_.pool->run(
        [caller, name, role, password, disabled](db::DbConnection& conn) {
            // The slow hash before the transaction: nobody waits on it for the write lock.
            const QString hash = password ? passwords::Hash(*password) : QString();
            if (password && hash.isEmpty())
                return failure(Outcome::Unavailable, QStringLiteral("password hash failed"));
            return changeUserRow(
                conn, name,
                [&](const UserRow& before) {
                    return UserRow{role.value_or(before.role), disabled.value_or(before.disabled)};
                },
                [&](const UserRow& before, const UserRow& after) {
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
                    return UserRow{Role::Viewer, true};
                },
                [&](const UserRow&, const UserRow&) {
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
