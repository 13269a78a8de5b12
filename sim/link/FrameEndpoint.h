#pragma once

#include "sim/link/FrameLayer.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace sim {

// A stand-in logger reachable over a real transport: what arrives goes through a FrameLayer,
// whose answers go back on the same transport.
class FrameEndpoint : public QObject {
    Q_OBJECT

public:
    explicit FrameEndpoint(FrameResponder& responder, QObject* parent = nullptr);

    FrameLayer& layer() { return layer_; }
    const FrameLayer& layer() const { return layer_; }

    // True while a server is connected (TCP) or the endpoint is open (pseudo-terminal).
    virtual bool isConnected() const = 0;
    // Sends bytes nobody asked for (a logger talking between transactions).
    void sendUnsolicited(const QByteArray& bytes);
    // Drops the connection now.
    void drop();

    // Bytes received and sent so far, and the answers sent.
    qint64 bytesReceived() const { return bytesReceived_; }
    qint64 bytesSent() const { return bytesSent_; }
    qint64 answersSent() const { return answersSent_; }

    // The time a real line takes: every answer goes out only after the bytes that asked for it and
    // the answer itself have crossed a serial line of `baud` bits per second (ten bits a byte), plus
    // a device server's round trip. Answers keep their order. baud 0: no delay from the line.
    void setWireTime(int baud, int roundTripMs);

Q_SIGNALS:
    // Bytes arrived and were answered.
    void received();

protected:
    // A new line (a server connected, the terminal opened, the connection dropped): the frame layer
    // starts afresh and answers still on their way to the old line are gone with it.
    void resetLine();
    // Feeds what arrived through the frame layer and sends its answer.
    void handleInput(const QByteArray& bytes);
    virtual void writeOut(const QByteArray& bytes) = 0;
    virtual void dropConnection() = 0;

private:
    // Sends the answers whose time on the line is over.
    void sendDue();

    FrameLayer layer_;
    qint64 bytesReceived_ = 0;
    qint64 bytesSent_ = 0;
    qint64 answersSent_ = 0;
    int baud_ = 0;
    int roundTripMs_ = 0;
    struct Pending {
        qint64 dueMs; // on clock_
        QByteArray bytes;
        bool drop = false;
    };
    QList<Pending> pending_;
    QElapsedTimer clock_;
    QTimer due_;
};

} // namespace sim
