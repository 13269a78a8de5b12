/*
 * Writes HTTP/1.1 answers straight onto the socket held in a Channel, whose state runs from Fresh
 * to Done for a whole answer, or from Fresh through Streaming to Done for a chunked one. Each
 * writer checks that state, so a Reply answers once at most. The finished callback gets the status
 * of each answer that ends, even when the socket is gone. The destructor sends a 500 for a Reply
 * dropped while Fresh, and ends a stream that is still open.
 */
#include "station/http/ReplyChannel.h"

#include "station/Logging.h"
#include "station/Texts.h"

#include <QJsonObject>
#include <QSslSocket>

namespace station {

// The reason phrase for the status line; codes not listed get a generic one by class.
QByteArray StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return status < 400 ? "OK" : "Error";
    }
}

namespace {

QByteArray head(int status, const HeaderList& headers) {
    // The status line, then each header, then the blank line that ends the head.
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + StatusText(status) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

} // namespace

Reply::Reply(std::unique_ptr<Channel> channel)
    : channel_(std::move(channel)) {}

Reply::Reply(Reply&&) noexcept = default;

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // The old channel moves into a temporary whose destructor finishes it, so assigning over
        // an unanswered Reply sends its 500 first.
        Reply dropped(std::move(*this)); // an answer this one still owed is given now
        channel_ = std::move(other.channel_);
    }
    return *this;
}

Reply::~Reply() {
    if (!channel_)
        return;
    // Done, or Fresh with the socket gone, needs nothing more.
    if (channel_->state == Channel::State::Streaming) {
        endStream();
    } else if (channel_->state == Channel::State::Fresh && channel_->socket) {
        qCWarning(lcStationHttp) << "a request was left without an answer";
        error(500, text::Internal, QStringLiteral("no answer"));
    }
}

void Reply::addHeader(const QByteArray& name, const QByteArray& value) {
    // Headers count only until finish or startStream copies them.
    if (channel_)
        channel_->headers.emplaceBack(name, value);
}

void Reply::finish(int status, const QByteArray& contentType, const QByteArray& body) {
    if (!channel_ || channel_->state != Channel::State::Fresh)
        return;
    channel_->state = Channel::State::Done;
    HeaderList headers = channel_->headers;
    // 204 and 304 carry no type, no length and no body.
    if (status != 204 && status != 304) {
        if (!contentType.isEmpty())
            headers.emplaceBack("Content-Type", contentType);
        headers.emplaceBack("Content-Length", QByteArray::number(body.size()));
    }
    if (channel_->closeAfter)
        headers.emplaceBack("Connection", "close");
    if (QTcpSocket* socket = channel_->socket) {
        socket->write(head(status, headers));
        // For a head-only request, Content-Length still gives the size of the body that is left
        // unsent.
        if (status != 204 && status != 304 && !channel_->headOnly)
            socket->write(body);
        // disconnectFromHost comes after the writes, so what was written is still sent before the
        // connection closes.
        if (channel_->closeAfter)
            socket->disconnectFromHost();
    }
    if (channel_->finished)
        channel_->finished(status);
}

void Reply::json(int status, const QJsonDocument& document) {
    finish(status, "application/json; charset=utf-8", document.toJson(QJsonDocument::Compact));
}

void Reply::error(int status, const QString& greekText, const QString& reason) {
    qCInfo(lcStationHttp).noquote() << status << reason;
    QString text = greekText;
    // A database that does not open: what is wrong, rather than "try again later".
    if (status == 503 && greekText == text::DatabaseUnavailable && channel_ && channel_->databaseFault) {
        if (const QString fault = channel_->databaseFault(); !fault.isEmpty())
            text = text::DatabaseFaulty + fault + u'.';
    }
    json(status,
         QJsonDocument(QJsonObject{{QStringLiteral("error"), text}, {QStringLiteral("reason"), reason}}));
}

void Reply::empty(int status) {
    finish(status, {}, {});
}

void Reply::bytes(int status, const QByteArray& contentType, const QByteArray& body) {
    finish(status, contentType, body);
}

bool Reply::startStream(int status, const QByteArray& contentType, HeaderList extraHeaders) {
    if (!channel_ || channel_->state != Channel::State::Fresh)
        return false;
    channel_->state = Channel::State::Streaming;
    // The channel's headers come first, then the extra ones.
    HeaderList headers = channel_->headers + extraHeaders;
    headers.emplaceBack("Content-Type", contentType);
    // Chunked: the connection stays usable after the stream, and a cut-off stream shows as such.
    headers.emplaceBack("Transfer-Encoding", "chunked");
    if (channel_->closeAfter)
        headers.emplaceBack("Connection", "close");
    // The state is already Streaming here, so a later endStream writes nothing and only reports
    // the end.
    if (!channel_->socket)
        return false;
    channel_->socket->write(head(status, headers));
    // No closing chunk either, since the state is now Done.
    if (channel_->headOnly) {
        // The head was all that was asked for: the stream ends before its first chunk.
        channel_->state = Channel::State::Done;
        if (channel_->finished)
            channel_->finished(status);
        return false;
    }
    return isOpen();
}

bool Reply::writeChunk(const QByteArray& data) {
    if (!isOpen() || channel_->state != Channel::State::Streaming)
        return false;
    if (data.isEmpty()) // an empty chunk would end the stream
        return true;
    // The chunk size is in hexadecimal: 26 bytes are written as "1a", then CRLF, the data, CRLF.
    channel_->socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    return true;
}

void Reply::endStream() {
    if (!channel_ || channel_->state != Channel::State::Streaming)
        return;
    channel_->state = Channel::State::Done;
    if (QTcpSocket* socket = channel_->socket) {
        // The zero-length chunk and the blank line end the chunked body.
        socket->write("0\r\n\r\n");
        if (channel_->closeAfter)
            socket->disconnectFromHost();
    }
    // The callback gets 200 whatever status the head carried.
    if (channel_->finished)
        channel_->finished(200);
}

qint64 Reply::bytesPending() const {
    if (!channel_ || !channel_->socket)
        return 0;
    qint64 pending = channel_->socket->bytesToWrite();
    // On TLS, bytes still waiting to be encrypted count too.
    if (auto* ssl = qobject_cast<QSslSocket*>(channel_->socket.data()))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

QObject* Reply::socketObject() const {
    return channel_ ? channel_->socket.data() : nullptr;
}

bool Reply::isOpen() const {
    // Open means not Done, with a socket that still exists and is connected.
    return channel_ && channel_->state != Channel::State::Done && channel_->socket &&
           channel_->socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace station
