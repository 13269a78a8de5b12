/*
 * Answers the station's alarm requests. It checks query strings and JSON bodies first and refuses
 * bad input with 400. It then reads alarms together with the names of their systems, sensors or
 * power channels, or applies an operator's acknowledgement, shelving or unshelving. Results are
 * either a JSON object or a Refusal carrying an HTTP status; after a failed read, missingTables
 * tells a database without the alarm tables apart from a failing database (503). Every change goes
 * through changeAlarms, which takes the alarms' lock inside one transaction. Inside it, the change
 * rereads the row by readRow and writes the row, its journal entry and its audit-trail entry
 * together through writeChange.
 */
#include "station/alarms/AlarmApi.h"

#include "alarms/AlarmWords.h"
#include "alarms/Conditions.h"
#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "station/StationTrail.h"
#include "station/alarms/AlarmStore.h"
#include "station/data/EventLog.h"
#include "station/data/WallTime.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <map>

namespace station {

namespace {

// The largest value the limit parameter of a list request may take.
constexpr int LongestList = 5000;
// The most journal entries shown for one alarm; ReadOneAlarm reads one extra entry to tell whether
// more exist.
constexpr int JournalShown = 500;
// The most alarms one acknowledgement body may name; a longer list is refused with 400.
constexpr qsizetype MostAcknowledged = 1000;

using ::alarms::AlarmRow;

// The names an alarm is shown with: its system's, its sensor's or power channel's.
struct Names {
    // Names by serial.
    QHash<QString, QString> systems;
    // Names keyed by (serial, point number); sensors and power channels are kept apart because the
    // same number can occur in both.
    std::map<std::pair<QString, int>, QString> sensors, channels;
};

// Three reads are made, and any failure gives nullopt; callers turn that into a 503 carrying the
// connection's last error.
std::optional<Names> readNames(db::DbConnection& c) {
    QStringList columns;
    QList<QVariantList> systems, sensors, channels;
    if (!c.read(QStringLiteral("SELECT SyI_Serialnumber, SyI_Systemname, SyI_Used FROM Systems_Info"), {},
                &columns, &systems) ||
        !c.read(
            QStringLiteral("SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname FROM Sensors_Info"),
            {}, &columns, &sensors) ||
        !c.read(QStringLiteral(
                    "SELECT PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername FROM Powermonitoring_Info"),
                {}, &columns, &channels))
        return std::nullopt;
    Names n;
    // A serial registered again after a removal: the row in use names it.
    for (const QVariantList& r : systems) {
        // A row in use always sets the name, while a row not in use only fills a gap. So an unused
        // row followed by a used one shows the used row's name, and a used row followed by an
        // unused one keeps the used row's name.
        if (r[2].toInt() == 1 || !n.systems.contains(r[0].toString()))
            n.systems.insert(r[0].toString(), r[1].toString());
    }
    // A repeated (serial, number) pair keeps the last row's name.
    for (const QVariantList& r : sensors)
        n.sensors[{r[0].toString(), r[1].toInt()}] = r[2].toString();
    for (const QVariantList& r : channels)
        n.channels[{r[0].toString(), r[1].toInt()}] = r[2].toString();
    return n;
}

// The systems in a maintenance window now (the notifications' Alarm_Maintenance, where the database
// has it): their alarms are shown marked. An empty serial: every system.
std::optional<QSet<QString>> readMaintenance(db::DbConnection& c, const QDateTime& now) {
    // nullopt when the table list cannot be read. An absent table gives an empty set, so no alarm
    // is marked.
    const std::optional<bool> present = db::TablePresent(c, QStringLiteral("alarm_maintenance"));
    if (!present)
        return std::nullopt;
    QSet<QString> serials;
    if (!*present)
        return serials;
    QStringList columns;
    QList<QVariantList> rows;
    // A window counts as current when now falls on either of its ends.
    if (!c.read(QStringLiteral("SELECT AMa_Serial FROM Alarm_Maintenance WHERE AMa_From<=? AND AMa_To>=?"),
                {now, now}, &columns, &rows))
        return std::nullopt;
    for (const QVariantList& r : rows)
        serials.insert(r[0].toString());
    return serials;
}

// Turns empty text into JSON null, so the client never has to tell an empty string from an absent
// one.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Mains alarms look up their point in the power channels, all other kinds in the sensors; an
// unknown point gives a null pointName. The shelving fields are null unless the alarm is shelved
// at now, so a shelving that has run out shows nothing. An alarm without a serial is never marked
// as in maintenance. A serial with no known system name gives an empty string.
QJsonObject alarmJson(const AlarmRow& r, const Names& names, const QSet<QString>& maintenance,
                      const QDateTime& now) {
    const bool shelved = r.shelved(now);
    const auto shelving = [shelved](const QJsonValue& v) { return shelved ? v : QJsonValue(); };
    QJsonValue pointName;
    if (r.point) {
        const auto& table = r.kind == ::alarms::kind::Mains ? names.channels : names.sensors;
        const auto found = table.find({r.serial, *r.point});
        if (found != table.end())
            pointName = found->second;
    }
    return {
        {QStringLiteral("id"), r.id},
        {QStringLiteral("key"), r.key},
        {QStringLiteral("kind"), r.kind},
        {QStringLiteral("kindText"), ::alarms::KindWords(r.kind)},
        {QStringLiteral("state"), r.state},
        {QStringLiteral("stateText"), ::alarms::StateWords(r.state)},
        {QStringLiteral("active"), r.active},
        {QStringLiteral("serial"), textOrNull(r.serial)},
        {QStringLiteral("system"),
         r.serial.isEmpty() ? QJsonValue() : QJsonValue(names.systems.value(r.serial))},
        {QStringLiteral("point"), r.point ? QJsonValue(*r.point) : QJsonValue()},
        {QStringLiteral("pointName"), pointName},
        {QStringLiteral("text"), r.text},
        {QStringLiteral("value"), textOrNull(r.value)},
        {QStringLiteral("seen"), JsonUtc(r.seen)},
        {QStringLiteral("activeSince"), JsonUtc(r.activeSince)},
        {QStringLiteral("clearedAt"), JsonUtc(r.clearedAt)},
        {QStringLiteral("activation"), r.activation},
        {QStringLiteral("ackBy"), textOrNull(r.ackBy)},
        {QStringLiteral("ackAt"), JsonUtc(r.ackAt)},
        {QStringLiteral("ackNote"), textOrNull(r.ackNote)},
        {QStringLiteral("shelved"), shelved},
        {QStringLiteral("shelvedBy"), shelving(textOrNull(r.shelvedBy))},
        {QStringLiteral("shelvedAt"), shelving(JsonUtc(r.shelvedAt))},
        {QStringLiteral("shelvedUntil"), shelving(JsonUtc(r.shelvedUntil))},
        {QStringLiteral("shelveReason"), shelving(textOrNull(r.shelveReason))},
        {QStringLiteral("maintenance"),
         !r.serial.isEmpty() && (maintenance.contains(r.serial) || maintenance.contains(QString()))},
    };
}

// A failed reading: a database without the alarms' tables (true), or the database failing (the
// refusal, 503).
std::variant<bool, Refusal> missingTables(db::DbConnection& c) {
    // The error is taken before AlarmTablesPresent uses the connection, so the refusal carries the
    // original read's failure. If the presence check cannot tell, the answer is also 503.
    const db::DbError error = c.lastError();
    const std::optional<bool> present = AlarmTablesPresent(c);
    if (present && !*present)
        return true;
    return Refusal{503, error.description};
}

// An alarm by its id: 404 for none, or one never active (a condition still within its on-delay).
std::variant<AlarmRow, Refusal> readRow(db::DbConnection& c, qint64 id) {
    QStringList columns;
    QList<QVariantList> rows;
    // AL_Activation>0 hides rows that were never active.
    if (!c.read(QStringLiteral("SELECT ") + AlarmColumns +
                    QStringLiteral(" FROM Alarms WHERE AL_Id=? AND AL_Activation>?"),
                {id, 0}, &columns, &rows)) {
        // When the tables are missing the result is treated as no rows, which gives a 404 rather
        // than a 503.
        const auto missing = missingTables(c);
        if (const auto* refusal = std::get_if<Refusal>(&missing))
            return *refusal;
        rows.clear();
    }
    if (rows.isEmpty())
        return Refusal{404, QStringLiteral("alarm %1").arg(id)};
    return AlarmRowOf(rows.first());
}

// Writes an operator's change of an alarm: the row, its entry of the journal and its entry of the
// audit trail (with the alarm's key and activation besides the journal's details).
bool writeChange(db::DbConnection& c, const AlarmRow& row, const QString& event, const QString& action,
                 const Caller& caller, const QJsonObject& details, const QDateTime& now) {
    // The trail gets the journal's details plus the alarm's key and activation; the journal entry
    // gets only the details.
    QJsonObject trail = details;
    trail.insert(QStringLiteral("alarm"), row.key);
    trail.insert(QStringLiteral("activation"), row.activation);
    // Each write runs only if the one before succeeded, so the first failure returns false and the
    // surrounding transaction is not committed.
    return UpdateAlarmRow(c, row) &&
           AppendJournal(c, {{row.id, {row.key, event, row.activation, now, caller.user, details}}}) &&
           StationTrail::recordOn(c, caller,
                                  {action, row.serial, ::alarms::SensorOfSource(row.kind, row.point), trail});
}

// Runs an operator's change under the alarms' lock in one transaction; a refusal of the change
// (404) rolls it back.
template <class Change> std::optional<Refusal> changeAlarms(db::DbConnection& c, Change change) {
    // The change reports its refusal through refused and returns false, so InTransaction does not
    // commit it.
    std::optional<Refusal> refused;
    const bool done = InTransaction(c, [&] {
        if (!LockAlarms(c))
            return false;
        refused = change();
        return !refused;
    });
    // A refusal from the change, such as 404 or its own 503, is returned as it stands. Only a
    // transaction that failed for any other reason gets the generic 503.
    if (refused)
        return refused;
    if (!done)
        return Refusal{503, c.lastError().description};
    return std::nullopt;
}

QString wallText(const QDateTime& utc) {
    return JsonUtc(utc).toString();
}

} // namespace

// With no state or state=active, the three open states are used; a single named state filters on
// that state alone. state=all leaves states empty, which means no filter, and anything else is
// refused. shelved=0 or 1 sets a filter, while empty or all sets none. limit is checked only when
// present and must lie between 1 and 5000.
std::variant<AlarmsAsk, Refusal> ReadAlarmsAsk(const QUrlQuery& query) {
    using namespace ::alarms;
    AlarmsAsk ask;
    const QString s = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (s.isEmpty() || s == u"active")
        ask.states = {state::Unack, state::Acked, state::ReturnedUnack};
    else if (QStringList{state::Normal, state::Unack, state::Acked, state::ReturnedUnack}.contains(s))
        ask.states = {s};
    else if (s != u"all")
        return Refusal{400, QStringLiteral("state")};
    ask.serial = query.queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded);
    ask.kind = query.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
    if (!ask.kind.isEmpty() && !kind::All.contains(ask.kind))
        return Refusal{400, QStringLiteral("kind")};
    const QString shelved = query.queryItemValue(QStringLiteral("shelved"));
    if (shelved == u"0" || shelved == u"1")
        ask.shelved = shelved == u"1";
    else if (!shelved.isEmpty() && shelved != u"all")
        return Refusal{400, QStringLiteral("shelved")};
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        ask.limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || ask.limit < 1 || ask.limit > LongestList)
            return Refusal{400, QStringLiteral("limit")};
    }
    return ask;
}

std::variant<QJsonObject, Refusal> ReadAlarmList(db::DbConnection& c, const AlarmsAsk& ask,
                                                 const QDateTime& now) {
    using namespace ::alarms;
    if (!ask.serial.isEmpty()) {
        // A serial that names no known system is refused before any alarm is read.
        if (const std::optional<Refusal> unknown = data::unknownSystem(c, ask.serial))
            return *unknown;
    }
    // The placeholders and their bound values are built in the same order: also appends both
    // together, so they stay aligned.
    QString where = QStringLiteral(" WHERE AL_Activation>?");
    QVariantList binds{0};
    const auto also = [&where, &binds](const QString& condition, const QVariantList& values) {
        where += QStringLiteral(" AND ") + condition;
        binds += values;
    };
    // One placeholder per state; the three open states, for example, give AL_State IN (?,?,?).
    if (!ask.states.isEmpty())
        also(QStringLiteral("AL_State IN (%1)")
                 .arg(QStringList(ask.states.size(), QStringLiteral("?")).join(u',')),
             QVariantList(ask.states.cbegin(), ask.states.cend()));
    if (!ask.serial.isEmpty())
        also(QStringLiteral("AL_Serial=?"), {ask.serial});
    if (!ask.kind.isEmpty())
        also(QStringLiteral("AL_Kind=?"), {ask.kind});
    // shelved=1 keeps alarms whose shelving ends after now; shelved=0 keeps those that were never
    // shelved or whose shelving has run out.
    if (ask.shelved)
        also(*ask.shelved ? QStringLiteral("AL_ShelvedUntil>?")
                          : QStringLiteral("(AL_ShelvedUntil IS NULL OR AL_ShelvedUntil<=?)"),
             {now});
    // Active first, then cleared and unacknowledged, then the rest; each oldest first.
    binds << 1 << state::ReturnedUnack << ask.limit + 1;
    QStringList columns;
    QList<QVariantList> rows;
    if (!c.read(
            QStringLiteral("SELECT ") + AlarmColumns + QStringLiteral(" FROM Alarms") + where +
                QStringLiteral(" ORDER BY CASE WHEN AL_Active=? THEN 0 WHEN AL_State=? THEN 1 ELSE 2 END, "
                               "AL_ActiveSince, AL_Id LIMIT ?"),
            binds, &columns, &rows)) {
        // A database without the alarm tables gets an empty list with zero counts and missing set
        // to true, not a refusal.
        const auto missing = missingTables(c);
        if (const auto* refusal = std::get_if<Refusal>(&missing))
            return *refusal;
        return QJsonObject{{QStringLiteral("alarms"), QJsonArray()},
                           {QStringLiteral("more"), false},
                           {QStringLiteral("counts"), AlarmCounts().json()},
                           {QStringLiteral("missing"), true}};
    }
    const bool more = rows.size() > ask.limit;
    if (more)
        rows.removeLast();
    // Names, maintenance and open counts are read only after the rows, and a failure in any of
    // them refuses the whole answer with 503.
    const std::optional<Names> names = readNames(c);
    const std::optional<QSet<QString>> maintenance = readMaintenance(c, now);
    const std::optional<OpenAlarms> open = ReadOpenAlarms(c, now);
    if (!names || !maintenance || !open)
        return Refusal{503, c.lastError().description};
    QJsonArray list;
    for (const QVariantList& r : rows)
        list.append(alarmJson(AlarmRowOf(r), *names, *maintenance, now));
    return QJsonObject{{QStringLiteral("alarms"), list},
                       {QStringLiteral("more"), more},
                       {QStringLiteral("counts"), open->counts.json()},
                       {QStringLiteral("missing"), false}};
}

std::variant<QJsonObject, Refusal> ReadAlarmCountsJson(db::DbConnection& c, const QDateTime& now) {
    if (const std::optional<OpenAlarms> open = ReadOpenAlarms(c, now))
        return open->counts.json();
    return Refusal{503, c.lastError().description};
}

// Only whole numbers from 1 upward are accepted: "0", "-3" and "abc" are refused with 400.
std::variant<qint64, Refusal> ReadAlarmId(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id < 1)
        return Refusal{400, QStringLiteral("id")};
    return id;
}

std::variant<QJsonObject, Refusal> ReadOneAlarm(db::DbConnection& c, qint64 id, const QDateTime& now) {
    const std::variant<AlarmRow, Refusal> row = readRow(c, id);
    if (const auto* refusal = std::get_if<Refusal>(&row))
        return *refusal;
    QStringList columns;
    QList<QVariantList> rows;
    // The journal is read newest first, one entry beyond JournalShown.
    if (!c.read(QStringLiteral("SELECT AJ_Time, AJ_Event, AJ_Activation, AJ_Person, AJ_Details FROM "
                               "Alarm_Journal WHERE AJ_Alarm=? ORDER BY AJ_Id DESC LIMIT ?"),
                {id, JournalShown + 1}, &columns, &rows))
        return Refusal{503, c.lastError().description};
    const std::optional<Names> names = readNames(c);
    const std::optional<QSet<QString>> maintenance = readMaintenance(c, now);
    if (!names || !maintenance)
        return Refusal{503, c.lastError().description};
    QJsonObject alarm = alarmJson(std::get<AlarmRow>(row), *names, *maintenance, now);
    alarm.insert(QStringLiteral("journalMore"), rows.size() > JournalShown);
    QJsonArray journal;
    // Walks backwards through the newest entries so that the output is oldest first. With 520
    // entries, 501 are read, journalMore is true, and indices 499 down to 0 give the 500 newest
    // entries in ascending time.
    for (qsizetype i = std::min<qsizetype>(rows.size(), JournalShown) - 1; i >= 0; --i) {
        const QVariantList& r = rows[i];
        // Details that are not valid JSON become an empty object, and a null person becomes null.
        journal.append(QJsonObject{
            {QStringLiteral("time"), JsonUtc(db::toDateTime(r[0]))},
            {QStringLiteral("event"), r[1].toString()},
            {QStringLiteral("eventText"), ::alarms::EventWords(r[1].toString())},
            {QStringLiteral("activation"), r[2].toInt()},
            {QStringLiteral("person"), r[3].isNull() ? QJsonValue() : QJsonValue(r[3].toString())},
            {QStringLiteral("details"), QJsonDocument::fromJson(r[4].toString().toUtf8()).object()},
        });
    }
    alarm.insert(QStringLiteral("journal"), journal);
    return alarm;
}

std::variant<AlarmAck, Refusal> ReadAlarmAckBody(const QJsonObject& body) {
    const QJsonValue list = body.value(QStringLiteral("alarms"));
    // The list must hold between 1 and 1000 items.
    if (!list.isArray() || list.toArray().isEmpty() || list.toArray().size() > MostAcknowledged)
        return Refusal{400, QStringLiteral("alarms")};
    AlarmAck ack;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonValue id = item.toObject().value(QStringLiteral("id"));
        const QJsonValue activation = item.toObject().value(QStringLiteral("activation"));
        // Accepts a JSON number that is integral and lies between 1 and 9e15, which is below 2^53,
        // so the value converts to qint64 exactly. For example, 3 is accepted, while 3.5, 0 and
        // "3" are refused. An item that is not an object has no id and is refused.
        const auto whole = [](const QJsonValue& v) {
            return v.isDouble() && v.toDouble() >= 1 && v.toDouble() <= 9e15 &&
                   v.toDouble() == double(qint64(v.toDouble()));
        };
        // The activation must also fit an int; it is capped at 2147483647.
        if (!whole(id) || !whole(activation) || activation.toDouble() > 2147483647)
            return Refusal{400, QStringLiteral("alarms")};
        ack.alarms.append({qint64(id.toDouble()), int(activation.toDouble())});
    }
    const std::variant<QString, Refusal> note = data::readOperatorText(body, QStringLiteral("note"));
    if (const auto* refusal = std::get_if<Refusal>(&note))
        return *refusal;
    ack.note = std::get<QString>(note);
    return ack;
}

std::variant<QJsonObject, Refusal> AcknowledgeAlarms(db::DbConnection& c, const AlarmAck& ack,
                                                     const Caller& caller, const QDateTime& now) {
    int acknowledged = 0;
    QJsonArray stale;
    // acknowledged and stale are reset at the start of the change, so they hold only what the run
    // that finishes has counted.
    const std::optional<Refusal> refused = changeAlarms(c, [&]() -> std::optional<Refusal> {
        acknowledged = 0;
        stale = QJsonArray();
        for (const auto& [id, activation] : ack.alarms) {
            // An id with no activated alarm refuses with 404, which rolls back every
            // acknowledgement in the body.
            std::variant<AlarmRow, Refusal> read = readRow(c, id);
            if (auto* refusal = std::get_if<Refusal>(&read))
                return *refusal;
            AlarmRow& row = std::get<AlarmRow>(read);
            // Only the activation the operator saw: a page read before a newer one cannot acknowledge it.
            const std::optional<::alarms::StateStep> step =
                row.activation == activation
                    ? ::alarms::Transition(row.state, row.activation, ::alarms::Change::Acknowledge)
                    : std::nullopt;
            // An alarm whose activation differs from the one sent, or whose state allows no
            // acknowledgement, is reported as stale and left unchanged; the rest of the list still
            // goes ahead.
            if (!step) {
                stale.append(id);
                continue;
            }
            row.state = step->state;
            row.ackBy = caller.user;
            row.ackAt = now;
            row.ackNote = ack.note;
            row.changed = now;
            if (!writeChange(c, row, ::alarms::event::Ack, audit::action::AlarmAck, caller,
                             {{QStringLiteral("note"), textOrNull(ack.note)}}, now))
                return Refusal{503, c.lastError().description};
            ++acknowledged;
        }
        return std::nullopt;
    });
    if (refused)
        return *refused;
    // The answer gives how many alarms were acknowledged and the ids that were stale.
    return QJsonObject{{QStringLiteral("acknowledged"), acknowledged}, {QStringLiteral("stale"), stale}};
}

std::variant<Shelving, Refusal> ReadShelveBody(const QJsonObject& body, const QDateTime& now,
                                               std::chrono::hours longest) {
    // A reason is required and must be non-empty after readOperatorText has checked it.
    const std::variant<QString, Refusal> reason = data::readOperatorText(body, QStringLiteral("reason"));
    if (const auto* refusal = std::get_if<Refusal>(&reason))
        return *refusal;
    if (std::get<QString>(reason).isEmpty())
        return Refusal{400, QStringLiteral("reason is missing")};
    const QJsonValue untilText = body.value(QStringLiteral("until"));
    const std::optional<QDateTime> wall =
        untilText.isString() ? data::parseWallTime(untilText.toString()) : std::nullopt;
    if (!wall)
        return Refusal{400, QStringLiteral("until")};
    // The wall time is read as the station's local time and compared in UTC. For example, with
    // longest at 24 hours and now at 10:00 UTC, exactly 10:00 UTC the next day is accepted and one
    // second later is refused.
    const QDateTime until = QDateTime(wall->date(), wall->time(), Qt::LocalTime).toUTC();
    if (until <= now)
        return Refusal{400, QStringLiteral("until is not in the future")};
    if (until > now.addSecs(std::chrono::seconds(longest).count()))
        return Refusal{400, QStringLiteral("until is more than %1 hours ahead").arg(longest.count())};
    return Shelving{std::get<QString>(reason), until};
}

std::optional<Refusal> ShelveAlarm(db::DbConnection& c, qint64 id, const Shelving& shelving,
                                   const Caller& caller, const QDateTime& now) {
    // Any earlier shelving is overwritten, and the alarm's state is left untouched; only the
    // shelving fields and changed are written.
    return changeAlarms(c, [&]() -> std::optional<Refusal> {
        std::variant<AlarmRow, Refusal> read = readRow(c, id);
        if (auto* refusal = std::get_if<Refusal>(&read))
            return *refusal;
        AlarmRow& row = std::get<AlarmRow>(read);
        row.shelvedBy = caller.user;
        row.shelvedAt = now;
        row.shelvedUntil = shelving.until;
        row.shelveReason = shelving.reason;
        row.changed = now;
        if (!writeChange(c, row, ::alarms::event::Shelved, audit::action::AlarmShelve, caller,
                         {{QStringLiteral("reason"), shelving.reason},
                          {QStringLiteral("until"), wallText(shelving.until)}},
                         now))
            return Refusal{503, c.lastError().description};
        return std::nullopt;
    });
}

std::optional<Refusal> UnshelveAlarm(db::DbConnection& c, qint64 id, const Caller& caller,
                                     const QDateTime& now) {
    // Unshelving an alarm that is not shelved at now succeeds without writing a journal or trail
    // entry.
    return changeAlarms(c, [&]() -> std::optional<Refusal> {
        std::variant<AlarmRow, Refusal> read = readRow(c, id);
        if (auto* refusal = std::get_if<Refusal>(&read))
            return *refusal;
        AlarmRow& row = std::get<AlarmRow>(read);
        // Not shelved (any more): nothing to do, nothing to tell.
        if (!row.shelved(now))
            return std::nullopt;
        row.shelvedBy.clear();
        row.shelvedAt = QDateTime();
        row.shelvedUntil = QDateTime();
        row.shelveReason.clear();
        row.changed = now;
        if (!writeChange(c, row, ::alarms::event::Unshelved, audit::action::AlarmUnshelve, caller, {}, now))
            return Refusal{503, c.lastError().description};
        return std::nullopt;
    });
}

} // namespace station
