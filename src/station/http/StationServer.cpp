/*
 * Receives each parsed request from Qt's HTTP layer and builds an HttpRequest and a Reply carrying
 * the security and cache headers. API paths go through the Router and every other path to the
 * static files. Each accepted socket gets a ConnectionGuard in adopt; replyFor finds it as a
 * direct child of the socket, so each finished answer is reported back to it. Routes with a
 * minimum role wait for the Authenticator's asynchronous verdict, then pass the CSRF and role
 * checks before their handler runs.
 */
#include "station/http/StationServer.h"

#include "station/Logging.h"
#include "station/Reasons.h"
#include "station/Texts.h"
#include "station/http/ConnectionGuard.h"
#include "station/http/HttpListener.h"
#include "station/http/ReplyChannel.h"
#include "station/http/StaticFiles.h"

#include <QHttpServerRequest>
#include <QMetaEnum>

#include <sodium.h>

namespace station {

namespace {

const QByteArray ApiPrefix = QByteArrayLiteral("/api");

QByteArray methodName(QHttpServerRequest::Method method) {
    // Uses the enum key's name in upper case: Post becomes "POST", as written in Allow headers and
    // logs.
    return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method))).toUpper();
}

// The path split at "/" first and decoded after, so that an encoded "/" stays inside its segment.
QStringList decodedSegments(const QByteArray& encodedPath) {
    // Example: "/api/systems/a%2Fb" gives api, systems, a/b; empty pieces drop out, so "//api/x/"
    // gives api, x.
    QStringList segments;
    for (const QByteArray& s : encodedPath.split('/')) {
        if (!s.isEmpty())
            segments.append(QUrl::fromPercentEncoding(s));
    }
    return segments;
}

bool sameToken(const QByteArray& given, const QByteArray& expected) {
    // Fails when nothing is expected, so a session without a token never passes; lengths are
    // checked first because sodium_memcmp compares a fixed count, in the same time whichever bytes
    // differ.
    return !expected.isEmpty() && given.size() == expected.size() &&
           sodium_memcmp(given.constData(), expected.constData(), size_t(given.size())) == 0;
}

} // namespace

StationServer::StationServer(const Router& router, Authenticator& authenticator, ServerOptions options,
                             HttpLimits limits, QObject* parent)
    : QAbstractHttpServer(parent)
    , router_(router)
    , authenticator_(authenticator)
    , options_(options)
    , limits_(limits) {}

StationServer::~StationServer() = default;

HeaderList StationServer::SecurityHeaders(bool hsts) {
    HeaderList headers = {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    // HSTS is added only when hsts is set, for 31536000 seconds (365 days).
    if (hsts)
        headers.emplaceBack("Strict-Transport-Security", "max-age=31536000");
    return headers;
}

bool StationServer::start(const QHostAddress& address, quint16 port, const QString& certificateFile,
                          const QString& keyFile, QString* error) {
    // Each socket the listener hands over is passed to adopt.
    auto* listener = new HttpListener([this](QTcpSocket* socket) { adopt(socket); });
    // TLS is used only when a certificate file is named; on any failure the listener is deleted
    // and nothing is bound.
    if (!certificateFile.isEmpty() && !listener->useTls(certificateFile, keyFile, error)) {
        delete listener;
        return false;
    }
    if (!listener->listen(address, port)) {
        *error =
            QStringLiteral("Ο σταθμός δεν μπορεί να δέχεται συνδέσεις στη διεύθυνση %1 και τη θύρα %2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(SocketReason(listener->serverError(), listener->errorString()));
        delete listener;
        return false;
    }
    // Only a listener that listens is bound and remembered; port() reads it and gives 0 before a
    // successful start.
    bind(listener);
    listener_ = listener;
    qCInfo(lcStation).noquote() << "listening on" << address.toString() << listener->serverPort()
                                << (listener->tls() ? "with TLS" : "");
    return true;
}

quint16 StationServer::port() const {
    return listener_ ? listener_->serverPort() : 0;
}

void StationServer::adopt(QTcpSocket* socket) {
    // The guard gets a byte cap of bodyCap plus headCap (32768 with the defaults) and the timeout;
    // the replies it asks for come from replyFor with no-store.
    new ConnectionGuard(socket,
                        {limits_.bodyCap + limits_.headCap, limits_.requestTimeout, this,
                         [this](QTcpSocket* s, bool close) { return replyFor(s, "no-store", close); }});
}

Reply StationServer::replyFor(QTcpSocket* socket, const QByteArray& cacheControl, bool closeAfter,
                              bool headOnly) {
    auto channel = std::make_unique<Reply::Channel>();
    channel->socket = socket;
    channel->headers = SecurityHeaders(options_.hsts);
    channel->headers.emplaceBack("Cache-Control", cacheControl);
    channel->closeAfter = closeAfter;
    channel->headOnly = headOnly;
    channel->databaseFault = options_.databaseFault;
    // Held weakly: if the guard is destroyed before the answer ends, finished does nothing.
    QPointer<ConnectionGuard> guard =
        socket->findChild<ConnectionGuard*>(QString(), Qt::FindDirectChildrenOnly);
    channel->finished = [guard](int) {
        if (guard)
            guard->answered();
    };
    return Reply(std::move(channel));
}

QString StationServer::clientAddress(QHostAddress peer, const HttpRequest& request) const {
    // Only a loopback peer is taken as the proxy; forwarded addresses from any other peer are
    // ignored.
    if (options_.behindProxy && peer.isLoopback()) {
        // The proxy appends the address it saw: the last one is the only one it vouches for.
        const QList<QByteArray> forwarded = request.header("X-Forwarded-For").split(',');
        // With no X-Forwarded-For header the split gives one empty entry, which makes a null
        // address and falls back to X-Real-IP.
        QHostAddress named(QString::fromLatin1(forwarded.last().trimmed()));
        if (named.isNull())
            named = QHostAddress(QString::fromLatin1(request.header("X-Real-IP").trimmed()));
        if (!named.isNull())
            peer = named;
    }
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4).toString() : peer.toString();
}

bool StationServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (auto* guard = socket->findChild<ConnectionGuard*>(QString(), Qt::FindDirectChildrenOnly))
        guard->requestTaken();
    HttpRequest r;
    r.method = request.method();
    // HEAD is answered as GET would be, without the body (a site's monitoring checks so).
    const bool head = r.method == QHttpServerRequest::Method::Head;
    if (head)
        r.method = QHttpServerRequest::Method::Get;
    const QByteArray encodedPath = request.url().path(QUrl::FullyEncoded).toUtf8();
    r.path = QUrl::fromPercentEncoding(encodedPath);
    r.query = FormQuery(request.url());
    r.body = request.body();
    r.headers = request.headers();
    r.address = clientAddress(request.remoteAddress(), r);
    // Matched on the still-encoded path, so "/api" and "/api/…" count but "/apix" does not.
    const bool api = encodedPath == ApiPrefix || encodedPath.startsWith(ApiPrefix + '/');
    // Only a Connection value of exactly "close", in any letter case, asks to close.
    const bool close = r.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    // API answers must not be stored; pages may be kept but must be revalidated.
    Reply reply = replyFor(socket, api ? "no-store" : "no-cache", close, head);
    qCDebug(lcStationHttp).noquote() << r.address << methodName(r.method) << r.path;
    // The size check comes before routing, so an oversized body reaches no handler.
    if (r.body.size() > limits_.bodyCap) {
        reply.error(413, text::TooLarge, QStringLiteral("body over %1 bytes").arg(limits_.bodyCap));
    } else if (api) {
        route(std::move(r), decodedSegments(encodedPath), std::move(reply));
    } else {
        serveStatic(r, std::move(reply));
    }
    // Returns true every time, since each request has been answered or handed on here.
    return true;
}

void StationServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    const bool api = request.url().path().startsWith(QLatin1String("/api"));
    replyFor(socket, api ? "no-store" : "no-cache", false)
        .error(404, text::NotFound, QStringLiteral("no handler"));
}

void StationServer::route(HttpRequest request, const QStringList& segments, Reply reply) {
    Router::Match match = router_.find(request.method, segments);
    if (match.outcome == Router::Outcome::NoPath) {
        reply.error(404, text::NotFound, QStringLiteral("no such path: ") + request.path);
        return;
    }
    if (match.outcome == Router::Outcome::WrongMethod) {
        // The Allow list holds the methods of every route fitting the path under another method,
        // e.g. "GET, POST".
        QByteArrayList allowed;
        for (QHttpServerRequest::Method m : match.allowed)
            allowed.append(methodName(m));
        reply.addHeader("Allow", allowed.join(", "));
        reply.error(405, text::MethodNotAllowed,
                    QStringLiteral("%1 not allowed here").arg(methodName(request.method)));
        return;
    }
    request.params = match.params;
    // Handler and minimum are copied out so the callback does not reach back into the router.
    Handler handler = match.route->handler;
    const std::optional<Role> minimum = match.route->minimum;
    if (!minimum) {
        handler(request, std::move(reply));
        return;
    }
    const bool changes = request.method == QHttpServerRequest::Method::Post ||
                         request.method == QHttpServerRequest::Method::Delete;
    // Request and reply share one pair so that both outlast this call until identify calls back.
    auto pending = std::make_shared<std::pair<HttpRequest, Reply>>(std::move(request), std::move(reply));
    authenticator_.identify(
        pending->first, this, [pending, handler, minimum, changes](Authenticator::Session s) {
            auto& [request, reply] = *pending;
            // The checks run in order: the session (503, 401), then the CSRF token for POST and
            // DELETE (403), then the role (403).
            switch (s.verdict) {
            case Authenticator::Verdict::Unavailable:
                reply.error(503, text::DatabaseUnavailable, s.reason);
                return;
            case Authenticator::Verdict::NoSession:
                reply.error(401, text::NotLoggedIn, s.reason);
                return;
            case Authenticator::Verdict::LoggedIn:
                break;
            }
            if (changes && !sameToken(request.header("X-CSRF-Token"), s.csrf)) {
                reply.error(403, text::CsrfFailed, QStringLiteral("CSRF token missing or wrong"));
                return;
            }
            // Roles compare by their enum values, a lower value being a lower role.
            if (int(s.caller.role) < int(*minimum)) {
                reply.error(403, text::RoleTooLow,
                            QStringLiteral("%1 is %2, needs %3")
                                .arg(s.caller.user, RoleName(s.caller.role), RoleName(*minimum)));
                return;
            }
            // The caller and token are set only after every check has passed, just before the
            // handler gets the request.
            request.caller = s.caller;
            request.csrf = s.csrf;
            handler(request, std::move(reply));
        });
}

void StationServer::serveStatic(const HttpRequest& request, Reply reply) {
    // HEAD has already been turned into GET, so it passes this check.
    if (request.method != QHttpServerRequest::Method::Get) {
        reply.addHeader("Allow", "GET");
        reply.error(405, text::MethodNotAllowed, QStringLiteral("only GET for pages"));
        return;
    }
    const std::optional<StaticFile> file = FindStaticFile(request.path);
    if (!file) {
        reply.error(404, text::NotFound, QStringLiteral("no such file: ") + request.path);
        return;
    }
    reply.bytes(200, file->contentType, file->content);
}

} // namespace station
