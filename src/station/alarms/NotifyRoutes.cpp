/*
 * Serves the administrators' notification routes: listing, adding, changing and removing the rows
 * of each set-up table, sending a test message, and paging through the outbox. Each handler checks
 * what it can from the request first, then hands its database work to the pool through onPool,
 * whose Answer becomes the reply back on the context's owner. A change to the set-up and its trail
 * entry are written in one transaction, and a failed trail write makes the whole save answer 503.
 * The same four routes are registered for each table that ConfigTables() lists, each under that
 * table's own path.
 */
#include "station/alarms/NotifyRoutes.h"

#include "alarms/Message.h"
#include "station/DbPool.h"
#include "station/StationContext.h"
#include "station/StationTrail.h"
#include "station/Texts.h"
#include "station/accounts/UtcTime.h"
#include "station/alarms/Notifier.h"
#include "station/alarms/NotifyConfig.h"
#include "station/alarms/NotifyStore.h"
#include "station/alarms/NotifyTexts.h"
#include "station/http/Router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <climits>

namespace station {

using namespace notify;

namespace {

using Method = QHttpServerRequest::Method;

// Upper bound of the outbox page's "limit" query; a larger value is refused with 400, not clipped.
constexpr int MostOutboxRows = 500;

// What a route's work on the pool came to: the answer, or the refusal.
struct Answer {
    // 200, 201, 202 and 204 succeed; from 400 up the reply is an error carrying error and reason.
    int status = 200;
    QJsonObject json;
    QString error; // Greek, for a status of 400 and above
    // The detail beside the Greek text: the field at fault, the database's description, or an
    // English note such as "no recipient 7".
    QString reason;
};

Answer refusal(int status, const QString& error, const QString& reason) {
    return {status, {}, error, reason};
}

// Every database failure becomes a 503 with the connection's last error as the reason.
Answer unavailable(const db::DbConnection& conn) {
    return refusal(503, station::text::DatabaseUnavailable, conn.lastError().description);
}

// A 204 goes out with no body; any other success sends json, even when it is empty.
void answer(Reply& reply, const Answer& a) {
    if (a.status >= 400)
        reply.error(a.status, a.error, a.reason);
    else if (a.status == 204)
        reply.empty(204);
    else
        reply.json(a.status, QJsonDocument(a.json));
}

// Runs work on the pool and delivers its Answer through context.owner. after runs only for a
// status below 400 and before the reply is sent, so the test route wakes the notifier only once
// its message is stored.
template <class Work>
void onPool(StationContext& context, Reply reply, Work work, std::function<void()> after = {}) {
    context.pool->run<Answer>(std::move(work), context.owner,
                              [reply = std::move(reply), after](Answer a) mutable {
                                  if (after && a.status < 400)
                                      after();
                                  answer(reply, a);
                              });
}

// A missing, non-numeric, zero or negative id gives nothing: "abc", "0" and "-3" all become
// nullopt, which the routes answer with 404.
std::optional<qint64> idOf(const HttpRequest& request) {
    bool ok = false;
    const qint64 id = request.param(QStringLiteral("id")).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// The trail's entry of a change of the set-up: what, which, and the fields before and after.
audit::Entry configEntry(const ConfigTable& table, qint64 id, const QString& change, const QJsonObject& row,
                         const QJsonArray& changes) {
    // The entry's subject is the row's "serial", an empty text when the row has none; a non-empty
    // "name" is added so the trail reads by name as well as id.
    QJsonObject details{{QStringLiteral("what"), table.what},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("change"), change},
                        {QStringLiteral("changes"), changes}};
    if (const QString name = row.value(QStringLiteral("name")).toString(); !name.isEmpty())
        details.insert(QStringLiteral("name"), name);
    return {audit::action::NotifyConfig, row.value(QStringLiteral("serial")).toString(), std::nullopt,
            details};
}

Answer listRows(db::DbConnection& conn, const ConfigTable& table) {
    const auto rows = ReadRows(conn, table, RowForm::Api);
    if (!rows)
        return unavailable(conn);
    QJsonArray all;
    for (const QJsonObject& r : *rows)
        all.append(r);
    // The list goes out under a key equal to table.path, so each table's answer is named like its
    // route.
    return {200, {{table.path, all}}, {}, {}};
}

// The row of an id, in *row; false, with the 404 in *a, when there is none; nothing when the database
// failed.
std::optional<bool> existingRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, QJsonObject* row,
                                Answer* a) {
    // Read in internal form because this row is the base that CheckRow lays the request over and
    // that Changes compares against.
    const auto found = ReadRow(conn, table, id, RowForm::Internal);
    if (!found)
        return std::nullopt;
    if (found->isEmpty()) {
        *a = refusal(404, station::text::NotFound, QStringLiteral("no %1 %2").arg(table.what).arg(id));
        return false;
    }
    *row = *found;
    return true;
}

// Adds (id 0) or changes a row, with its entry in the trail, in one transaction.
Answer saveRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, const QJsonObject& request,
               const Caller& caller) {
    Answer a;
    const bool done = InTransaction(conn, [&] {
        QJsonObject before;
        // A new row (id 0) has nothing before and counts as found. A failed read returns false so
        // the transaction gives a 503; a missing row returns true so the 404 already in a is kept.
        if (const auto found = id ? existingRow(conn, table, id, &before, &a) : true; !found || !*found)
            return found.has_value();
        // What the row may name is read on the same connection, inside the transaction, just
        // before the check.
        const auto refs = ReadReferences(conn);
        if (!refs)
            return false;
        alarms::FieldFault fault;
        const auto checked = CheckRow(table, before, request, *refs, &fault);
        if (!checked) {
            // A refusal answers 400 with the Greek fault text and the field as reason; returning
            // true keeps that answer instead of a 503.
            a = refusal(400, fault.text, fault.field);
            return true;
        }
        QJsonObject row = checked->row;
        // Only a new maintenance window gets "by" from the caller; a change keeps whatever the row
        // before carried.
        if (!id && table.kind == ConfigKind::Maintenance)
            row.insert(QStringLiteral("by"), caller.user);
        qint64 rowId = id;
        if (id) {
            if (!UpdateRow(conn, table, id, row))
                return false;
        } else {
            const std::optional<qint64> inserted = InsertRow(conn, table, row);
            if (!inserted)
                return false;
            rowId = *inserted;
        }
        // The id goes into the row so the answer carries it, as rows read back do.
        row.insert(QStringLiteral("id"), rowId);
        const QJsonArray changes = Changes(table, before, row);
        // A save that alters nothing still answers with the row but leaves no trail entry.
        if (!changes.isEmpty() &&
            !StationTrail::recordOn(conn, caller,
                                    configEntry(table, rowId,
                                                id ? QStringLiteral("changed") : QStringLiteral("added"), row,
                                                changes)))
            return false;
        // 201 for an added row, 200 for a changed one.
        a = {id ? 200 : 201, ApiRow(table, row), {}, {}};
        // A secret the station made is said once, here.
        if (!checked->madeSecret.isEmpty())
            a.json.insert(QStringLiteral("secret"), checked->madeSecret);
        return true;
    });
    return done ? a : unavailable(conn);
}

Answer removeRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, const Caller& caller) {
    // Starts as 204 so a successful removal answers with no body.
    Answer a{204, {}, {}, {}};
    const bool done = InTransaction(conn, [&] {
        QJsonObject row;
        if (const auto found = existingRow(conn, table, id, &row, &a); !found || !*found)
            return found.has_value();
        const std::optional<QString> used = InUse(conn, table, id);
        if (!used)
            return false;
        // A non-empty Greek reason means something still refers to the row: 409, nothing deleted,
        // and the transaction still reports done.
        if (!used->isEmpty()) {
            a = refusal(409, *used, QStringLiteral("%1 %2 in use").arg(table.what).arg(id));
            return true;
        }
        // Delete and trail entry must both succeed; comparing the row against an empty object
        // records every field's value before removal.
        return DeleteRow(conn, table, id) &&
               StationTrail::recordOn(conn, caller,
                                      configEntry(table, id, QStringLiteral("removed"), row,
                                                  Changes(table, row, QJsonObject())));
    });
    return done ? a : unavailable(conn);
}

// A test message to one recipient on each of its channels, through the outbox.
Answer testMessage(db::DbConnection& conn, qint64 recipient, const QString& stationUrl) {
    // Internal form, so the channels are seen as stored rather than as the API would show them.
    const auto row = ReadRow(conn, TableOf(ConfigKind::Recipients), recipient, RowForm::Internal);
    if (!row)
        return unavailable(conn);
    if (row->isEmpty())
        return refusal(404, notify::text::NoSuchRecipient, QStringLiteral("no recipient %1").arg(recipient));
    const QDateTime now = UtcNow();
    alarms::MessageInput in;
    // A fresh key per test; the webhook row carries this same key while the email row gets its own
    // new one.
    in.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    in.recipient = row->value(QStringLiteral("name")).toString();
    in.stationUrl = stationUrl;
    in.created = now;
    const alarms::Message m = alarms::ComposeTest(in);
    QList<OutboxRow> rows;
    // One outbox row for each channel the recipient has filled in: both, one, or none.
    if (!row->value(QStringLiteral("email")).toString().isEmpty())
        rows.append({QUuid::createUuid().toString(QUuid::WithoutBraces), Email, m});
    if (!row->value(QStringLiteral("webhook")).toString().isEmpty())
        rows.append({in.key, Webhook, m});
    std::optional<qint64> first;
    // first takes WriteMessage's result; an empty one makes the lambda return false and the route
    // answer 503. Success is 202 with the message id, since delivery happens later from the
    // outbox.
    if (!InTransaction(
            conn, [&] { return (first = WriteMessage(conn, recipient, rows, {}, now, true)).has_value(); }))
        return unavailable(conn);
    return {202, {{QStringLiteral("message"), *first}}, {}, {}};
}

// Local wall-clock time without a zone suffix; a null or unreadable value becomes JSON null.
QJsonValue localTime(const QVariant& utc) {
    const QDateTime t = UtcOf(utc);
    return t.isValid() ? QJsonValue(t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                       : QJsonValue(QJsonValue::Null);
}

// Keeps a database NULL apart from an empty text.
QJsonValue textOrNull(const QVariant& v) {
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString());
}

// Any state other than sent or failed reads as pending.
QString stateWords(const QString& state) {
    return state == OutboxSent     ? notify::text::Sent
           : state == OutboxFailed ? notify::text::Failed
                                   : notify::text::Pending;
}

Answer outbox(db::DbConnection& conn, int limit, qint64 before) {
    // Asks for one row more than the page to learn whether more remain: with limit 100 and 101
    // rows back, 100 are listed and "more" is true; with 100 or fewer, "more" is false.
    const auto rows = ReadOutbox(conn, limit + 1, before);
    if (!rows)
        return unavailable(conn);
    QJsonArray messages;
    for (qsizetype i = 0; i < std::min<qsizetype>(rows->size(), limit); ++i) {
        const QVariantList& r = (*rows)[i];
        // Columns are taken by position, in the order ReadOutbox returns them.
        const QString state = r[7].toString();
        messages.append(
            QJsonObject{{QStringLiteral("id"), r[0].toLongLong()},
                        {QStringLiteral("key"), r[1].toString()},
                        {QStringLiteral("recipient"), r[2].toLongLong()},
                        {QStringLiteral("recipientName"), textOrNull(r[3])},
                        {QStringLiteral("channel"), r[4].toString()},
                        {QStringLiteral("subject"), r[5].toString()},
                        {QStringLiteral("created"), localTime(r[6])},
                        {QStringLiteral("state"), state},
                        {QStringLiteral("stateText"), stateWords(state)},
                        {QStringLiteral("attempts"), r[8].toInt()},
                        {QStringLiteral("nextTry"), state == OutboxPending ? localTime(r[9]) : QJsonValue()},
                        {QStringLiteral("sentAt"), localTime(r[10])},
                        {QStringLiteral("lastError"), textOrNull(r[11])},
                        {QStringLiteral("test"), r[12].isNull()},
                        {QStringLiteral("claimedBy"), textOrNull(r[13])},
                        {QStringLiteral("claimedUntil"), localTime(r[14])}});
    }
    return {200,
            {{QStringLiteral("messages"), messages}, {QStringLiteral("more"), rows->size() > limit}},
            {},
            {}};
}

// A number of the query within [low, high], its default when absent; nothing when it is not one.
std::optional<qint64> queryNumber(const HttpRequest& request, const QString& name, qint64 fallback,
                                  qint64 low, qint64 high) {
    // With no value the default holds: no "limit" gives 100, while "limit=600" or "limit=x" gives
    // nothing and the route answers 400 naming the field.
    const QString text = request.queryValue(name);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n >= low && n <= high ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

void AddNotifyRoutes(Router& router, StationContext& context, Notifier* notifier) {
    StationContext* ctx = &context;
    for (const ConfigTable& table : ConfigTables()) {
        // The handlers capture a pointer into the list ConfigTables() returns, one table each.
        const ConfigTable* t = &table;
        const QString path = QStringLiteral("/api/notify/") + table.path;
        router.add(Method::Get, path, Role::Administrator, [ctx, t](const HttpRequest&, Reply reply) {
            onPool(*ctx, std::move(reply), [t](db::DbConnection& conn) { return listRows(conn, *t); });
        });
        // Serves both POST forms: without {id} the id is 0 and a row is added; with it, idOf must
        // give a positive id.
        const auto save = [ctx, t](const HttpRequest& request, Reply reply) {
            QString why;
            const std::optional<QJsonObject> body = request.jsonObject(&why);
            const std::optional<qint64> id =
                request.params.contains(QStringLiteral("id")) ? idOf(request) : 0;
            // The body is checked first, so a bad body answers 400 even when the id is also bad.
            if (!body)
                return reply.error(400, station::text::BadRequest, why);
            if (!id)
                return reply.error(404, station::text::NotFound, QStringLiteral("id"));
            onPool(*ctx, std::move(reply),
                   [t, id = *id, body = *body, caller = request.caller](db::DbConnection& conn) {
                       // A closed connection answers 503 before any table is touched.
                       return conn.isOpen() ? saveRow(conn, *t, id, body, caller) : unavailable(conn);
                   });
        };
        router.add(Method::Post, path, Role::Administrator, save);
        router.add(Method::Post, path + QStringLiteral("/{id}"), Role::Administrator, save);
        router.add(Method::Delete, path + QStringLiteral("/{id}"), Role::Administrator,
                   [ctx, t](const HttpRequest& request, Reply reply) {
                       const std::optional<qint64> id = idOf(request);
                       if (!id)
                           return reply.error(404, station::text::NotFound, QStringLiteral("id"));
                       onPool(*ctx, std::move(reply),
                              [t, id = *id, caller = request.caller](db::DbConnection& conn) {
                                  return conn.isOpen() ? removeRow(conn, *t, id, caller) : unavailable(conn);
                              });
                   });
    }
    router.add(
        Method::Post, QStringLiteral("/api/notify/test"), Role::Administrator,
        [ctx, notifier](const HttpRequest& request, Reply reply) {
            QString why;
            const std::optional<QJsonObject> body = request.jsonObject(&why);
            if (!body)
                return reply.error(400, station::text::BadRequest, why);
            const QJsonValue recipient = body->value(QStringLiteral("recipient"));
            // The recipient must be a JSON number above zero; a text such as "5", or 0, answers
            // 400.
            if (!recipient.isDouble() || recipient.toInteger() <= 0)
                return reply.error(400, notify::text::RecipientNeeded, QStringLiteral("recipient"));
            onPool(
                *ctx, std::move(reply),
                [id = recipient.toInteger(), url = ctx->settings->notify.stationUrl](db::DbConnection& conn) {
                    return conn.isOpen() ? testMessage(conn, id, url) : unavailable(conn);
                },
                [notifier] {
                    // notifier may be null, in which case the message simply waits in the outbox.
                    if (notifier)
                        notifier->wake();
                });
        });
    router.add(Method::Get, QStringLiteral("/api/notify/outbox"), Role::Administrator,
               [ctx](const HttpRequest& request, Reply reply) {
                   // limit runs 1 to 500 with 100 by default; before runs from 0 upward with 0 by
                   // default.
                   const auto limit = queryNumber(request, QStringLiteral("limit"), 100, 1, MostOutboxRows);
                   const auto before = queryNumber(request, QStringLiteral("before"), 0, 0, LLONG_MAX);
                   if (!limit || !before)
                       return reply.error(400, station::text::BadRequest,
                                          !limit ? QStringLiteral("limit") : QStringLiteral("before"));
                   onPool(*ctx, std::move(reply),
                          [limit = int(*limit), before = *before](db::DbConnection& conn) {
                              return outbox(conn, limit, before);
                          });
               });
}

} // namespace station
