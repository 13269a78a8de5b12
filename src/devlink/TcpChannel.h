#pragma once

#include "devlink/Channel.h"

#include <QTcpSocket>

class QTimer;

namespace devlink {

// A logger behind a serial-to-Ethernet device server, over one TCP connection at a time. Arrival
// notifications are not used: a waiting transaction asks how many bytes are available.
class TcpChannel final : public Channel {
    Q_OBJECT

public:
    TcpChannel();

    QString label() const override;
    bool usable() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool prepare(int count) override;
    void expect(int) override {}
    void dropArrived() override { socket_.readAll(); }
    bool send(QByteArrayView bytes) override;
    bool answered(int count) const override { return socket_.bytesAvailable() >= count; }
    QByteArray takeAnswer() override { return socket_.readAll(); }
    void recover() override { disconnectFromServer(); }

    // One connection attempt to host:port within the window of `windowTimer` (started here with
    // windowMs; its tick only stops it): true when connected before the window closed or the
    // socket reported an error. A failed attempt leaves the socket closed.
    bool connectAttempt(const QString& host, int port, QTimer& windowTimer, int windowMs);
    // Connected to exactly this host text and port.
    bool connectedTo(const QString& host, int port) const;
    // Closes the socket, errors ignored.
    void disconnectFromServer();

    const QString& remoteHost() const { return remoteHost_; }
    int remotePort() const { return remotePort_; }
    QAbstractSocket::SocketState state() const { return socket_.state(); }
    qint64 bytesAvailable() const { return socket_.bytesAvailable(); }

    bool setTextMode(bool) override { return true; }
    bool sendText(const QString& text) override;
    void expectText() override {}
    bool collectText(QString& answer) override {
        answer += readText();
        return false;
    }
    int recordAnswerMs(const LinkTimings& timings) const override { return timings.recordAckNetworkMs; }
    // Reads everything waiting, as text.
    QString readText();

private:
    QTcpSocket socket_;
    QString remoteHost_;
    int remotePort_ = 0;
    bool errorSeen_ = false; // the socket reported an error since the attempt began
};

} // namespace devlink
