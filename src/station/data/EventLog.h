#pragma once

#include "station/Roles.h"
#include "station/data/History.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <optional>
#include <variant>

namespace db {
class DbConnection;
}

namespace station::data {

// A page of the loggers' event log, as GET /api/events asks for it.
struct EventsAsk {
    QString serial; // empty: every system
    std::optional<QDateTime> from, to;
    int ack = -1;                 // 0, 1, or -1 for all
    int limit = 100;              // 1..1000
    std::optional<qint64> before; // running numbers below this one (the next page of one system)
};
std::variant<EventsAsk, Refusal> readEventsAsk(const QUrlQuery& query);

// {"events":[…], "more":bool}, newest first.
std::variant<QJsonObject, Refusal> readEvents(db::DbConnection& connection, const EventsAsk& ask);

// One event of a system, by its running number.
struct EventKey {
    QString serial;
    qint64 number = 0;
};
// The body of POST /api/events/ack: {"events":[{"serial","number"}]}, 1 to 1000 of them.
std::variant<QList<EventKey>, Refusal> readAckBody(const QJsonObject& body);

// Sets Event_Ack=1 on the events not yet acknowledged, with one Station_Log row each, all in one
// transaction: the number acknowledged, or a refusal (503) when the database failed.
std::variant<int, Refusal> acknowledgeEvents(db::DbConnection& connection, const QList<EventKey>& events,
                                             const Caller& caller);

} // namespace station::data
