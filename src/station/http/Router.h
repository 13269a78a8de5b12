#pragma once

#include "station/Roles.h"
#include "station/http/HttpRequest.h"
#include "station/http/Reply.h"

#include <QHttpServerRequest>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace station {

using Handler = std::function<void(const HttpRequest&, Reply)>;

// The station's API routes. A route with a minimum role is served only to a logged-in caller with
// at least that role (401, 403); its POST and DELETE requests must also carry the session's CSRF
// token (403). The server (StationServer) does those checks before it calls the handler.
class Router {
public:
    // pattern like "/api/systems/{serial}": a {name} stands for one whole path segment.
    void add(QHttpServerRequest::Method method, const QString& pattern, std::optional<Role> minimum,
             Handler handler);

    struct Route {
        QHttpServerRequest::Method method;
        QStringList segments;
        std::optional<Role> minimum;
        Handler handler;
    };
    enum class Outcome { Found, NoPath, WrongMethod };
    struct Match {
        Outcome outcome = Outcome::NoPath;
        const Route* route = nullptr;
        QHash<QString, QString> params;
        QList<QHttpServerRequest::Method> allowed; // WrongMethod: the methods the path has
    };
    // The route for a method and a decoded path split at "/".
    Match find(QHttpServerRequest::Method method, const QStringList& segments) const;

private:
    std::vector<Route> routes_;
};

} // namespace station
