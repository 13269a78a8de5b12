#pragma once

#include "alarms/AlarmState.h"
#include "alarms/Conditions.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace db {
class DbConnection;
}

namespace station {

namespace data {
struct LiveTables;
}

// The alarms in the database (docs/alarms.md, "Tables"): Alarms, one row per condition key, and
// Alarm_Journal. Times in UTC, to the second. Every change of a row, by the engine or by an
// operator, is made in a transaction that holds LockAlarms, so that stations sharing the database
// never write over each other's change.

// Whether the database has the alarms' tables (a database from before them has not: nothing is
// evaluated, nothing shown); nothing when the database could not be asked.
std::optional<bool> AlarmTablesPresent(db::DbConnection& connection);

// Takes the lock every change of the alarms holds to the end of its transaction: on PostgreSQL an
// advisory transaction lock, on SQLite the write lock the transaction took at its start.
bool LockAlarms(db::DbConnection& connection);

// What the conditions are made of: the live tables as read, and the server's liveness as this
// station sees it.
alarms::Snapshot AlarmSnapshot(const data::LiveTables& tables, const alarms::ServerView& server);

// The columns of a row, as AlarmRowOf reads them.
extern const QString AlarmColumns;
alarms::AlarmRow AlarmRowOf(const QVariantList& row);

// The rows a tick needs: those active, seen or shelved, and those of the conditions that hold.
// Whole: every column, to write them; else only the columns a tick decides by (the others empty),
// enough to tell whether it changes anything. Nothing when the database failed.
std::optional<QList<alarms::AlarmRow>> ReadTickRows(db::DbConnection& connection,
                                                    const alarms::Evaluation& evaluation, bool whole);

// Writes a tick's plan: new rows, changed rows, the journal's entries. Inside the caller's
// transaction; false when the database failed.
bool ApplyTickPlan(db::DbConnection& connection, const alarms::TickPlan& plan);

// Writes one row's fields as they are now (by its id).
bool UpdateAlarmRow(db::DbConnection& connection, const alarms::AlarmRow& row);
// Appends entries of the journal of the alarm `alarm` (an AL_Id).
bool AppendJournal(db::DbConnection& connection,
                   const QList<std::pair<qint64, alarms::JournalEntry>>& entries);

// What needs an operator: the alarms not shelved that are unacknowledged (unack, rtn-unack) and that
// are active, those shelved, and the unacknowledged one active the longest.
struct AlarmCounts {
    int unack = 0;
    int active = 0;
    int shelved = 0;
    std::optional<qint64> oldestUnack;
    bool operator==(const AlarmCounts&) const = default;
    QJsonObject json() const; // {"unack","active","shelved","oldestUnack"}
};
// The same for each system, for the overview: active alarms and alarms to acknowledge, not shelved.
struct SystemAlarms {
    int active = 0;
    int unack = 0;
};

struct OpenAlarms {
    AlarmCounts counts;
    QHash<QString, SystemAlarms> systems;
};
// Zero counts on a database without the tables; nothing when the database failed.
std::optional<OpenAlarms> ReadOpenAlarms(db::DbConnection& connection, const QDateTime& now);

// A time of the alarms' (UTC) as the pages read it: local wall-clock time, null for none.
QJsonValue JsonUtc(const QDateTime& utc);

} // namespace station
