#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

namespace devlink {

// One way to a logger: a serial port of this computer, or a TCP connection to a device server.
// Each channel keeps its own receive state, so an answer is only ever taken from the port it
// arrived on: a late reply of one logger can never pass for another logger's.
//
// A transaction works a channel in this order: prepare() drops what is left over from an earlier
// exchange; dropArrived() after the transaction's yield drops what came meanwhile; send(); then it
// waits until answered(count), and takeAnswer() hands over what arrived.
class Channel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // How the log names the channel: "COM3", "10.0.0.5:4001".
    virtual QString label() const = 0;
    // Open (serial) or connected (TCP).
    virtual bool usable() const = 0;
    // Drops every byte waiting and arms the channel for an answer of `count` bytes. False when the
    // channel is not usable.
    virtual bool prepare(int count) = 0;
    // Arms the channel for an answer of `count` bytes without dropping what waits in the port.
    virtual void expect(int count) = 0;
    // Drops what arrived since prepare(): it came before the request went out.
    virtual void dropArrived() = 0;
    virtual bool send(QByteArrayView bytes) = 0;
    // The answer of `count` bytes is there (serial: the receive handler took it).
    virtual bool answered(int count) const = 0;
    // What arrived; the receive state is cleared for the next answer.
    virtual QByteArray takeAnswer() = 0;
    // After a channel error: a serial port is opened again, a TCP connection closed.
    virtual void recover() = 0;
};

} // namespace devlink
