#include "station/data/EventLog.h"

#include "db/DbConnection.h"
#include "station/StationLog.h"
#include "station/data/DataTexts.h"
#include "station/data/WallTime.h"

#include <QHash>

namespace station::data {

std::variant<EventsAsk, Refusal> readEventsAsk(const QUrlQuery& query) {
    EventsAsk ask;
    ask.serial = query.queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded);
    for (const auto& [name, slot] :
         {std::pair{QStringLiteral("from"), &ask.from}, {QStringLiteral("to"), &ask.to}}) {
        if (!query.hasQueryItem(name))
            continue;
        *slot = parseWallTime(query.queryItemValue(name, QUrl::FullyDecoded));
        if (!*slot)
            return Refusal{400, name};
    }
    const QString ack = query.queryItemValue(QStringLiteral("ack"));
    if (ack == u"0" || ack == u"1")
        ask.ack = ack.toInt();
    else if (!ack.isEmpty() && ack != u"all")
        return Refusal{400, QStringLiteral("ack")};
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        ask.limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || ask.limit < 1 || ask.limit > 1000)
            return Refusal{400, QStringLiteral("limit")};
    }
    if (query.hasQueryItem(QStringLiteral("before"))) {
        bool ok = false;
        ask.before = query.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
        if (!ok)
            return Refusal{400, QStringLiteral("before")};
    }
    return ask;
}

std::variant<QJsonObject, Refusal> readEvents(db::DbConnection& c, const EventsAsk& ask) {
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
    // One row more than asked for says whether there is a next page.
    binds << ask.limit + 1;
    QStringList columns;
    QList<QVariantList> rows, systems;
    if (!c.read(
            QStringLiteral("SELECT Event_SyI_Serialnumber, Event_SystemEventSN, Event_EventSource, "
                           "Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, Event_Info1, "
                           "Event_Ack FROM Events_1") +
                where +
                QStringLiteral(" ORDER BY Event_Datetime DESC, Event_SystemEventSN DESC, "
                               "Event_SyI_Serialnumber LIMIT ?"),
            binds, &columns, &rows) ||
        !c.read(QStringLiteral("SELECT SyI_Serialnumber, SyI_Systemname FROM Systems_Info"), {}, &columns,
                &systems))
        return Refusal{503, c.lastError().description};
    QHash<QString, QString> names;
    for (const QVariantList& r : systems)
        names.insert(r[0].toString(), r[1].toString());
    const bool more = rows.size() > ask.limit;
    QJsonArray events;
    for (qsizetype i = 0; i < rows.size() && i < ask.limit; ++i) {
        const QVariantList& r = rows[i];
        const int source = r[2].toInt();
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
            {QStringLiteral("ack"), r[8].toInt() == 1},
            {QStringLiteral("text"), eventLogText(source, r[4], r[5], r[7].toString())},
        });
    }
    return QJsonObject{{QStringLiteral("events"), events}, {QStringLiteral("more"), more}};
}

std::variant<QList<EventKey>, Refusal> readAckBody(const QJsonObject& body) {
    const QJsonValue list = body.value(QStringLiteral("events"));
    if (!list.isArray() || list.toArray().isEmpty() || list.toArray().size() > 1000)
        return Refusal{400, QStringLiteral("events")};
    QList<EventKey> keys;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonValue serial = item.toObject().value(QStringLiteral("serial"));
        const QJsonValue number = item.toObject().value(QStringLiteral("number"));
        if (!serial.isString() || serial.toString().isEmpty() || !number.isDouble() ||
            number.toDouble() != double(qint64(number.toDouble())))
            return Refusal{400, QStringLiteral("events")};
        keys.append({serial.toString(), qint64(number.toDouble())});
    }
    return keys;
}

std::variant<int, Refusal> acknowledgeEvents(db::DbConnection& c, const QList<EventKey>& events,
                                             const Caller& caller) {
    if (!c.beginTransaction())
        return Refusal{503, c.lastError().description};
    int acknowledged = 0;
    for (const EventKey& e : events) {
        qsizetype affected = 0;
        if (!c.write(QStringLiteral("UPDATE Events_1 SET Event_Ack=? WHERE Event_SyI_Serialnumber=? AND "
                                    "Event_SystemEventSN=? AND (Event_Ack IS NULL OR Event_Ack<>?)"),
                     {1, e.serial, e.number, 1}, &affected) ||
            (affected > 0 && !StationLog::writeOn(c, {caller.user, caller.address, QStringLiteral("ack"),
                                                      e.serial, QString::number(e.number)}))) {
            c.rollback();
            return Refusal{503, c.lastError().description};
        }
        acknowledged += int(affected);
    }
    if (!c.commit())
        return Refusal{503, c.lastError().description};
    return acknowledged;
}

} // namespace station::data
