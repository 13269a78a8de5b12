#pragma once

#include "station/Roles.h"
#include "station/data/History.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <optional>
#include <variant>

namespace db {
class DbConnection;
}

namespace station::data {

// A page of a list, newest first: serial, from, to (wall-clock times), limit and before.
struct PageAsk {
    QString serial; // empty: every system
    std::optional<QDateTime> from, to;
    int limit = 100;              // 1..1000
    std::optional<qint64> before; // numbers below this one (the next page)
};
// Nothing when the parameters are good; else the refusal naming the parameter.
std::optional<Refusal> readPageAsk(const QUrlQuery& query, PageAsk* ask);

// A page of rows newest first, and the systems' names by serial number to show with them.
struct Page {
    QList<QVariantList> rows;
    bool more = false; // a next page
    QHash<QString, QString> names;
};
// Reads `statement` (ending in "LIMIT ?", bound to one row more than the page holds: whether there is
// a next page) and the names. Nothing when the database failed.
std::optional<Page> readPage(db::DbConnection& connection, const QString& statement, QVariantList binds,
                             int limit);

// A page of the loggers' event log, as GET /api/events asks for it; before: running numbers below it
// (the next page of one system).
struct EventsAsk : PageAsk {
    int ack = -1; // 0, 1, or -1 for all
};
std::variant<EventsAsk, Refusal> readEventsAsk(const QUrlQuery& query);

// {"events":[…], "more":bool}, newest first; with each event acknowledged, who did it, when and their
// note, as the audit trail has them.
std::variant<QJsonObject, Refusal> readEvents(db::DbConnection& connection, const EventsAsk& ask);

// One event of a system, by its running number.
struct EventKey {
    QString serial;
    qint64 number = 0;
};
// What an operator acknowledges: the events and, when given, a note for all of them.
struct Acknowledgement {
    QList<EventKey> events;
    QString note; // empty: none
};

// What is wrong with a note (or another text of an operator's, named `name`): up to 500 characters,
// no control characters but the line end. Empty when it may be kept.
QString noteFault(const QString& note, const QString& name = QStringLiteral("note"));

// An operator's text of a body (the note of an acknowledgement, the reason of a shelving): absent,
// null or a text that noteFault keeps; a text of blanks says nothing (empty). Else the refusal
// naming it.
std::variant<QString, Refusal> readOperatorText(const QJsonObject& body, const QString& name);

// The body of POST /api/events/ack: {"events":[{"serial","number"}], "note"}, 1 to 1000 events, the
// note optional.
std::variant<Acknowledgement, Refusal> readAckBody(const QJsonObject& body);

// Sets Event_Ack=1 on the events not yet acknowledged, with one entry "ack" of the audit trail each,
// all in one transaction: the number acknowledged, or a refusal (503) when the database failed.
std::variant<int, Refusal> acknowledgeEvents(db::DbConnection& connection, const Acknowledgement& ack,
                                             const Caller& caller);

} // namespace station::data
