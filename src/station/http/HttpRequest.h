#pragma once

#include "station/Roles.h"

#include <QByteArray>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace station {

// One request, as the router hands it to a handler.
struct HttpRequest {
    QHttpServerRequest::Method method = QHttpServerRequest::Method::Unknown;
    QString path; // decoded
    QUrlQuery query;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QHash<QString, QString> params; // the {name} segments of the route's pattern
    QString address;                // the browser's address (behind a proxy: the one it names)
    Caller caller;                  // set for routes that need a role
    QByteArray csrf;                // the session's CSRF token, set with the caller

    // A header's value (names compared without regard to case); empty when it is missing.
    QByteArray header(const QByteArray& name) const;
    // A {name} segment of the route's pattern, decoded.
    QString param(const QString& name) const { return params.value(name); }
    // A cookie's value; empty when the request does not carry it.
    QByteArray cookie(const QByteArray& name) const;
    // A query parameter, decoded.
    QString queryValue(const QString& name) const;
    // The body as a JSON object; nothing, with *reason saying why, when it is not one.
    std::optional<QJsonObject> jsonObject(QString* reason) const;
};

// The query of a request as a form sends it: the pages build their queries with URLSearchParams,
// which writes a blank as "+" (and a "+" of the text as %2B); QUrlQuery alone would keep the "+".
// Handlers read its values decoded (QUrl::FullyDecoded).
QUrlQuery FormQuery(const QUrl& url);

} // namespace station
