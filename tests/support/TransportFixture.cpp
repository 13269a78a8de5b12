#include "support/TransportFixture.h"

#include <QDebug>

namespace transport {

QString Endpoint::address(int comPort) const {
    if (kind == Tcp)
        return QStringLiteral("127.0.0.1:%1-115200").arg(tcpPort);
    return QStringLiteral("%1-115200").arg(comPort);
}

std::unique_ptr<Endpoint> Open(Kind kind, sim::FrameResponder& responder, QString* error) {
    auto e = std::make_unique<Endpoint>();
    e->kind = kind;
    if (kind == Tcp) {
        auto server = std::make_unique<sim::TcpFrameServer>(responder);
        if (!server->listen()) {
            if (error)
                *error = QStringLiteral("cannot listen on 127.0.0.1");
            return nullptr;
        }
        // The typed pointers are taken before ownership moves into endpoint and stay valid while
        // the Endpoint lives.
        e->tcp = server.get();
        e->tcpPort = server->port();
        e->endpoint = std::move(server);
        return e;
    }
    auto pty = std::make_unique<sim::PtyFrameEndpoint>(responder);
    if (!pty->open(error))
        return nullptr;
    e->pty = pty.get();
    e->ptyPath = pty->devicePath();
    e->endpoint = std::move(pty);
    return e;
}

} // namespace transport

bool LinkedLogger::start() {
    QString error;
    peer = transport::Open(kind, responder_, &error);
    if (!peer) {
        qWarning() << error;
        return false;
    }
    if (kind == transport::Tcp)
        return link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), peer->tcpPort, 15) == 7;
    if (!link.OpenSerialChannel(0, 1, 115200, &error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

devlink::Channel& LinkedLogger::channel() const {
    if (kind == transport::Tcp)
        return *link.VCethernet(0);
    return *link.VCcomm(0);
}

devlink::Result LinkedLogger::transact(QByteArray& request, int firstClear, devlink::Mode mode) {
    // The response is reset to a full zero-filled buffer so no bytes of an earlier reply remain.
    response = QByteArray(devlink::ResponseBufferSize, '\0');
    return link.LoggerTransaction(request, response, firstClear, mode, isSerial(), 0);
}

devlink::Result LinkedLogger::transact(quint8 command, devlink::Mode mode) {
    // A zero-filled request carries only the command in its first byte, with firstClear 1.
    QByteArray request(devlink::RequestSize, '\0');
    request[0] = char(command);
    return transact(request, 1, mode);
}

qint64 LinkedLogger::waitingAtServer() const {
    if (kind == transport::Tcp)
        return link.VCethernet(0)->bytesAvailable();
    // On a serial line the pending bytes are read from the channel's port.
    return link.VCcomm(0)->port().bytesAvailable();
}
