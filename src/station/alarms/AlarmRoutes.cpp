/*
 * Registers the alarms' HTTP routes on the router and, when the station evaluates alarms, starts
 * an AlarmEngine owned by context.owner. Each route checks what it can without the database (path
 * id, JSON body, query or body fields) and answers a refusal at once. Only valid requests go to
 * the pool, where the AlarmApi functions run with the current UTC time. Reads answer with JSON
 * through answerFromPool; shelving and unshelving answer 204 through changeOnPool; acknowledgement
 * answers JSON because it reports stale alarms.
 */
#include "station/StationContext.h"

#include "station/DbPool.h"
#include "station/StationSettings.h"
#include "station/accounts/UtcTime.h"
#include "station/alarms/AlarmApi.h"
#include "station/alarms/AlarmEngine.h"
#include "station/data/Answers.h"
#include "station/http/Router.h"

namespace station {

namespace {

using Method = QHttpServerRequest::Method;
using data::answerFromPool;
using data::bodyObject;
using data::refuse;

// Runs an operator's change on the pool: 204, or the refusal.
template <class Work> void changeOnPool(StationContext& context, Reply reply, Work work) {
    // The reply is moved into the completion, which runs on context.owner's thread and answers
    // exactly once: the refusal, or an empty 204.
    context.pool->run<std::optional<Refusal>>(
        std::move(work), context.owner, [reply = std::move(reply)](std::optional<Refusal> refusal) mutable {
            if (refusal)
                return refuse(reply, *refusal);
            reply.empty(204);
        });
}

// The {id} of the path; nothing (after a 400) when it is not one.
std::optional<qint64> pathId(const HttpRequest& request, Reply& reply) {
    // A missing "id" parameter is checked the same way as an unreadable one and is refused with
    // 400.
    const auto id = ReadAlarmId(request.param(QStringLiteral("id")));
    if (const auto* refusal = std::get_if<Refusal>(&id)) {
        refuse(reply, *refusal);
        return std::nullopt;
    }
    return std::get<qint64>(id);
}

} // namespace

void AddAlarmRoutes(Router& router, StationContext& context, const AlarmTimings& timings,
                    std::function<::alarms::ServerView()> server) {
    // A station with [Alarms] Enabled=0 shows the alarms and lets operators act on them; the
    // stations that evaluate keep them.
    if (context.settings->alarms.enabled)
        new AlarmEngine(context, timings, std::move(server), UtcNow, context.owner);
    // The handlers keep this pointer, not a copy, so the context must outlive the router's routes.
    StationContext* ctx = &context;

    // A bad query is refused before any database work; the parsed ask is copied into the pool's
    // work.
    router.add(Method::Get, QStringLiteral("/api/alarms"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto ask = ReadAlarmsAsk(request.query);
                   if (const auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   answerFromPool(*ctx, std::move(reply),
                                  [a = std::get<AlarmsAsk>(ask)](db::DbConnection& conn) {
                                      // The time is read when the pool runs the query, not when
                                      // the request arrived.
                                      return ReadAlarmList(conn, a, UtcNow());
                                  });
               });
    router.add(Method::Get, QStringLiteral("/api/alarms/counts"), Role::Viewer,
               [ctx](const HttpRequest&, Reply reply) {
                   answerFromPool(*ctx, std::move(reply),
                                  [](db::DbConnection& conn) { return ReadAlarmCountsJson(conn, UtcNow()); });
               });
    router.add(Method::Get, QStringLiteral("/api/alarms/{id}"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   // When pathId fails it has already answered 400, so nothing more is done.
                   if (const auto id = pathId(request, reply))
                       answerFromPool(*ctx, std::move(reply), [id = *id](db::DbConnection& conn) {
                           return ReadOneAlarm(conn, id, UtcNow());
                       });
               });
    router.add(Method::Post, QStringLiteral("/api/alarms/ack"), Role::Operator,
               [ctx](const HttpRequest& request, Reply reply) {
                   // bodyObject answers the refusal itself when the body is not a JSON object, so
                   // the handler only returns.
                   const auto body = bodyObject(request, reply);
                   if (!body)
                       return;
                   const auto ack = ReadAlarmAckBody(*body);
                   if (const auto* refusal = std::get_if<Refusal>(&ack))
                       return refuse(reply, *refusal);
                   answerFromPool(
                       *ctx, std::move(reply),
                       [a = std::get<AlarmAck>(ack), caller = request.caller](db::DbConnection& conn) {
                           return AcknowledgeAlarms(conn, a, caller, UtcNow());
                       });
               });
    router.add(Method::Post, QStringLiteral("/api/alarms/{id}/shelve"), Role::Operator,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto id = pathId(request, reply);
                   // bodyObject is called only after a good id, so a request with a bad id and a
                   // bad body gets one reply, the id's 400.
                   const auto body = id ? bodyObject(request, reply) : std::nullopt;
                   if (!body)
                       return;
                   // The end is checked against the time of the request, while ShelveAlarm later
                   // writes with its own UtcNow(), which may be a little later.
                   const auto shelving = ReadShelveBody(*body, UtcNow(), ctx->settings->alarms.longestShelve);
                   if (const auto* refusal = std::get_if<Refusal>(&shelving))
                       return refuse(reply, *refusal);
                   changeOnPool(*ctx, std::move(reply),
                                [id = *id, s = std::get<Shelving>(shelving),
                                 caller = request.caller](db::DbConnection& conn) {
                                    return ShelveAlarm(conn, id, s, caller, UtcNow());
                                });
               });
    // Unshelving needs no body, only the id and the caller.
    router.add(Method::Post, QStringLiteral("/api/alarms/{id}/unshelve"), Role::Operator,
               [ctx](const HttpRequest& request, Reply reply) {
                   if (const auto id = pathId(request, reply))
                       changeOnPool(*ctx, std::move(reply),
                                    [id = *id, caller = request.caller](db::DbConnection& conn) {
                                        return UnshelveAlarm(conn, id, caller, UtcNow());
                                    });
               });
}

} // namespace station
