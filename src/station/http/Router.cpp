/*
 * Stores routes as pattern segments split in advance and matches a decoded request path against
 * all of them in one pass. It collects the methods of routes that fit the path under another
 * method, so a miss can be told apart as a wrong method or no such path.
 */
#include "station/http/Router.h"

namespace station {

void Router::add(QHttpServerRequest::Method method, const QString& pattern, std::optional<Role> minimum,
                 Handler handler) {
    // Empty parts are skipped, so "/api/x/" and "api/x" give the same segments.
    routes_.push_back({method, pattern.split(u'/', Qt::SkipEmptyParts), minimum, std::move(handler)});
}

Router::Match Router::find(QHttpServerRequest::Method method, const QStringList& segments) const {
    Match match;
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool fits = true;
        for (qsizetype i = 0; fits && i < segments.size(); ++i) {
            const QString& s = route.segments[i];
            if (s.startsWith(u'{') && s.endsWith(u'}') && !segments[i].isEmpty())
                params.insert(s.mid(1, s.size() - 2), segments[i]);
            else
                fits = s == segments[i];
        }
        if (!fits)
            continue;
        if (route.method != method) {
            match.allowed.append(route.method);
            continue;
        }
        // A literal segment beats a {name} at the same place: /api/history.csv, /api/events/ack.
        if (match.route && match.params.size() <= params.size())
            continue;
        // Of the routes fitting both path and method, the first with the fewest {name} captures is
        // kept; a later one with as many or more is skipped.
        match.outcome = Outcome::Found;
        match.route = &route;
        match.params = std::move(params);
    }
    if (!match.route && !match.allowed.isEmpty())
        match.outcome = Outcome::WrongMethod;
    return match;
}

} // namespace station
