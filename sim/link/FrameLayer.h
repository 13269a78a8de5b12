#pragma once

#include "sim/link/FrameResponder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>

namespace sim {

// Faults the frame layer injects instead of (or into) the logger's answer.
enum class Fault {
    // Answer of a whole request (BlockMode, and the final reply of ByteMode).
    Silent,           // no answer at all
    Repeat,           // status 0xFB
    LocalProgramming, // status 0xFA
    NotSupported,     // status 0xF9
    InvalidStatus,    // status 0x00, a status the loggers never send
    BadChecksum,      // the logger's answer with a wrong payload checksum
    ShortReply,       // the logger's answer cut one byte short
    LongReply,        // the logger's answer followed by eight more bytes
    DropMidReply,     // the first half of the logger's answer, then the connection is dropped
    LateReply,        // the logger's answer, sent only after the delay given (injectLateReply)
    // ByteMode, at one request byte position 0..13:
    RefuseByte,   // 0xFE instead of the acknowledgement
    WrongAck,     // the other acknowledgement: 0xFD to the command byte, 0xFF to a parameter byte
    SilentAtByte, // no acknowledgement
};

// A fault's count for "every time".
inline constexpr int Always = -1;

// The stand-in logger's frame layer, independent of the transport: it takes the bytes that
// arrive, assembles request frames, asks its FrameResponder for the answers, frames them (status,
// payload padded or cut to N - 1 bytes, payload checksum) and answers in block mode or
// byte-acknowledged mode, as the responder expects. While the responder expects raw input it
// hands every byte to it instead.
//
// A request whose checksum is wrong is answered with the invalid status 0x00, padded to the
// command's full reply length, so the server sees a complete, invalid reply and retries. The
// responder never sees it. A command the loggers do not know (no reply length) is answered with
// the single byte 0xF9 without asking the responder.
//
// A partly received frame is discarded when the next byte comes more than frameGapMs later, and
// in byte mode after every refused, wrong or missing acknowledgement (the server then starts the
// request again from byte 0).
class FrameLayer {
public:
    explicit FrameLayer(FrameResponder& responder);

    // What to send back for the bytes received, and whether to drop the connection after it.
    struct Output {
        QByteArray bytes;
        bool drop = false;
        int delayMs = 0; // send the bytes only this much later
    };
    Output receive(QByteArrayView bytes);

    // A new connection: forget a partly received frame and raw input.
    void reset();

    // Injects a fault for requests with this command code, the next `times` times it applies (or
    // Always). `position` is the request byte of a ByteMode fault. Faults of one command apply
    // in the order injected, each until its count is used up.
    void injectFault(quint8 command, Fault fault, int times = 1, int position = 0);
    // The logger answers requests with this command code only delayMs after they arrived.
    void injectLateReply(quint8 command, int delayMs, int times = 1);
    void clearFaults();
    // How often a fault was applied for a command.
    int faultApplied(quint8 command, Fault fault) const;

    // Every complete request frame received with a correct checksum, in order.
    const QList<QByteArray>& frames() const { return frames_; }
    // Request frames whose checksum was wrong.
    int badChecksumFrames() const { return badChecksumFrames_; }

    void setFrameGapMs(int ms) { frameGapMs_ = ms; }

    // The reply on the wire for a command of reply length n >= 1: the status byte, then for 0xFC
    // the data padded or cut to n - 1 bytes and their XOR, otherwise the data padded or cut to
    // n bytes.
    static QByteArray EncodeReply(const Reply& reply, int n);

private:
    struct Rule {
        quint8 command;
        Fault fault;
        int position;
        int remaining; // Always or a count
        int applied = 0;
        int delayMs = 0; // LateReply
    };

    void takeByte(quint8 byte, Output& out);
    void answerFrame(Output& out);
    // The first rule for the command that matches; its count is used up by one.
    const Rule* consume(quint8 command, bool byteFault, int position);

    FrameResponder& responder_;
    QByteArray frame_;
    QByteArray raw_;
    bool byteMode_ = false; // the frame being received is byte-acknowledged
    QElapsedTimer lastByte_;
    int frameGapMs_ = 1000;
    QList<Rule> rules_;
    QList<QByteArray> frames_;
    int badChecksumFrames_ = 0;
};

} // namespace sim
