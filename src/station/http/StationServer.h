#pragma once

#include "station/http/Authenticator.h"
#include "station/http/HttpRequest.h"
#include "station/http/Reply.h"
#include "station/http/Router.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QPointer>

#include <chrono>
#include <functional>

namespace station {

class HttpListener;

// What the server accepts of a client.
struct HttpLimits {
    qsizetype bodyCap = 16 * 1024; // a larger body: 413
    qsizetype headCap = 16 * 1024; // room for the request line and headers beside the body
    // A connection that has not delivered a whole request this long after it opened or after its
    // last answer is closed (408 when it had begun one).
    std::chrono::milliseconds requestTimeout{10000};
};

// How the server answers, apart from the routes.
struct ServerOptions {
    bool hsts = false;                      // the browser reaches us over TLS (ours or a proxy's)
    bool behindProxy = false;               // the browser's address is the one a proxy on this host names
    std::function<QString()> databaseFault; // what keeps the database from opening now: said in a 503
};

// The station's HTTP server on Qt's HTTP layer: the API routes with their role and CSRF checks,
// the front end from the resources under :/web/, and on every answer the security headers.
class StationServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    StationServer(const Router& router, Authenticator& authenticator, ServerOptions options,
                  HttpLimits limits = {}, QObject* parent = nullptr);
    ~StationServer() override;

    // Starts listening (TLS when a certificate file is given); false with *error when it cannot.
    bool start(const QHostAddress& address, quint16 port, const QString& certificateFile,
               const QString& keyFile, QString* error);
    quint16 port() const;

    // The headers every answer carries.
    static HeaderList SecurityHeaders(bool hsts);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void adopt(QTcpSocket* socket);
    Reply replyFor(QTcpSocket* socket, const QByteArray& cacheControl, bool closeAfter,
                   bool headOnly = false);
    void route(HttpRequest request, const QStringList& segments, Reply reply);
    void serveStatic(const HttpRequest& request, Reply reply);
    QString clientAddress(QHostAddress peer, const HttpRequest& request) const;

    const Router& router_;
    Authenticator& authenticator_;
    ServerOptions options_;
    HttpLimits limits_;
    QPointer<HttpListener> listener_;
};

} // namespace station
