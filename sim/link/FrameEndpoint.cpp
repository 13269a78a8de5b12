#include "sim/link/FrameEndpoint.h"

#include <QTimer>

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
    if (out.delayMs > 0) {
        // A logger that answers late: the answer goes out on whatever the line is by then.
        QTimer::singleShot(out.delayMs, this, [this, late = out.bytes] { sendUnsolicited(late); });
    } else if (!out.bytes.isEmpty()) {
        writeOut(out.bytes);
    }
    if (out.drop)
        drop();
    Q_EMIT received();
}

} // namespace sim
