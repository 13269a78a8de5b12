#pragma once

#include "sim/link/FrameEndpoint.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

// A stand-in logger behind a device server: a TCP listener on 127.0.0.1. It serves one
// connection at a time; a new connection replaces the old one.
class TcpFrameServer final : public FrameEndpoint {
    Q_OBJECT

public:
    explicit TcpFrameServer(FrameResponder& responder, QObject* parent = nullptr);
    ~TcpFrameServer() override;

    // Starts listening on 127.0.0.1 at `port` (0: any free port). False when it cannot.
    bool listen(quint16 port = 0);
    // The port listened on.
    quint16 port() const { return server_.serverPort(); }
    // Connections accepted so far.
    int connections() const { return connections_; }

    bool isConnected() const override;

protected:
    void writeOut(const QByteArray& bytes) override;
    void dropConnection() override;

private:
    void accept();

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    int connections_ = 0;
};

} // namespace sim
