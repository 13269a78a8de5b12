/*
 * Carries logger traffic to a device server over a TCP socket. A connection attempt runs inside a
 * timer window given by the caller and ends on success, on a socket error or when the window runs
 * out; errorSeen_, set from the socket's error signal, cuts the wait short. Before an exchange,
 * unread input is dropped; text goes out in code page 1253 and is flushed at once.
 */
#include "devlink/TcpChannel.h"

#include "base/EventWait.h"
#include "codec/CodePage1253.h"

#include <QTimer>

namespace devlink {

TcpChannel::TcpChannel() {
    connect(&socket_, &QAbstractSocket::errorOccurred, this, [this] { errorSeen_ = true; });
}

QString TcpChannel::label() const {
    return remoteHost_ + u':' + QString::number(remotePort_);
}

// Counts as connected only while the socket is usable and both host and port match the last
// attempt.
bool TcpChannel::connectedTo(const QString& host, int port) const {
    return usable() && remoteHost_ == host && remotePort_ == port;
}

bool TcpChannel::connectAttempt(const QString& host, int port, QTimer& windowTimer, int windowMs) {
    socket_.abort();
    remoteHost_ = host;
    remotePort_ = port;
    errorSeen_ = false;
    windowTimer.start(windowMs);
    socket_.connectToHost(host, quint16(port));
    base::waitUntil([&] { return !windowTimer.isActive() || errorSeen_ || usable(); });
    windowTimer.stop();
    if (usable())
        return true;
    socket_.abort();
    return false;
}

void TcpChannel::disconnectFromServer() {
    socket_.flush();
    socket_.abort();
}

bool TcpChannel::prepare(int) {
    if (!usable())
        return false;
    socket_.readAll();
    return true;
}

bool TcpChannel::send(QByteArrayView bytes) {
    return usable() && socket_.write(bytes.data(), bytes.size()) == bytes.size();
}

bool TcpChannel::sendText(const QString& text) {
    if (!send(base::ToCp1253(text)))
        return false;
    socket_.flush(); // handed to the network at once: a text may be the last thing before the socket closes
    return true;
}

QString TcpChannel::readText() {
    return socket_.isOpen() ? base::FromCp1253(socket_.readAll()) : QString();
}

} // namespace devlink
