// LoggerTransaction: one request frame out, one reply back, with time-outs, waits and retries.
#include "app/AppInfo.h"
#include "link/DeviceLink.h"
#include "ui/EventWait.h"
#include "ui/WindowSystem.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace devlink {

namespace {

// The command byte is frame[0]; both modes compare it with this to choose the longer reply
// time-out.
constexpr quint8 HalfPageCommand = 3; // the memory download, with its longer reply time-outs

// A time-out is counted against timings_.attempts. wait says whether the retry wait runs before
// the next attempt: BlockMode passes true, ByteMode false.
Verdict timedOut(Result result, bool wait) {
    return {Verdict::CountFailure, result, wait};
}

} // namespace

// ReplyLength gives the reply size of a command, or 0 for a command it does not know. The operator
// is told at once, on every call with such a command.
int DeviceLink::ResponseLength(quint8 command) {
    const int n = ReplyLength(command);
    if (n == 0)
        windows_.message(ui::Icon::Error, ui::Buttons::Ok, app::Title,
                         QStringLiteral("System command not supported. Please call service !"));
    return n;
}

// Pads the request to RequestSize with zeros, completes it once and then repeats whole attempts in
// the chosen mode. Only a CountFailure verdict leads to another attempt; every other verdict ends
// the transaction with its result.
Result DeviceLink::LoggerTransaction(QByteArray& request, QByteArray& response, int firstClear, Mode mode,
                                     quint8 isSerial, int channel) {
    // The trace covers this call only: attempts, waits, writes, written bytes and time-outs start
    // from zero.
    trace_ = {};
    if (request.size() < RequestSize)
        request.resize(RequestSize, '\0');
    const int n = ResponseLength(quint8(request[0]));
    if (n == 0)
        return NotSupported; // nothing is sent for a command the loggers do not know
    // The frame is completed once: every attempt sends the same bytes.
    CompleteFrame(request, firstClear);
    const QByteArray frame = request.first(RequestSize);
    const bool serialChannel = isSerial != 0;

    int failures = 0;
    for (;;) {
        ++trace_.attempts;
        const Verdict verdict = mode == BlockMode
                                    ? blockAttempt(frame, response, n, serialChannel, channel)
                                    : byteAttempt(frame, response, n, serialChannel, channel, failures);
        if (verdict.kind != Verdict::CountFailure)
            return verdict.result;
        // With attempts = 3, failures 1 and 2 go on and the third returns the last attempt's
        // result, so at most two retry waits run.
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

// The whole frame goes out in one write and the reply is awaited whole: the serial receive
// threshold is n + 1, as many bytes as awaitReply waits for. A time-out gives NoAnswer, is counted
// and is followed by the BlockMode wait.
Verdict DeviceLink::blockAttempt(const QByteArray& frame, QByteArray& response, int n, bool isSerial,
                                 int channel) {
    if (!prepareChannel(isSerial, channel, n + 1) || !writeBytes(isSerial, channel, frame))
        return channelError(isSerial, channel);
    const int ms =
        quint8(frame[0]) == HalfPageCommand ? timings_.replyTimeoutCommand3Ms : timings_.replyTimeoutMs;
    return awaitReply(isSerial, channel, n, ms, response, BlockMode, timedOut(NoAnswer, true));
}

// Sends every byte but the last on its own, each awaiting a one-byte acknowledgement that
// EvaluateAcknowledgement judges by position. Only then is the threshold raised to n + 1 and the
// last byte sent, which the whole reply answers. counter is the number of failed attempts so far.
Verdict DeviceLink::byteAttempt(const QByteArray& frame, QByteArray& response, int n, bool isSerial,
                                int channel, int counter) {
    if (!prepareChannel(isSerial, channel, 1))
        return channelError(isSerial, channel);
    for (int p = 0; p < RequestSize - 1; ++p) {
        if (!writeBytes(isSerial, channel, QByteArrayView(frame).sliced(p, 1)))
            return channelError(isSerial, channel);
        switch (waitForBytes(isSerial, channel, 1, timings_.ackTimeoutMs)) {
        case Arrival::Lost:
            return channelError(isSerial, channel);
        case Arrival::TimedOut:
            // No acknowledgement of the very first byte: nothing listens.
            if (p == 0 && counter == 0)
                return {Verdict::Finish, NoAnswer, false};
            return timedOut(LinkFailure, false); // the next attempt starts again at byte 0
        case Arrival::Arrived:
            break;
        }
        // Cleared before the bytes are taken, so the next wait sees only what arrives after this
        // byte.
        if (isSerial)
            SerialDataReady = false;
        const Verdict ack = EvaluateAcknowledgement(takeBytes(isSerial, channel), p);
        if (ack.kind != Verdict::Proceed)
            return ack;
    }
    if (isSerial)
        SetReceiveThreshold(channel, n + 1);
    ui::yieldOnce();
    // Cleared again after the yield: whatever arrived during it is no reply to the last byte.
    if (isSerial)
        SerialDataReady = false;
    if (!writeBytes(isSerial, channel, QByteArrayView(frame).sliced(RequestSize - 1, 1)))
        return channelError(isSerial, channel);
    const int ms = quint8(frame[0]) == HalfPageCommand ? timings_.byteReplyTimeoutCommand3Ms
                                                       : timings_.byteReplyTimeoutMs;
    return awaitReply(isSerial, channel, n, ms, response, ByteMode, timedOut(LinkFailure, false));
}

Verdict DeviceLink::awaitReply(bool isSerial, int channel, int n, int ms, QByteArray& response, Mode mode,
                               Verdict onTimeout) {
    // On the network this waits for n + 1 bytes; on serial it waits for the ready flag, raised at
    // the threshold set before.
    switch (waitForBytes(isSerial, channel, n + 1, ms)) {
    case Arrival::Lost:
        return channelError(isSerial, channel);
    case Arrival::TimedOut:
        return onTimeout;
    case Arrival::Arrived:
        break;
    }
    return EvaluateReply(takeBytes(isSerial, channel), n, response, mode);
}

// Empties what is pending, so a late answer to an earlier request is not taken for this reply.
// false means the channel is closed or disconnected.
bool DeviceLink::prepareChannel(bool isSerial, int channel, int threshold) {
    if (isSerial) {
        if (!IsSerialChannelOpen(channel))
            return false;
        SetReceiveThreshold(channel, threshold);
        DiscardSerialInput(channel);
        ui::yieldOnce();
        SerialDataReady = false;
        return true;
    }
    QTcpSocket* socket = VCethernet(channel);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    socket->readAll();
    ui::yieldOnce();
    // What arrived during the yield is no reply to this request either.
    socket->readAll();
    return true;
}

bool DeviceLink::writeBytes(bool isSerial, int channel, QByteArrayView bytes) {
    ++trace_.writes;
    trace_.written.append(bytes);
    const QByteArray data = bytes.toByteArray();
    if (isSerial) {
        QSerialPort* port = VCcomm(channel);
        return port && port->isOpen() && port->write(data) == data.size();
    }
    QTcpSocket* socket = VCethernet(channel);
    return socket && socket->state() == QAbstractSocket::ConnectedState && socket->write(data) == data.size();
}

// Waits until the data is there, the channel is lost or CommSupportTimer runs out. Arrival is
// checked first, so bytes that came with a dropped connection still count as Arrived.
DeviceLink::Arrival DeviceLink::waitForBytes(bool isSerial, int channel, int count, int ms) {
    QTcpSocket* socket = isSerial ? nullptr : VCethernet(channel);
    const auto arrived = [&] {
        return isSerial ? SerialDataReady : socket && socket->bytesAvailable() >= count;
    };
    const auto lost = [&] {
        if (isSerial)
            return !IsSerialChannelOpen(channel);
        return !socket || socket->state() != QAbstractSocket::ConnectedState;
    };
    trace_.timeouts.append(ms);
    CommSupportTimer.start(ms);
    ui::waitUntil([&] { return arrived() || lost() || !CommSupportTimer.isActive(); });
    CommSupportTimer.stop();
    if (arrived())
        return Arrival::Arrived;
    return lost() ? Arrival::Lost : Arrival::TimedOut;
}

// Serial returns SerialRxBuffer as it stands. The network reads all the socket holds, which may be
// more than was awaited.
QByteArray DeviceLink::takeBytes(bool isSerial, int channel) {
    if (isSerial)
        return SerialRxBuffer;
    QTcpSocket* socket = VCethernet(channel);
    return socket ? socket->readAll() : QByteArray();
}

// The serial channel is reopened and the device server disconnected. Finish means no further
// attempt.
Verdict DeviceLink::channelError(bool isSerial, int channel) {
    if (isSerial)
        ReopenSerialChannel(channel);
    else
        DisconnectDeviceServer(channel);
    return {Verdict::Finish, LinkFailure, false};
}

} // namespace devlink
