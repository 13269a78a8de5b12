/*
 * Sits between a transport subclass and a FrameLayer. The subclass passes arriving bytes to
 * handleInput, which feeds the layer and sends the layer's answer in one of three ways: at once,
 * after a late-reply delay, or through pending_, a queue that holds each answer until its
 * simulated line time is over. sendDue empties that queue in order and re-arms the single-shot
 * timer due_ for the next entry. drop and resetLine clear both the layer and the queue.
 */
#include "sim/link/FrameEndpoint.h"

#include <QTimer>

namespace sim {

FrameEndpoint::FrameEndpoint(FrameResponder& responder, QObject* parent)
    : QObject(parent)
    , layer_(responder) {
    clock_.start();
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &FrameEndpoint::sendDue);
}

void FrameEndpoint::setWireTime(int baud, int roundTripMs) {
    baud_ = std::max(0, baud);
    roundTripMs_ = std::max(0, roundTripMs);
}

void FrameEndpoint::sendUnsolicited(const QByteArray& bytes) {
    if (isConnected())
        writeOut(bytes);
}

void FrameEndpoint::drop() {
    dropConnection();
    resetLine();
}

void FrameEndpoint::resetLine() {
    layer_.reset();
    pending_.clear();
    due_.stop();
}

void FrameEndpoint::handleInput(const QByteArray& bytes) {
    bytesReceived_ += bytes.size();
    const FrameLayer::Output out = layer_.receive(bytes);
    if (out.delayMs > 0) {
        // A logger that answers late: the answer goes out on whatever the line is by then.
        QTimer::singleShot(out.delayMs, this, [this, late = out.bytes, drop = out.drop] {
            sendUnsolicited(late);
            if (drop)
                this->drop();
        });
    } else if (!out.bytes.isEmpty() || out.drop) {
        bytesSent_ += out.bytes.size();
        ++answersSent_;
        qint64 wireMs = roundTripMs_;
        if (baud_ > 0)
            wireMs += (qint64(bytes.size()) + out.bytes.size()) * 10 * 1000 / baud_;
        // Queued even with no delay while earlier answers wait, so answers keep their order.
        if (wireMs > 0 || !pending_.isEmpty()) {
            pending_.append({clock_.elapsed() + wireMs, out.bytes, out.drop});
            if (!due_.isActive())
                sendDue();
        } else {
            writeOut(out.bytes);
            if (out.drop)
                drop();
        }
    }
    Q_EMIT received();
}

void FrameEndpoint::sendDue() {
    // Strictly first in, first out: an entry due earlier waits behind the front, and a drop clears
    // the queue, which ends the loop.
    while (!pending_.isEmpty() && pending_.front().dueMs <= clock_.elapsed()) {
        const Pending p = pending_.takeFirst();
        if (isConnected() && !p.bytes.isEmpty())
            writeOut(p.bytes);
        if (p.drop)
            drop();
    }
    if (!pending_.isEmpty())
        due_.start(int(std::max<qint64>(0, pending_.front().dueMs - clock_.elapsed())));
}

} // namespace sim
