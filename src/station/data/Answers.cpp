/*
 * Turns a refusal into the matching error answer, and reads a request body as a JSON object,
 * answering 400 itself when it is not one.
 */
#include "station/data/Answers.h"

#include "station/Texts.h"

#include <QJsonParseError>

namespace station::data {

void refuse(Reply& reply, const Refusal& r) {
    switch (r.status) {
    case 404:
        reply.error(404, text::NotFound, r.reason);
        break;
    case 503:
        reply.error(503, text::DatabaseUnavailable, r.reason);
        break;
    default:
        reply.error(r.status, text::BadRequest, r.reason);
    }
}

std::optional<QJsonObject> bodyObject(const HttpRequest& request, Reply& reply) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    // Invalid JSON and valid JSON that is an array or a scalar both fail, so callers only ever get
    // an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        reply.error(400, text::BadRequest, QStringLiteral("body"));
        return std::nullopt;
    }
    return doc.object();
}

} // namespace station::data
