#pragma once

#include "station/Roles.h"
#include "station/data/History.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUrlQuery>

#include <chrono>
#include <optional>
#include <variant>

namespace db {
class DbConnection;
}

// What the alarms' routes read and do (docs/alarms.md, "HTTP API"): the list, one alarm with its
// journal, acknowledgement, shelving. Each change holds the alarms' lock and is written with its
// journal entry and its entry of the audit trail in one transaction. `now` is UTC, to the second.
namespace station {

using data::Refusal;

// GET /api/alarms: state (active: unack, acked, rtn-unack, the default; all; or one state), serial,
// kind, shelved (0, 1, all: the default), limit (1..5000, default 1000).
struct AlarmsAsk {
    QStringList states; // empty: all
    QString serial;
    QString kind;
    std::optional<bool> shelved;
    int limit = 1000;
};
std::variant<AlarmsAsk, Refusal> ReadAlarmsAsk(const QUrlQuery& query);

// {"alarms":[…], "more": bool, "counts": {…}, "missing": bool}: active first, then cleared and
// unacknowledged, then the rest, each oldest first. A database without the alarms' tables has none.
std::variant<QJsonObject, Refusal> ReadAlarmList(db::DbConnection& connection, const AlarmsAsk& ask,
                                                 const QDateTime& now);

// GET /api/alarms/counts.
std::variant<QJsonObject, Refusal> ReadAlarmCountsJson(db::DbConnection& connection, const QDateTime& now);

// GET /api/alarms/{id}: the alarm with its journal, oldest first (its latest 500 entries); 404 for an
// alarm that is not one (never active).
std::variant<QJsonObject, Refusal> ReadOneAlarm(db::DbConnection& connection, qint64 id,
                                                const QDateTime& now);

// An {id} of a path: a positive whole number, else the refusal (400 naming "id").
std::variant<qint64, Refusal> ReadAlarmId(const QString& text);

// POST /api/alarms/ack: {"alarms":[{"id","activation"}], "note"}, 1 to 1000 alarms, the note optional
// (as an event's acknowledgement takes it).
struct AlarmAck {
    QList<std::pair<qint64, int>> alarms; // id, activation
    QString note;                         // empty: none
};
std::variant<AlarmAck, Refusal> ReadAlarmAckBody(const QJsonObject& body);

// Acknowledges the activations named that are still current and unacknowledged: {"acknowledged": n,
// "stale": [ids]} — stale: a newer activation since the page was read, or acknowledged already.
// 404 for an alarm that is not one, 503 for the database; nothing is then acknowledged.
std::variant<QJsonObject, Refusal> AcknowledgeAlarms(db::DbConnection& connection, const AlarmAck& ack,
                                                     const Caller& caller, const QDateTime& now);

// POST /api/alarms/{id}/shelve: {"reason", "until"}: a reason (text as a note is, not empty) and the
// end as a wall-clock time of this machine, after now and at most `longest` ahead. until in UTC.
struct Shelving {
    QString reason;
    QDateTime until;
};
std::variant<Shelving, Refusal> ReadShelveBody(const QJsonObject& body, const QDateTime& now,
                                               std::chrono::hours longest);

// Shelves the alarm (again, with the new end and reason, when it is shelved already); unshelves it
// when it is shelved. Nothing, or the refusal (404, 503).
std::optional<Refusal> ShelveAlarm(db::DbConnection& connection, qint64 id, const Shelving& shelving,
                                   const Caller& caller, const QDateTime& now);
std::optional<Refusal> UnshelveAlarm(db::DbConnection& connection, qint64 id, const Caller& caller,
                                     const QDateTime& now);

} // namespace station
