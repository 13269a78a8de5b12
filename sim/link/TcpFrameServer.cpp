/*
 * Listens on loopback, keeps the newest connection as client_, feeds its reads to handleInput and
 * writes answers to it. client_ is a QPointer, so once a socket deletes itself on disconnect,
 * client_ reads as null.
 */
#include "sim/link/TcpFrameServer.h"

#include <QHostAddress>

namespace sim {

TcpFrameServer::TcpFrameServer(FrameResponder& responder, QObject* parent)
    : FrameEndpoint(responder, parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpFrameServer::accept);
}

TcpFrameServer::~TcpFrameServer() {
    if (client_)
        client_->abort();
}

bool TcpFrameServer::listen(quint16 port) {
    return server_.listen(QHostAddress::LocalHost, port);
}

bool TcpFrameServer::isConnected() const {
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

void TcpFrameServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (client_) {
            // The replaced connection is aborted, dropping anything still unsent.
            client_->abort();
            client_->deleteLater();
        }
        client_ = socket;
        ++connections_;
        resetLine();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Ignores reads from a socket that has since been replaced.
            if (socket == client_)
                handleInput(socket->readAll());
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TcpFrameServer::writeOut(const QByteArray& bytes) {
    if (client_)
        client_->write(bytes);
}

void TcpFrameServer::dropConnection() {
    if (!client_)
        return;
    // What was written still goes out, then the connection closes.
    client_->disconnectFromHost();
    // Cleared at once, so isConnected is false while the socket still flushes; the disconnected
    // connection deletes the socket.
    client_ = nullptr;
}

} // namespace sim
