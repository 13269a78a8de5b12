// LoggerTransaction: one request frame out, one reply back, with time-outs, waits and retries.
#include "base/EventWait.h"
#include "devlink/Channel.h"
#include "devlink/DeviceLink.h"
#include "devlink/LinkLog.h"

namespace devlink {

namespace {

// A time-out counts as a failed attempt; wait says whether the retry wait comes before the next
// one.
Verdict timedOut(Result result, bool wait) {
    return {Verdict::CountFailure, result, wait};
}

QByteArray hex(QByteArrayView bytes) {
    return bytes.toByteArray().toHex(' ');
}

} // namespace

// A reply length of 0 marks a command with no known reply; the unknownCommand_ callback, when set,
// is told of it.
int DeviceLink::ResponseLength(quint8 command) {
    const int n = ReplyLength(command);
    if (n == 0 && unknownCommand_)
        unknownCommand_(command);
    return n;
}

Result DeviceLink::LoggerTransaction(QByteArray& request, QByteArray& response, int firstClear, Mode mode,
                                     quint8 isSerial, int index) {
    // The trace is reset for each transaction, so it holds only this exchange's attempts, writes,
    // time-outs and waits.
    trace_ = {};
    // A short request is padded with zeros so that byte 0 and the whole frame can be read.
    if (request.size() < RequestSize)
        request.resize(RequestSize, '\0');
    const int n = ResponseLength(quint8(request[0]));
    if (n == 0)
        return NotSupported; // nothing is sent for a command the loggers do not know
    Channel* ch = channel(isSerial != 0, index);
    if (!ch)
        return LinkFailure;
    // The frame is completed once: every attempt sends the same bytes.
    CompleteFrame(request, firstClear);
    const QByteArray frame = request.first(RequestSize);

    // Only CountFailure verdicts repeat the attempt; with attempts 3 the frame goes out at most
    // three times, and a wait comes only between attempts, never after the last.
    int failures = 0;
    for (;;) {
        if (aborted_)
            return NoAnswer; // the process is closing: nothing is sent or waited for
        ++trace_.attempts;
        const Verdict verdict = mode == BlockMode ? blockAttempt(*ch, frame, response, n)
                                                  : byteAttempt(*ch, frame, response, n, failures);
        if (aborted_)
            return NoAnswer; // whatever arrived, the exchange was cut short
        if (verdict.kind != Verdict::CountFailure)
            return verdict.result;
        if (++failures >= timings_.attempts)
            return verdict.result;
        if (verdict.wait) {
            const int ms = mode == BlockMode ? timings_.blockRetryWaitMs : timings_.byteRetryWaitMs;
            ++trace_.waits;
            trace_.waitedMs += ms;
            CommWait(ms);
        }
    }
}

// The whole frame goes out in one write. The receive threshold is set to n + 1 bytes, and the
// yield lets input already pending be handled so that dropArrived discards it rather than taking
// it for the reply.
Verdict DeviceLink::blockAttempt(Channel& ch, const QByteArray& frame, QByteArray& response, int n) {
    if (!ch.prepare(n + 1))
        return channelError(ch);
    base::yieldOnce();
    ch.dropArrived();
    if (!send(ch, frame))
        return channelError(ch);
    const int ms =
        quint8(frame[0]) == command::ReadHalfPage ? timings_.replyTimeoutCommand3Ms : timings_.replyTimeoutMs;
    return awaitReply(ch, n, ms, response, BlockMode, timedOut(NoAnswer, true));
}

// Every byte but the last goes out alone and must be acknowledged by one byte, checked by
// EvaluateAcknowledgement; only then is the last byte sent, which the reply follows.
Verdict DeviceLink::byteAttempt(Channel& ch, const QByteArray& frame, QByteArray& response, int n,
                                int failures) {
    if (!ch.prepare(1))
        return channelError(ch);
    for (int p = 0; p < RequestSize - 1; ++p) {
        if (!send(ch, QByteArrayView(frame).sliced(p, 1)))
            return channelError(ch);
        switch (waitForBytes(ch, 1, timings_.ackTimeoutMs)) {
        case Arrival::Lost:
            return channelError(ch);
        case Arrival::TimedOut:
            // No acknowledgement of the very first byte: nothing listens.
            if (p == 0 && failures == 0)
                return {Verdict::Finish, NoAnswer, false};
            return timedOut(LinkFailure, false); // the next attempt starts again at byte 0
        case Arrival::Arrived:
            break;
        }
        const Verdict ack = EvaluateAcknowledgement(take(ch), p);
        if (ack.kind != Verdict::Proceed)
            return ack;
    }
    // The threshold rises from the single acknowledgement byte to the reply's n + 1 bytes before
    // the last byte goes out.
    ch.expect(n + 1);
    base::yieldOnce();
    ch.dropArrived();
    if (!send(ch, QByteArrayView(frame).sliced(RequestSize - 1, 1)))
        return channelError(ch);
    const int ms = quint8(frame[0]) == command::ReadHalfPage ? timings_.byteReplyTimeoutCommand3Ms
                                                             : timings_.byteReplyTimeoutMs;
    return awaitReply(ch, n, ms, response, ByteMode, timedOut(LinkFailure, false));
}

Verdict DeviceLink::awaitReply(Channel& ch, int n, int ms, QByteArray& response, Mode mode,
                               Verdict onTimeout) {
    // A lost channel is a channel error, a time-out gives the caller's verdict, and arrived bytes
    // go to EvaluateReply, which fills response.
    switch (waitForBytes(ch, n + 1, ms)) {
    case Arrival::Lost:
        return channelError(ch);
    case Arrival::TimedOut:
        qCDebug(lcLink).noquote() << ch.label() << "no answer within" << ms << "ms";
        return onTimeout;
    case Arrival::Arrived:
        break;
    }
    return EvaluateReply(take(ch), n, response, mode);
}

bool DeviceLink::send(Channel& ch, QByteArrayView bytes) {
    ++trace_.writes;
    trace_.written.append(bytes);
    qCDebug(lcLink).noquote() << ch.label() << "->" << hex(bytes);
    return ch.send(bytes);
}

QByteArray DeviceLink::take(Channel& ch) {
    const QByteArray bytes = ch.takeAnswer();
    qCDebug(lcLink).noquote() << ch.label() << "<-" << hex(bytes);
    return bytes;
}

DeviceLink::Arrival DeviceLink::waitForBytes(Channel& ch, int count, int ms) {
    trace_.timeouts.append(ms);
    // The wait ends early once the bytes have arrived or the channel is no longer usable; the
    // checks after it decide which.
    waitOn(ms, [&] { return ch.answered(count) || !ch.usable(); });
    if (ch.answered(count))
        return Arrival::Arrived;
    return ch.usable() ? Arrival::TimedOut : Arrival::Lost;
}

// The channel is recovered (a serial channel reopens its port) and the verdict finishes with
// LinkFailure, so a channel error is never retried.
Verdict DeviceLink::channelError(Channel& ch) {
    qCInfo(lcLink).noquote() << ch.label() << "channel error";
    ch.recover();
    return {Verdict::Finish, LinkFailure, false};
}

} // namespace devlink
