/*
 * Reads the loggers' event log a page at a time and records operators' acknowledgements of events.
 * readEventsAsk and readPageAsk check the query. readEvents builds a filtered statement, fetches
 * one page through readPage, then joins the audit trail's "ack" entries and the sensor names to
 * describe each event. readAckBody checks an acknowledgement's body. acknowledgeEvents marks the
 * events and writes one audit entry per event it actually changed, in a single transaction, so
 * Event_Ack and the trail commit together or not at all.
 */
#include "station/data/EventLog.h"

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "station/StationTrail.h"
#include "station/data/DataTexts.h"
#include "station/data/WallTime.h"

#include <QHash>
#include <QJsonDocument>

namespace station::data {

namespace {

// The limit is counted in code points (toUcs4), so a character outside the basic plane counts as
// one.
constexpr qsizetype LongestNote = 500;

// Who acknowledged an event, as its entry in the audit trail tells.
struct AckEntry {
    QString person;
    QString time; // the trail's (UTC)
    // Kept only when the trail's note is a string; otherwise it is an undefined value.
    QJsonValue note;
};
using AckEntries = QHash<QPair<QString, qint64>, AckEntry>;

// The entries "ack" of the systems whose acknowledged events a page shows, by system and running
// number; the latest counts. An event is acknowledged after it happened: a system's entries are read
// from a day before the earliest of its events on the page (a day covers any zone's distance from
// UTC, the trail's time), along the index on (AT_Serial, AT_Time). None where the database has no
// trail. False when the database failed.
bool readAckEntries(db::DbConnection& c, const QHash<QString, QDateTime>& earliest, AckEntries* found) {
    // A page with no acknowledged events needs no trail queries.
    if (earliest.isEmpty())
        return true;
    // An empty optional means the presence check failed, which is a database failure. A false
    // value means there is no trail: the loop below does not run and found stays empty.
    const std::optional<bool> present = audit::TrailPresent(c);
    if (!present)
        return false;
    for (auto it = earliest.cbegin(); *present && it != earliest.cend(); ++it) {
        QStringList columns;
        QList<QVariantList> rows;
        // For example, an earliest event at noon on some day gives a bound of noon the previous
        // day. An invalid earliest time binds an empty string instead.
        const QString since = it.value().isValid() ? audit::TimeText(it.value().addDays(-1)) : QString();
        // Rows are ordered by time and then sequence, so a later entry for the same event
        // overwrites an earlier one in the hash and the latest counts.
        if (!c.read(QStringLiteral("SELECT AT_Time, AT_Person, AT_Details FROM Audit_Trail WHERE AT_Serial=? "
                                   "AND AT_Time>=? AND AT_Action=? ORDER BY AT_Time, AT_Seq"),
                    {it.key(), since, audit::action::Ack}, &columns, &rows))
            return false;
        for (const QVariantList& r : rows) {
            // Details that are not a JSON object parse to an empty object, whose missing number
            // makes the row skipped below.
            const QJsonObject details = QJsonDocument::fromJson(r[2].toString().toUtf8()).object();
            const QJsonValue number = details.value(QStringLiteral("number"));
            if (!number.isDouble())
                continue;
            const QJsonValue note = details.value(QStringLiteral("note"));
            // The key is the serial plus the number, truncated to an integer.
            found->insert({it.key(), qint64(number.toDouble())},
                          {r[1].toString(), r[0].toString(), note.isString() ? note : QJsonValue()});
        }
    }
    return true;
}

// The names of the sensors of one system, or of every system, by serial and number.
bool readSensorNames(db::DbConnection& c, const QString& serial, QHash<QPair<QString, int>, QString>* names) {
    QStringList columns;
    QList<QVariantList> rows;
    const QString all =
        QStringLiteral("SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname FROM Sensors_Info");
    // An empty serial reads the sensors of every system.
    if (!(serial.isEmpty()
              ? c.read(all, {}, &columns, &rows)
              : c.read(all + QStringLiteral(" WHERE SeI_SyI_Serialnumber=?"), {serial}, &columns, &rows)))
        return false;
    // Names are keyed by serial and sensor number.
    for (const QVariantList& r : rows)
        names->insert({r[0].toString(), r[1].toInt()}, r[2].toString());
    return true;
}

} // namespace

std::optional<Page> readPage(db::DbConnection& c, const QString& statement, QVariantList binds, int limit) {
    Page page;
    QStringList columns;
    QList<QVariantList> systems;
    // The statement's final LIMIT ? gets one row more than the page. For example, limit 100 asks
    // for 101 rows: 101 come back, so more is true and the 101st is dropped.
    binds << limit + 1;
    // The names of all systems are read with every page.
    if (!c.read(statement, binds, &columns, &page.rows) ||
        !c.read(QStringLiteral("SELECT SyI_Serialnumber, SyI_Systemname FROM Systems_Info"), {}, &columns,
                &systems))
        return std::nullopt;
    for (const QVariantList& r : systems)
        page.names.insert(r[0].toString(), r[1].toString());
    page.more = page.rows.size() > limit;
    if (page.more)
        page.rows.removeLast();
    return page;
}

std::optional<Refusal> readPageAsk(const QUrlQuery& query, PageAsk* ask) {
    // An absent serial decodes to empty, which means every system.
    ask->serial = query.queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded);
    // from and to share one parser. A parameter that is present but does not parse is refused
    // under its own name.
    for (const auto& [name, slot] :
         {std::pair{QStringLiteral("from"), &ask->from}, {QStringLiteral("to"), &ask->to}}) {
        if (!query.hasQueryItem(name))
            continue;
        *slot = parseWallTime(query.queryItemValue(name, QUrl::FullyDecoded));
        if (!*slot)
            return Refusal{400, name};
    }
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        // The limit must be an integer from 1 to 1000, so "0" or "abc" is refused.
        ask->limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || ask->limit < 1 || ask->limit > 1000)
            return Refusal{400, QStringLiteral("limit")};
    }
    if (query.hasQueryItem(QStringLiteral("before"))) {
        bool ok = false;
        // before is any integer. It filters running numbers, not times.
        ask->before = query.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
        if (!ok)
            return Refusal{400, QStringLiteral("before")};
    }
    return std::nullopt;
}

std::variant<EventsAsk, Refusal> readEventsAsk(const QUrlQuery& query) {
    EventsAsk ask;
    if (const std::optional<Refusal> refusal = readPageAsk(query, &ask))
        return *refusal;
    const QString ack = query.queryItemValue(QStringLiteral("ack"));
    // Only "0" and "1" set the filter. Absent or "all" keeps the default of -1, and any other
    // value is refused.
    if (ack == u"0" || ack == u"1")
        ask.ack = ack.toInt();
    else if (!ack.isEmpty() && ack != u"all")
        return Refusal{400, QStringLiteral("ack")};
    return ask;
}

std::variant<QJsonObject, Refusal> readEvents(db::DbConnection& c, const EventsAsk& ask) {
    // The always-true start lets each filter append with AND.
    QString where = QStringLiteral(" WHERE 1=1");
    QVariantList binds;
    if (!ask.serial.isEmpty()) {
        where += QStringLiteral(" AND Event_SyI_Serialnumber=?");
        binds << ask.serial;
    }
    if (ask.from) {
        where += QStringLiteral(" AND Event_Datetime>=?");
        binds << *ask.from;
    }
    if (ask.to) {
        where += QStringLiteral(" AND Event_Datetime<=?");
        binds << *ask.to;
    }
    // The unacknowledged filter includes NULL explicitly, because NULL<>1 is not true in SQL.
    if (ask.ack == 1) {
        where += QStringLiteral(" AND Event_Ack=?");
        binds << 1;
    } else if (ask.ack == 0) {
        where += QStringLiteral(" AND (Event_Ack IS NULL OR Event_Ack<>?)");
        binds << 1;
    }
    if (ask.before) {
        where += QStringLiteral(" AND Event_SystemEventSN<?");
        binds << *ask.before;
    }
    if (!ask.serial.isEmpty()) {
        // The serial is checked for an unknown system before the page is read; that refusal is
        // returned as it comes.
        if (const std::optional<Refusal> unknown = unknownSystem(c, ask.serial))
            return *unknown;
    }
    // Newest first, with ties broken by running number and then serial, so paging by before stays
    // in a steady order.
    std::optional<Page> page = readPage(
        c,
        QStringLiteral(
            "SELECT Event_SyI_Serialnumber, Event_SystemEventSN, Event_EventSource, Event_Datetime, "
            "Event_Value, Event_Condition, Event_SeI_Sensortype, Event_Info1, Event_Ack FROM Events_1") +
            where +
            QStringLiteral(
                " ORDER BY Event_Datetime DESC, Event_SystemEventSN DESC, Event_SyI_Serialnumber LIMIT ?"),
        binds, ask.limit);
    if (!page)
        return Refusal{503, c.lastError().description};
    const QList<QVariantList>& rows = page->rows;
    const QHash<QString, QString>& names = page->names;
    QHash<QString, QDateTime> earliest;
    // This finds the earliest time per system among acknowledged events only. An invalid time,
    // once met, is never replaced, and it replaces any valid one met before it.
    for (const QVariantList& r : rows) {
        if (r[8].toInt() != 1)
            continue;
        const QDateTime time = db::toDateTime(r[3]);
        const auto known = earliest.constFind(r[0].toString());
        if (known == earliest.cend() || (known->isValid() && (!time.isValid() || time < *known)))
            earliest.insert(r[0].toString(), time);
    }
    AckEntries acks;
    QHash<QPair<QString, int>, QString> sensorNames;
    // Both reads use the same connection; if either fails, the answer is 503 with its last error.
    if (!readAckEntries(c, earliest, &acks) || !readSensorNames(c, ask.serial, &sensorNames))
        return Refusal{503, c.lastError().description};
    QJsonArray events;
    for (const QVariantList& r : rows) {
        const int source = r[2].toInt();
        const bool acked = r[8].toInt() == 1;
        // Only acknowledged events are looked up. An acknowledged event without a trail entry gets
        // null ackBy, ackTime and ackNote.
        const auto ack = acked ? acks.constFind({r[0].toString(), r[1].toLongLong()}) : acks.cend();
        const bool known = ack != acks.cend();
        // The sensor name is looked up with the event's source as the sensor number.
        const db::EventWords words = eventWords({source, r[4], r[5], r[6], r[7].toString()},
                                                sensorNames.value({r[0].toString(), source}));
        events.append(QJsonObject{
            {QStringLiteral("serial"), r[0].toString()},
            {QStringLiteral("system"), names.value(r[0].toString())},
            {QStringLiteral("number"), r[1].toLongLong()},
            {QStringLiteral("source"), source},
            {QStringLiteral("time"), jsonTime(db::toDateTime(r[3]))},
            {QStringLiteral("value"), jsonReal(r[4])},
            {QStringLiteral("condition"), jsonInteger(r[5])},
            {QStringLiteral("sensorType"), jsonInteger(r[6])},
            {QStringLiteral("info"),
             r[7].isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(r[7].toString())},
            {QStringLiteral("ack"), acked},
            {QStringLiteral("sourceText"), words.source},
            {QStringLiteral("what"), words.what},
            {QStringLiteral("valueText"), words.value},
            {QStringLiteral("infoText"), words.info},
            {QStringLiteral("text"), words.text},
            {QStringLiteral("ackBy"), known ? QJsonValue(ack->person) : QJsonValue()},
            {QStringLiteral("ackTime"), known ? jsonTrailTime(ack->time) : QJsonValue()},
            {QStringLiteral("ackNote"), known ? ack->note : QJsonValue()},
        });
    }
    return QJsonObject{{QStringLiteral("events"), events}, {QStringLiteral("more"), page->more}};
}

QString noteFault(const QString& note, const QString& name) {
    if (note.toUcs4().size() > LongestNote)
        return QStringLiteral("%1 over %2 characters").arg(name).arg(LongestNote);
    // Every control character except the line feed is refused, so a tab or a carriage return makes
    // the note fail.
    for (QChar c : note) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            return QStringLiteral("%1 has a control character").arg(name);
    }
    return {};
}

std::variant<QString, Refusal> readOperatorText(const QJsonObject& body, const QString& name) {
    const QJsonValue text = body.value(name);
    // Absent and null count as no text, since toString then gives an empty string.
    if (!text.isUndefined() && !text.isNull() && !text.isString())
        return Refusal{400, QStringLiteral("%1 must be a text").arg(name)};
    if (const QString fault = noteFault(text.toString(), name); !fault.isEmpty())
        return Refusal{400, fault};
    // A note of only blanks becomes empty; any other note is kept untrimmed.
    return text.toString().trimmed().isEmpty() ? QString() : text.toString();
}

std::variant<Acknowledgement, Refusal> readAckBody(const QJsonObject& body) {
    const QJsonValue list = body.value(QStringLiteral("events"));
    // The request must carry between 1 and 1000 events.
    if (!list.isArray() || list.toArray().isEmpty() || list.toArray().size() > 1000)
        return Refusal{400, QStringLiteral("events")};
    QList<EventKey> keys;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonValue serial = item.toObject().value(QStringLiteral("serial"));
        const QJsonValue number = item.toObject().value(QStringLiteral("number"));
        // The number must be integral, so 3.5 is refused while 3.0 is accepted as 3.
        if (!serial.isString() || serial.toString().isEmpty() || !number.isDouble() ||
            number.toDouble() != double(qint64(number.toDouble())))
            return Refusal{400, QStringLiteral("events")};
        keys.append({serial.toString(), qint64(number.toDouble())});
    }
    const std::variant<QString, Refusal> note = readOperatorText(body, QStringLiteral("note"));
    if (const auto* refusal = std::get_if<Refusal>(&note))
        return *refusal;
    return Acknowledgement{keys, std::get<QString>(note)};
}

std::variant<int, Refusal> acknowledgeEvents(db::DbConnection& c, const Acknowledgement& ack,
                                             const Caller& caller) {
    // A single transaction keeps the Event_Ack marks and their audit entries together.
    if (!c.beginTransaction())
        return Refusal{503, c.lastError().description};
    const QJsonValue note = ack.note.isEmpty() ? QJsonValue() : QJsonValue(ack.note);
    QList<audit::Entry> entries;
    for (const EventKey& e : ack.events) {
        qsizetype affected = 0;
        // Only events not yet acknowledged are updated. Zero affected rows means the event was
        // already acknowledged or does not exist, and no audit entry is made, so acknowledging the
        // same event twice counts 0 the second time.
        if (!c.write(QStringLiteral("UPDATE Events_1 SET Event_Ack=? WHERE Event_SyI_Serialnumber=? AND "
                                    "Event_SystemEventSN=? AND (Event_Ack IS NULL OR Event_Ack<>?)"),
                     {1, e.serial, e.number, 1}, &affected)) {
            c.rollback();
            return Refusal{503, c.lastError().description};
        }
        if (affected > 0)
            entries.append({audit::action::Ack,
                            e.serial,
                            {},
                            {{QStringLiteral("number"), e.number}, {QStringLiteral("note"), note}}});
    }
    // The trail is written on the same connection inside the transaction. A failed trail write or
    // a failed commit rolls back every mark.
    if ((!entries.isEmpty() &&
         !StationTrail::recordOn(c, StationActor(caller.user), caller.address, entries)) ||
        !c.commit()) {
        c.rollback();
        return Refusal{503, c.lastError().description};
    }
    // The count covers only the events newly acknowledged by this call.
    return int(entries.size());
}

} // namespace station::data
