/*
 * Assembles request frames from arriving bytes and answers them. receive hands bytes one at a time
 * to takeByte, or passes them all to the responder while it wants raw input. takeByte builds
 * frame_, acknowledges each byte in byte mode and calls answerFrame at the checksum byte.
 * answerFrame verifies the checksum, records good frames and asks the responder for the answer.
 * Injected rules either replace that answer with a status-only reply or alter the encoded one.
 * consume picks rules in the order they were injected and counts them down.
 */
#include "sim/link/FrameLayer.h"

#include "codec/Frame.h"

namespace sim {

namespace {

constexpr quint8 InvalidStatusByte = 0x00;

bool isByteFault(Fault fault) {
    return fault == Fault::RefuseByte || fault == Fault::WrongAck || fault == Fault::SilentAtByte;
}

QByteArray statusOnly(quint8 status, int n) {
    return FrameLayer::EncodeReply(Reply{status, {}, false}, n);
}

} // namespace

FrameLayer::FrameLayer(FrameResponder& responder)
    : responder_(responder) {}

QByteArray FrameLayer::EncodeReply(const Reply& reply, int n) {
    QByteArray out(1, char(reply.status));
    // Both forms are n + 1 bytes. For n = 5 and data "AB": the status, "AB" padded to four bytes,
    // then the XOR of those four.
    if (reply.status == devlink::code::PayloadFollows) {
        const QByteArray data = reply.data.leftJustified(n - 1, '\0', true);
        out += data;
        out += char(devlink::XorChecksum(data));
    } else {
        out += reply.data.leftJustified(n, '\0', true);
    }
    return out;
}

void FrameLayer::reset() {
    frame_.clear();
    raw_.clear();
}

void FrameLayer::injectFault(quint8 command, Fault fault, int times, int position) {
    // A count of 0 adds nothing; Always (-1) is never counted down.
    if (times == 0)
        return;
    rules_.append(Rule{command, fault, position, times});
}

void FrameLayer::clearFaults() {
    rules_.clear();
}

int FrameLayer::faultApplied(quint8 command, Fault fault) const {
    int count = 0;
    for (const Rule& rule : rules_) {
        if (rule.command == command && rule.fault == fault)
            count += rule.applied;
    }
    return count;
}

void FrameLayer::injectLateReply(quint8 command, int delayMs, int times) {
    if (times == 0)
        return;
    rules_.append(Rule{command, Fault::LateReply, 0, times, 0, delayMs});
}

const FrameLayer::Rule* FrameLayer::consume(quint8 command, bool byteFault, int position) {
    for (Rule& rule : rules_) {
        // Used-up rules stay in the list so faultApplied still counts them, and byte faults and
        // whole-frame faults never stand in for each other.
        if (rule.command != command || rule.remaining == 0 || isByteFault(rule.fault) != byteFault)
            continue;
        if (byteFault && rule.position != position)
            continue;
        if (rule.remaining > 0)
            --rule.remaining;
        ++rule.applied;
        return &rule;
    }
    return nullptr;
}

FrameLayer::Output FrameLayer::receive(QByteArrayView bytes) {
    Output out;
    QByteArray pending = bytes.toByteArray();
    while (!pending.isEmpty() && !out.drop) {
        // Raw input is taken only at a frame boundary, so a half-received frame is finished first.
        if (frame_.isEmpty() && responder_.rawInputExpected()) {
            raw_ += pending;
            pending.clear();
            out.bytes += responder_.consumeRaw(raw_);
            if (!responder_.rawInputExpected()) {
                // Bytes the responder left unconsumed go back through frame assembly in this same
                // call.
                pending = raw_; // the rest is request frames again
                raw_.clear();
            }
            continue;
        }
        takeByte(quint8(pending[0]), out);
        pending.remove(0, 1);
    }
    return out;
}

void FrameLayer::takeByte(quint8 byte, Output& out) {
    // With frameGapMs 1000, a byte arriving 1200 ms after the previous one starts a new frame; 0
    // turns the check off.
    if (!frame_.isEmpty() && frameGapMs_ > 0 && lastByte_.isValid() && lastByte_.elapsed() > frameGapMs_)
        frame_.clear(); // a stale beginning of a frame the server gave up
    lastByte_.start();
    if (frame_.isEmpty())
        byteMode_ = responder_.byteModeExpected();
    frame_.append(char(byte));
    const int position = int(frame_.size()) - 1;
    // Every byte before the checksum byte; block mode takes them silently.
    if (position < devlink::RequestSize - 1) {
        if (!byteMode_)
            return;
        // A matching byte fault replaces this byte's acknowledgement, SilentAtByte sends nothing,
        // and every such fault restarts the frame.
        if (const Rule* rule = consume(quint8(frame_[0]), true, position)) {
            if (rule->fault == Fault::RefuseByte)
                out.bytes += char(devlink::code::CommandRefused);
            else if (rule->fault == Fault::WrongAck)
                out.bytes +=
                    char(position == 0 ? devlink::code::ParameterAccepted : devlink::code::CommandAccepted);
            frame_.clear(); // the server starts again from byte 0
            return;
        }
        out.bytes += char(position == 0 ? devlink::code::CommandAccepted : devlink::code::ParameterAccepted);
        return;
    }
    answerFrame(out);
    frame_.clear();
}

void FrameLayer::answerFrame(Output& out) {
    const quint8 command = quint8(frame_[0]);
    const int n = devlink::ReplyLength(command);
    if (devlink::XorChecksum(QByteArrayView(frame_).first(devlink::RequestSize - 1)) !=
        quint8(frame_[devlink::RequestSize - 1])) {
        ++badChecksumFrames_;
        // An unknown command (n 0) gets one byte. Otherwise the reply is status 0x00 and n zero
        // bytes, as long as a real reply.
        out.bytes += n > 0 ? statusOnly(InvalidStatusByte, n) : QByteArray(1, char(InvalidStatusByte));
        return;
    }
    frames_.append(frame_);
    if (n == 0) {
        out.bytes += char(devlink::code::NotSupported);
        return;
    }
    // At most one whole-frame rule applies per frame; with none, the fault value is not looked at.
    const Rule* rule = consume(command, false, 0);
    const Fault fault = rule ? rule->fault : Fault::Silent;
    if (rule) {
        switch (fault) {
        case Fault::Silent:
            return;
        case Fault::Repeat:
            out.bytes += statusOnly(devlink::code::Repeat, n);
            return;
        case Fault::LocalProgramming:
            out.bytes += statusOnly(devlink::code::LocalProgramming, n);
            return;
        case Fault::NotSupported:
            out.bytes += statusOnly(devlink::code::NotSupported, n);
            return;
        case Fault::InvalidStatus:
            out.bytes += statusOnly(InvalidStatusByte, n);
            return;
        default:
            break; // the faults below change the logger's own answer
        }
    }
    const Reply reply = responder_.respond(frame_);
    if (reply.silent)
        return;
    QByteArray bytes = EncodeReply(reply, n);
    if (rule) {
        switch (fault) {
        case Fault::BadChecksum:
            // Byte n is the checksum when the reply carries a payload: for n = 5, status at 0,
            // data at 1..4, XOR at 5.
            bytes[n] = char(quint8(bytes[n]) ^ 0xFF);
            break;
        case Fault::ShortReply:
            bytes.chop(1);
            break;
        case Fault::LongReply:
            bytes += QByteArray(8, char(0x55));
            break;
        case Fault::DropMidReply:
            // Six bytes become three, and drop makes receive stop and the endpoint hang up after
            // sending them.
            bytes.truncate(bytes.size() / 2);
            out.drop = true;
            break;
        case Fault::LateReply:
            // The bytes are still returned now; FrameEndpoint holds them for the delay.
            out.delayMs = rule->delayMs;
            break;
        default:
            break;
        }
    }
    out.bytes += bytes;
}

} // namespace sim
