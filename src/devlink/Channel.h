#pragma once

#include "devlink/LinkTimings.h"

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
//
// The records of a settings upload are text: setTextMode(true), then for each record expectText(),
// sendText(), and collectText() until the answer is complete or recordAnswerMs() have passed.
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

    // Text mode of a settings upload, or back to frames: a serial line switches to XON/XOFF flow
    // control and text reception (threshold 1) and back to no flow control and raw bytes; a TCP
    // connection carries either as it is. False when the port refuses.
    virtual bool setTextMode(bool on) = 0;
    // Sends a text in the Greek code page, handed on at once; false on a channel error.
    virtual bool sendText(const QString& text) = 0;
    // Arms the channel for the answer to a text.
    virtual void expectText() = 0;
    // Adds what arrived of the answer to `answer`; true when the answer is complete by the
    // channel's own measure (a serial line: its first reception; a TCP connection never says).
    virtual bool collectText(QString& answer) = 0;
    // How long the answer to one record is waited for.
    virtual int recordAnswerMs(const LinkTimings& timings) const = 0;
};

} // namespace devlink
