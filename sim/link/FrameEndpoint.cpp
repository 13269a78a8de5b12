#include "sim/link/FrameEndpoint.h"

namespace sim {

FrameEndpoint::FrameEndpoint(FrameResponder& responder, QObject* parent)
    : QObject(parent)
    , layer_(responder) {}

void FrameEndpoint::sendUnsolicited(const QByteArray& bytes) {
    if (isConnected())
        writeOut(bytes);
}

void FrameEndpoint::drop() {
    dropConnection();
    layer_.reset();
}

void FrameEndpoint::handleInput(const QByteArray& bytes) {
    bytesReceived_ += bytes.size();
    const FrameLayer::Output out = layer_.receive(bytes);
    if (!out.bytes.isEmpty())
        writeOut(out.bytes);
    if (out.drop)
        drop();
    Q_EMIT received();
}

} // namespace sim
