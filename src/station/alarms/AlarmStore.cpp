/*
 * Reads and writes the Alarms and Alarm_Journal tables for the engine and the API. A tick reads
 * the rows that matter (ReadTickRows), takes the alarms' lock (LockAlarms), then writes a
 * TickPlan: inserts, updates, then journal entries tied to the rows' ids (ApplyTickPlan).
 * AlarmSnapshot joins the configured rows of the live tables with their live readings for the
 * evaluation. ReadOpenAlarms counts the active, unacknowledged and shelved alarms in total and for
 * each system. Empty texts and invalid times are stored as typed NULLs, and read back as empty
 * texts or invalid times.
 */
#include "station/alarms/AlarmStore.h"

#include "alarms/AlarmWords.h"
#include "db/DbConnection.h"
#include "station/accounts/UtcTime.h"
#include "station/data/Overview.h"
#include "station/data/WallTime.h"

#include <QJsonDocument>
#include <QSet>

namespace station {

namespace {

// The advisory lock of the alarms' changes on PostgreSQL ("VALCALRM").
constexpr qint64 AlarmLockKey = 0x56414C43414C524DLL;

// Statements of many rows are cut into parts of this many.
constexpr qsizetype RowsPerStatement = 100;

// The columns a row's change writes, after its identity (key, kind, serial, point).
const QString ChangingColumns = QStringLiteral(
    "AL_State, AL_Active, AL_Seen, AL_Activation, AL_ActiveSince, AL_ClearedAt, AL_Text, AL_Value, AL_AckBy, "
    "AL_AckAt, AL_AckNote, AL_ShelvedBy, AL_ShelvedAt, AL_ShelvedUntil, AL_ShelveReason, AL_Changed");

// A null QVariant that still carries its type, so the statement binds a NULL of the column's kind;
// the same holds for textOrNull and numberOrNull.
QVariant timeOrNull(const QDateTime& t) {
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QDateTime));
}

QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QVariant numberOrNull(std::optional<int> n) {
    return n ? QVariant(*n) : QVariant(QMetaType(QMetaType::Int));
}

// The order must match ChangingColumns exactly, since both insertRow and UpdateAlarmRow bind these
// values by position.
QVariantList changingValues(const alarms::AlarmRow& r) {
    return {r.state,
            r.active ? 1 : 0,
            timeOrNull(r.seen),
            r.activation,
            timeOrNull(r.activeSince),
            timeOrNull(r.clearedAt),
            textOrNull(r.text),
            textOrNull(r.value),
            textOrNull(r.ackBy),
            timeOrNull(r.ackAt),
            textOrNull(r.ackNote),
            textOrNull(r.shelvedBy),
            timeOrNull(r.shelvedAt),
            timeOrNull(r.shelvedUntil),
            textOrNull(r.shelveReason),
            timeOrNull(r.changed)};
}

// "?,?,?" for n values.
QString marks(qsizetype n) {
    // For example, n = 3 gives "?,?,?", and n = 0 gives an empty string.
    QString out;
    for (qsizetype i = 0; i < n; ++i)
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return out;
}

bool insertRow(db::DbConnection& c, const alarms::AlarmRow& r, qint64* id) {
    // Four identity values plus the sixteen changing values, 20 in all, so marks produces 20
    // placeholders.
    const QVariantList values =
        QVariantList{r.key, r.kind, textOrNull(r.serial), numberOrNull(r.point)} + changingValues(r);
    QVariant returned;
    // On PostgreSQL the new AL_Id is asked for with RETURNING; on other databases the id comes
    // from whatever c.write puts into returned.
    if (!c.write(QStringLiteral("INSERT INTO Alarms (AL_Key, AL_Kind, AL_Serial, AL_Point, ") +
                     ChangingColumns + QStringLiteral(") VALUES (") + marks(values.size()) + u')' +
                     (c.kind() == db::DbKind::PostgreSql ? QStringLiteral(" RETURNING AL_Id") : QString()),
                 values, nullptr, &returned))
        return false;
    *id = returned.toLongLong();
    return true;
}

// The rows that may need an operator or the engine: activated once and active, unacknowledged or
// shelved. id, serial, state, active, activeSince, shelvedUntil. Nothing on a database without the
// tables (an empty list), or when the database failed.
std::optional<QList<QVariantList>> openAlarms(db::DbConnection& c) {
    // The rows must have had at least one activation. They are kept when they are active,
    // unacknowledged in either state, or have any shelving end, even one in the past.
    QStringList columns;
    QList<QVariantList> rows;
    if (c.read(QStringLiteral("SELECT AL_Id, AL_Serial, AL_State, AL_Active, AL_ActiveSince, AL_ShelvedUntil "
                              "FROM Alarms WHERE AL_Activation>? AND (AL_Active=? OR AL_State IN (?, ?) OR "
                              "AL_ShelvedUntil IS NOT NULL)"),
               {0, 1, alarms::state::Unack, alarms::state::ReturnedUnack}, &columns, &rows))
        return rows;
    // The read's error is saved before the table check runs, so the error noted on the connection
    // is the read's own.
    const db::DbError error = c.lastError();
    if (const std::optional<bool> present = AlarmTablesPresent(c); present && !*present)
        return QList<QVariantList>();
    c.noteError(error);
    return std::nullopt;
}

struct OpenAlarm {
    bool shelved = false, active = false, unack = false;
};

// The columns are indexed in openAlarms' SELECT order: 2 state, 3 active, 5 shelvedUntil. An end
// equal to now, or in the past, is not shelved.
OpenAlarm openAlarm(const QVariantList& r, const QDateTime& now) {
    const QDateTime until = UtcOf(r[5]);
    const QString state = r[2].toString();
    return {until.isValid() && until > now, r[3].toInt() == 1,
            state == alarms::state::Unack || state == alarms::state::ReturnedUnack};
}

} // namespace

// This is the full column order that AlarmRowOf reads by index, 21 columns in all.
const QString AlarmColumns =
    QStringLiteral("AL_Id, AL_Key, AL_Kind, AL_Serial, AL_Point, ") + ChangingColumns;

// The second table is looked up only when the first is present. A failed check gives nothing, and
// any missing table gives false.
std::optional<bool> AlarmTablesPresent(db::DbConnection& c) {
    const std::optional<bool> alarms = db::TablePresent(c, QStringLiteral("alarms"));
    if (!alarms || !*alarms)
        return alarms;
    return db::TablePresent(c, QStringLiteral("alarm_journal"));
}

bool LockAlarms(db::DbConnection& c) {
    if (c.kind() != db::DbKind::PostgreSql)
        return true; // SQLite: the transaction began with the write lock
    QStringList columns;
    QList<QVariantList> rows;
    // pg_advisory_xact_lock waits for the lock and holds it until the transaction ends, so two
    // stations' locked passes run one after the other. It must be called inside the transaction
    // that InTransaction opened.
    return c.read(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {AlarmLockKey}, &columns, &rows);
}

alarms::Snapshot AlarmSnapshot(const data::LiveTables& t, const alarms::ServerView& server) {
    alarms::Snapshot s;
    s.server = server;
    // Each configured row is marked live only when the index finds its serial, or its serial and
    // number, among the live rows. Otherwise its readings stay empty.
    const data::LiveTables::Index live = t.index();
    // The tables as read hold the rows in use only.
    for (const QVariantList& r : t.systems)
        s.systems.append(
            {r[0].toString(), r[1].toString(), true, r[3], live.systems.contains(r[0].toString())});
    for (const QVariantList& r : t.sensors) {
        alarms::SensorRead sensor{
            r[0].toString(), r[1].toInt(), r[2].toString(), r[3], true, false, {}, {}, {}, {}};
        if (const QVariantList* l = live.sensor(sensor.serial, sensor.number)) {
            sensor.live = true;
            sensor.value = (*l)[2];
            sensor.outOfBounds = (*l)[3];
            sensor.notPowered = (*l)[4];
            sensor.alarm = (*l)[5];
        }
        s.sensors.append(sensor);
    }
    for (const QVariantList& r : t.power) {
        alarms::PowerRead channel{r[0].toString(), r[1].toInt(), r[2].toString(), true, false, {}, {}};
        if (const QVariantList* l = live.channel(channel.serial, channel.number)) {
            channel.live = true;
            channel.fault = (*l)[2];
            channel.condition = (*l)[3];
        }
        s.power.append(channel);
    }
    for (const QVariantList& r : t.faults)
        s.faults.append({r[0].toString(), r[1].toInt(), r[2].toString()});
    return s;
}

// The indices follow AlarmColumns. A NULL point leaves r.point unset, and NULL texts read back as
// empty strings.
alarms::AlarmRow AlarmRowOf(const QVariantList& v) {
    alarms::AlarmRow r;
    r.id = v[0].toLongLong();
    r.key = v[1].toString();
    r.kind = v[2].toString();
    r.serial = v[3].toString();
    if (!v[4].isNull())
        r.point = v[4].toInt();
    r.state = v[5].toString();
    r.active = v[6].toInt() == 1;
    r.seen = UtcOf(v[7]);
    r.activation = v[8].toInt();
    r.activeSince = UtcOf(v[9]);
    r.clearedAt = UtcOf(v[10]);
    r.text = v[11].toString();
    r.value = v[12].toString();
    r.ackBy = v[13].toString();
    r.ackAt = UtcOf(v[14]);
    r.ackNote = v[15].toString();
    r.shelvedBy = v[16].toString();
    r.shelvedAt = UtcOf(v[17]);
    r.shelvedUntil = UtcOf(v[18]);
    r.shelveReason = v[19].toString();
    r.changed = UtcOf(v[20]);
    return r;
}

// Two steps: the rows that are active, seen or shelved come first, and then, by key, the rows of
// the evaluated conditions that were not among them.
std::optional<QList<alarms::AlarmRow>> ReadTickRows(db::DbConnection& c, const alarms::Evaluation& evaluation,
                                                    bool whole) {
    // What a tick decides by, in AlarmColumns' places: whether anything is to change at all is
    // known from these (a flood's thousands of active alarms are read every second).
    static const QString deciding =
        QStringLiteral("AL_Id, AL_Key, AL_Kind, AL_Serial, AL_Point, AL_State, AL_Active, AL_Seen, "
                       "AL_Activation, NULL, NULL, NULL, AL_Value, NULL, NULL, NULL, NULL, NULL, "
                       "AL_ShelvedUntil, NULL, NULL");
    // deciding keeps the 21 positions of AlarmColumns, with NULL in the unused places, so that
    // AlarmRowOf reads both forms alike.
    const QString columnsRead = whole ? AlarmColumns : deciding;
    QStringList columns;
    QList<QVariantList> rows;
    if (!c.read(QStringLiteral("SELECT ") + columnsRead +
                    QStringLiteral(" FROM Alarms WHERE AL_Active=? OR AL_Seen IS NOT NULL OR "
                                   "AL_ShelvedUntil IS NOT NULL"),
                {1}, &columns, &rows))
        return std::nullopt;
    QList<alarms::AlarmRow> out;
    QSet<QString> read;
    for (const QVariantList& r : rows) {
        out.append(AlarmRowOf(r));
        read.insert(out.last().key);
    }
    // The rows of conditions come back after a while: not active, not seen, so not read yet.
    QVariantList missing;
    // A condition with no row at all is not found by either read, so it is left to the plan to
    // insert.
    for (const alarms::Condition& condition : evaluation.conditions) {
        if (!read.contains(condition.key))
            missing.append(condition.key);
    }
    // Keys are looked up in parts of 100: for example, 250 missing keys take three statements of
    // 100, 100 and 50. No missing keys means no statement.
    for (qsizetype at = 0; at < missing.size(); at += RowsPerStatement) {
        const QVariantList part = missing.mid(at, RowsPerStatement);
        rows.clear();
        if (!c.read(QStringLiteral("SELECT ") + columnsRead +
                        QStringLiteral(" FROM Alarms WHERE AL_Key IN (") + marks(part.size()) + u')',
                    part, &columns, &rows))
            return std::nullopt;
        for (const QVariantList& r : rows)
            out.append(AlarmRowOf(r));
    }
    return out;
}

// Example: "AL_State, AL_Active, …, AL_Changed" becomes "AL_State=?, AL_Active=?, …, AL_Changed",
// and the appended "=?" completes the last column. The id is bound last for WHERE.
bool UpdateAlarmRow(db::DbConnection& c, const alarms::AlarmRow& r) {
    QString assignments = ChangingColumns;
    assignments.replace(QStringLiteral(","), QStringLiteral("=?,"));
    return c.write(QStringLiteral("UPDATE Alarms SET ") + assignments + QStringLiteral("=? WHERE AL_Id=?"),
                   changingValues(r) << r.id);
}

// Each statement inserts up to 100 entries of six values each, so at most 600 parameters. An empty
// list writes nothing and succeeds.
bool AppendJournal(db::DbConnection& c, const QList<std::pair<qint64, alarms::JournalEntry>>& entries) {
    for (qsizetype at = 0; at < entries.size(); at += RowsPerStatement) {
        QVariantList values;
        QStringList rows;
        for (const auto& [alarm, e] : entries.mid(at, RowsPerStatement)) {
            // Empty details are stored as NULL; other details are stored as compact JSON text.
            values << alarm << timeOrNull(e.time) << e.event << e.activation << textOrNull(e.person)
                   << textOrNull(e.details.isEmpty() ? QString()
                                                     : QString::fromUtf8(QJsonDocument(e.details).toJson(
                                                           QJsonDocument::Compact)));
            rows << QStringLiteral("(?,?,?,?,?,?)");
        }
        if (!c.write(QStringLiteral("INSERT INTO Alarm_Journal (AJ_Alarm, AJ_Time, AJ_Event, AJ_Activation, "
                                    "AJ_Person, AJ_Details) VALUES ") +
                         rows.join(u','),
                     values))
            return false;
    }
    return true;
}

// Inserts go first, so their new ids are known before the journal entries are tied to rows by key.
// The first failing write stops everything and returns false.
bool ApplyTickPlan(db::DbConnection& c, const alarms::TickPlan& plan) {
    QHash<QString, qint64> ids;
    for (const alarms::AlarmRow& r : plan.inserts) {
        qint64 id = 0;
        if (!insertRow(c, r, &id))
            return false;
        ids.insert(r.key, id);
    }
    for (const alarms::AlarmRow& r : plan.updates) {
        if (!UpdateAlarmRow(c, r))
            return false;
        ids.insert(r.key, r.id);
    }
    QList<std::pair<qint64, alarms::JournalEntry>> entries;
    for (const alarms::JournalEntry& e : plan.journal)
        entries.append({ids.value(e.key), e});
    return AppendJournal(c, entries);
}

QJsonObject AlarmCounts::json() const {
    return {{QStringLiteral("unack"), unack},
            {QStringLiteral("active"), active},
            {QStringLiteral("shelved"), shelved},
            {QStringLiteral("oldestUnack"), oldestUnack ? QJsonValue(*oldestUnack) : QJsonValue()}};
}

// Rows shelved until after now count only as shelved; they are left out of the active,
// unacknowledged and per-system counts.
std::optional<OpenAlarms> ReadOpenAlarms(db::DbConnection& c, const QDateTime& now) {
    const std::optional<QList<QVariantList>> rows = openAlarms(c);
    if (!rows)
        return std::nullopt;
    OpenAlarms out;
    AlarmCounts& counts = out.counts;
    QDateTime oldest;
    for (const QVariantList& r : *rows) {
        const OpenAlarm a = openAlarm(r, now);
        if (a.shelved) {
            ++counts.shelved;
            continue;
        }
        // Only rows with a serial are counted for a system, and only when they are active or
        // unacknowledged.
        if (!r[1].isNull() && (a.active || a.unack)) {
            SystemAlarms& s = out.systems[r[1].toString()];
            s.active += a.active ? 1 : 0;
            s.unack += a.unack ? 1 : 0;
        }
        counts.active += a.active ? 1 : 0;
        if (!a.unack)
            continue;
        ++counts.unack;
        const QDateTime since = UtcOf(r[4]);
        const qint64 id = r[0].toLongLong();
        // The oldest unacknowledged alarm is the one with the earliest activeSince, and ties go to
        // the smaller id. For example, ids 7 and 4 with the same time give 4.
        if (!counts.oldestUnack || since < oldest || (since == oldest && id < *counts.oldestUnack)) {
            counts.oldestUnack = id;
            oldest = since;
        }
    }
    return out;
}

// The UTC time is given in local time to data::jsonTime; an invalid time becomes JSON null.
QJsonValue JsonUtc(const QDateTime& utc) {
    return utc.isValid() ? data::jsonTime(utc.toLocalTime()) : QJsonValue();
}

} // namespace station
