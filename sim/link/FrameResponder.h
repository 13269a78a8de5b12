#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace sim {

// The answer of a stand-in logger to one request frame.
struct Reply {
    // Status byte: 0xFC payload follows, 0xFB repeat, 0xFA programmed from its keypad,
    // 0xF9 command not supported; anything else is an invalid reply.
    quint8 status = 0xFC;
    // The data part of the payload (N - 1 bytes for a command whose reply length is N). The frame
    // layer pads or cuts it to N - 1 bytes and appends the payload checksum; for a status other
    // than 0xFC it pads the reply to its full length too, since a reply is complete at N + 1 bytes.
    QByteArray data;
    // No answer at all.
    bool silent = false;
};

// The logger behind a frame endpoint: the frame layer turns bytes into request frames and hands
// each complete one (15 bytes, checksum verified) to it.
class FrameResponder {
public:
    virtual ~FrameResponder() = default;

    // Answer one request frame.
    virtual Reply respond(const QByteArray& frame) = 0;

    // True while the logger expects its next request byte by byte, each byte acknowledged
    // (0xFF after the command byte, 0xFD after each parameter byte), the reply after the checksum.
    virtual bool byteModeExpected() const { return false; }

    // True while the logger takes raw text instead of frames (the HEX record stream of a settings
    // upload). The frame layer then hands it every byte that arrives, in order.
    virtual bool rawInputExpected() const { return false; }

    // Consumes what it can of the raw input (removing it from the front of pending) and returns
    // the bytes to send back (empty for none). Called only while rawInputExpected() holds.
    virtual QByteArray consumeRaw(QByteArray& pending) {
        pending.clear();
        return {};
    }
};

} // namespace sim
