#pragma once

#include "station/DbPool.h"
#include "station/StationContext.h"
#include "station/data/History.h"
#include "station/http/HttpRequest.h"
#include "station/http/Reply.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <variant>

// How the routes answer: a refusal as its error, a body read as JSON, a reading on the pool.
namespace station::data {

// 404 not found, 503 the database, any other status a bad request; the reason names what.
void refuse(Reply& reply, const Refusal& refusal);

// The JSON object of a request's body; nothing (after a 400) when the body is not one.
std::optional<QJsonObject> bodyObject(const HttpRequest& request, Reply& reply);

// Runs a reading on the pool and answers its JSON, or the refusal.
template <class Work> void answerFromPool(StationContext& context, Reply reply, Work work) {
    context.pool->run<std::variant<QJsonObject, Refusal>>(
        std::move(work), context.owner,
        [reply = std::move(reply)](std::variant<QJsonObject, Refusal> r) mutable {
            if (auto* refusal = std::get_if<Refusal>(&r))
                refuse(reply, *refusal);
            else
                reply.json(200, QJsonDocument(std::get<QJsonObject>(r)));
        });
}

} // namespace station::data
