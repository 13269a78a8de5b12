#pragma once

#include "alarms/Plan.h"
#include "alarms/PlanSetup.h"
#include "db/DbConnection.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The notifications' set-up in the database: recipients, schedules, policies, rules and maintenance
// windows. One description per table serves the administrators' routes (rows as JSON, checked with
// Greek refusals naming the field, changes for the trail) and the planner (the set-up it plans with).
namespace station::notify {

enum class FieldType {
    Text,
    Integer,
    Boolean,
    Json,   // a JSON value kept as its text
    Time,   // UTC in the table; local wall-clock time in the API
    Secret, // never read back by the API: only whether it is set
};

struct ConfigField {
    QString json;   // the API's name
    QString column; // the table's
    FieldType type;
    QString words;     // the field as the pages name it
    bool given = true; // false: set by the station, never by a request
};

enum class ConfigKind { Recipients, Schedules, Policies, Rules, Maintenance };

struct ConfigTable {
    ConfigKind kind;
    QString path; // under /api/notify/
    QString what; // as the trail names it: "recipient" …
    QString table;
    QString idColumn;
    QString order; // the list's order
    QList<ConfigField> fields;

    const ConfigField* field(const QString& json) const;
};

const QList<ConfigTable>& ConfigTables();
const ConfigTable& TableOf(ConfigKind kind);

// How rows are read: for the API (times local, secrets as "secretSet") or for the station's own use
// (times UTC as "YYYY-MM-DDTHH:MM:SSZ", secrets as they are).
enum class RowForm { Api, Internal };

// The rows of a table, each with its "id"; nothing when the database failed.
std::optional<QList<QJsonObject>> ReadRows(db::DbConnection& conn, const ConfigTable& table, RowForm form);
// One row; an empty object when there is none; nothing when the database failed.
std::optional<QJsonObject> ReadRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, RowForm form);

// What the rows of the set-up may name: the recipients, schedules and policies there are, and the
// registered systems.
struct References {
    QSet<qint64> recipients, schedules, policies;
    QSet<QString> serials;
};
std::optional<References> ReadReferences(db::DbConnection& conn);

// A row to write: the row before (internal form; empty for a new one) with the request's fields over
// it, checked and completed (a webhook without a secret gets one made). The fault names the field in
// Greek.
struct Checked {
    QJsonObject row;    // internal form
    QString madeSecret; // a secret the station made: said once in the answer
};
std::optional<Checked> CheckRow(const ConfigTable& table, const QJsonObject& before,
                                const QJsonObject& request, const References& refs,
                                alarms::FieldFault* fault);

// The row's new id; nothing when the database failed.
std::optional<qint64> InsertRow(db::DbConnection& conn, const ConfigTable& table, const QJsonObject& row);
bool UpdateRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, const QJsonObject& row);
bool DeleteRow(db::DbConnection& conn, const ConfigTable& table, qint64 id);
// What keeps a row from being removed (Greek), empty when nothing does; nothing when the database failed.
std::optional<QString> InUse(db::DbConnection& conn, const ConfigTable& table, qint64 id);

// A row as the API gives it, from its internal form.
QJsonObject ApiRow(const ConfigTable& table, const QJsonObject& internal);
// The changes of a row for the trail: [{field, before, after}] as texts, a secret as {field, changed}.
QJsonArray Changes(const ConfigTable& table, const QJsonObject& before, const QJsonObject& after);

// The planner's set-up from the tables; nothing when the database failed.
std::optional<alarms::Setup> ReadSetup(db::DbConnection& conn);

} // namespace station::notify
