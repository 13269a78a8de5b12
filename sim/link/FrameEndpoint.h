#pragma once

#include "sim/link/FrameLayer.h"

#include <QObject>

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

    // Bytes received so far.
    qint64 bytesReceived() const { return bytesReceived_; }

Q_SIGNALS:
    // Bytes arrived and were answered.
    void received();

protected:
    // Feeds what arrived through the frame layer and sends its answer.
    void handleInput(const QByteArray& bytes);
    virtual void writeOut(const QByteArray& bytes) = 0;
    virtual void dropConnection() = 0;

private:
    FrameLayer layer_;
    qint64 bytesReceived_ = 0;
};

} // namespace sim
