#pragma once

#include "audit/AuditChain.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace db {
class DbConnection;
struct DbError;
} // namespace db

// The audit trail in the database (Audit_Trail): one chain for every server, collector and station
// on the database. Appends are serialised, so several writers never fork the chain: on PostgreSQL
// by an advisory lock held to the end of the transaction, on SQLite by the write lock every
// transaction takes at its start (BEGIN IMMEDIATE), on Oracle by a lock on the table; the unique
// entry number stops anything that slips past them.
namespace audit {

// Who acts: the machine, the program and the person.
struct Actor {
    QString host;
    QString program; // "window", "service", "command line", "station"; a collector's name follows
    QString person;  // the operating-system user, or the station's account
};

// The programs, as entries name them.
namespace program {
inline const QString Window = QStringLiteral("window");
inline const QString Service = QStringLiteral("service");
inline const QString CommandLine = QStringLiteral("command line");
inline const QString Station = QStringLiteral("station");
} // namespace program

// This machine's name and the user this process runs as; the program as given, with the
// collector's name after it ("service (collector north)") when the server is one of several.
Actor LocalActor(const QString& program, const QString& collector = {});

// The actions, in one place.
namespace action {
inline const QString Start = QStringLiteral("start"); // details: version
inline const QString Stop = QStringLiteral("stop");
inline const QString Connect = QStringLiteral("connect");
inline const QString Disconnect = QStringLiteral("disconnect");
inline const QString Takeover = QStringLiteral("takeover"); // details: from (the collector before)
inline const QString Register = QStringLiteral("register");
inline const QString Remove = QStringLiteral("remove");
// details: source ("editor", or "file" and its path), changes: [{field, before, after}], a code
// field only as {field, changed: true}. Field names are the settings file's, a sensor's as
// "sensors[N].key" with N its number 1..20.
inline const QString Settings = QStringLiteral("settings");
inline const QString UploadFailed = QStringLiteral("upload-failed"); // details: stage, reason
inline const QString Login = QStringLiteral("login");
inline const QString LoginFailed = QStringLiteral("login-failed");
inline const QString Logout = QStringLiteral("logout");
inline const QString Request = QStringLiteral("request"); // details: type, attributes without the code
inline const QString Reply = QStringLiteral("reply");     // details: type, reply
inline const QString Ack = QStringLiteral("ack");         // details: event identity, note
inline const QString UserAdded = QStringLiteral("user-added");
inline const QString UserChanged = QStringLiteral("user-changed");
inline const QString UserRemoved = QStringLiteral("user-removed");
// A user name locked after its failed log-ins; details: failures, until (local time), address.
inline const QString LoginLocked = QStringLiteral("login-locked");
// A name's lock lifted by an administrator or the command line; details: user.
inline const QString Unlock = QStringLiteral("unlock");
// An alarm acknowledged, shelved, unshelved (the serial and sensor of its source); details: alarm
// (its key), activation, note; shelving: reason, until.
inline const QString AlarmAck = QStringLiteral("alarm-ack");
inline const QString AlarmShelve = QStringLiteral("alarm-shelve");
inline const QString AlarmUnshelve = QStringLiteral("alarm-unshelve");
// A notification sent or given up for now; details: recipient, channel, message (its key), alarms,
// error.
inline const QString Notified = QStringLiteral("notified");
inline const QString NotifyFailed = QStringLiteral("notify-failed");
// A change of the notifications' set-up; details: what (recipient, schedule, policy, rule,
// maintenance), id, name, and the fields before and after.
inline const QString NotifyConfig = QStringLiteral("notify-config");
// Every action, in the order a list of them shows.
inline const QStringList All = {
    Start,       Stop,          Connect,     Disconnect,   Takeover,    Register, Remove,
    Settings,    UploadFailed,  Login,       LoginFailed,  Logout,      Request,  Reply,
    Ack,         UserAdded,     UserChanged, UserRemoved,  LoginLocked, Unlock,   AlarmAck,
    AlarmShelve, AlarmUnshelve, Notified,    NotifyFailed, NotifyConfig};
} // namespace action

// What happened.
struct Entry {
    QString action;
    QString serial;            // the system concerned, empty for none
    std::optional<int> sensor; // the sensor concerned, when one
    QJsonObject details;       // written as compact JSON, keys in order; empty: none
};

// The current time as entries carry it (UTC, milliseconds).
QString TimeText(const QDateTime& utc);

// Appends an entry: inside the caller's transaction when one is open on the connection (the entry
// is kept only if the change it describes is), else in a transaction of its own. False, with the
// error on the connection, when the database failed; the caller's transaction must then be rolled
// back like for any failed write.
bool Append(db::DbConnection& db, const Actor& actor, const Entry& entry,
            const QDateTime& utcNow = QDateTime::currentDateTimeUtc());

// Whether the database has the trail's table. Nothing when the database could not be asked.
std::optional<bool> TrailPresent(db::DbConnection& db);

// What to tell a site whose database predates the trail.
QString MissingTrailText(const QString& upgradeCommand);

// Reads the whole chain forward and judges it. Nothing, with the error on the connection, when it
// could not be read.
std::optional<Verdict> Verify(db::DbConnection& db);

// The trail for one program: its actor, and whether the database has the table at all. Where it
// does not (a database from before the trail), entries are skipped, a warning is logged once per
// connection, and what they describe goes ahead.
class Trail {
public:
    explicit Trail(
        Actor actor, std::function<QDateTime()> utcNow = [] { return QDateTime::currentDateTimeUtc(); })
        : actor_(std::move(actor))
        , utcNow_(std::move(utcNow)) {}

    const Actor& actor() const { return actor_; }
    void setActor(Actor actor) { actor_ = std::move(actor); }

    // Appends (see Append); true when written or when the database has no trail.
    bool record(db::DbConnection& db, const Entry& entry);
    // Whether the connection's database lacks the table (known after the first record on it).
    bool missing() const { return missing_; }

private:
    Actor actor_;
    std::function<QDateTime()> utcNow_;
    const db::DbConnection* checkedConnection_ = nullptr; // and its session, when it was asked
    quint64 checkedSession_ = 0;
    bool missing_ = false;
};

} // namespace audit
