#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QTcpSocket;

namespace station {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The answer to one request. Move-only; may be finished later from the event loop (after database
// work), and only on the thread of the station's event loop. Every answer carries the station's
// security headers. A Reply dropped without an answer answers 500; a stream dropped unended ends.
// Once the client is gone every call does nothing.
class Reply {
public:
    // The connection's side of an answer: where it goes and what it tells the connection.
    struct Channel;

    Reply() = default; // answers nothing: a placeholder to move into
    explicit Reply(std::unique_ptr<Channel> channel);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    // A header for the answer still to be given (Set-Cookie, Retry-After, Location …).
    void addHeader(const QByteArray& name, const QByteArray& value);

    void json(int status, const QJsonDocument& document);
    // {"error": greekText, "reason": reason}; reason is for the log and names what was wrong.
    void error(int status, const QString& greekText, const QString& reason);
    void empty(int status); // 204 and the like
    void bytes(int status, const QByteArray& contentType, const QByteArray& body);

    // Streaming (CSV, server-sent events): the head first, then chunks; false when the client is
    // gone.
    bool startStream(int status, const QByteArray& contentType, HeaderList extraHeaders = {});
    bool writeChunk(const QByteArray& data);
    void endStream();
    // Written but not yet sent: for back-pressure.
    qint64 bytesPending() const;
    // Emits bytesWritten and disconnected (a QTcpSocket): for back-pressure and clean-up. Null once
    // the client is gone.
    QObject* socketObject() const;
    // The client is still there and the answer not finished.
    bool isOpen() const;

private:
    void finish(int status, const QByteArray& contentType, const QByteArray& body);
    std::unique_ptr<Channel> channel_;
};

} // namespace station
