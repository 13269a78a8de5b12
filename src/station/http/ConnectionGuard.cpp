#include "station/http/ConnectionGuard.h"

#include "station/Logging.h"
#include "station/Texts.h"

namespace station {

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, Setup setup)
    : QObject(socket)
    , socket_(socket)
    , setup_(std::move(setup)) {
    timer_.setSingleShot(true);
    timer_.setInterval(setup_.requestTimeout);
    connect(&timer_, &QTimer::timeout, this, &ConnectionGuard::expired);
    connect(socket_, &QIODevice::readyRead, this, &ConnectionGuard::received);
    // Qt's HTTP layer lets go of a socket whose request it could not parse without deleting it.
    connect(socket_, &QAbstractSocket::disconnected, socket_, &QObject::deleteLater);
    timer_.start();
}

void ConnectionGuard::received() {
    unanswered_ += socket_->bytesAvailable();
    if (unanswered_ <= setup_.inputCap)
        return;
    qCInfo(lcStationHttp).noquote() << "cut off" << socket_->peerAddress().toString() << "after"
                                    << unanswered_ << "bytes without a whole request";
    // Qt's parser would keep all of it: it gets nothing more.
    disconnect(socket_, &QIODevice::readyRead, setup_.httpLayer, nullptr);
    disconnect(socket_, &QIODevice::readyRead, this, nullptr);
    timer_.stop();
    setup_.reply(socket_, true).error(413, text::TooLarge, QStringLiteral("request over the size cap"));
}

void ConnectionGuard::requestTaken() {
    unanswered_ = 0;
    ++open_;
    timer_.stop();
}

void ConnectionGuard::answered() {
    if (open_ > 0 && --open_ == 0)
        timer_.start();
}

void ConnectionGuard::expired() {
    if (open_ > 0)
        return;
    if (unanswered_ == 0) {
        // Idle between requests, or a TLS handshake that never ended: nothing to answer.
        socket_->disconnectFromHost();
        return;
    }
    qCInfo(lcStationHttp).noquote() << "closed" << socket_->peerAddress().toString()
                                    << ": no whole request in time";
    disconnect(socket_, &QIODevice::readyRead, setup_.httpLayer, nullptr);
    setup_.reply(socket_, true).error(408, text::TooSlow, QStringLiteral("request not complete in time"));
}

} // namespace station
