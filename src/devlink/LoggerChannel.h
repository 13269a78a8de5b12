#pragma once

#include "codec/Frame.h"
#include "devlink/LoggerAddress.h"

#include <QByteArray>
#include <QString>

namespace devlink {

class DeviceLink;

// The seconds a device server is given to accept a connection.
inline constexpr int DeviceServerSeconds = 15;

// What became of one text record of a settings upload.
enum class RecordAnswer {
    Accepted, // the answer holds "~" or "@"
    Refused,  // an answer without either
    NoAnswer, // nothing in time (or the waits were aborted)
    Lost,     // the channel is gone
};

// The way to one logger: its address and the instance of the device link's channels of the
// address's kind that reaches it (the scan gives every serial system a serial channel of its own;
// everything else uses instance 0). Got from DeviceLink::loggerChannel. A handle: copying it
// copies the way, not the port; the port is opened and closed through it.
class LoggerChannel {
public:
    LoggerChannel() = default;

    const LoggerAddress& address() const { return address_; }
    bool serial() const { return address_.serial; }
    int index() const { return index_; }

    // Opens the serial port at the address's bit rate, or connects to the device server (one
    // attempt per started 3 seconds of `seconds`). An address that is not valid is never tried.
    // False when the channel is not usable; the serial port's reason then in *why when given.
    bool open(int seconds = DeviceServerSeconds, QString* why = nullptr) const;
    // Before exchanges: a device server is connected (again); a serial port, kept open for longer,
    // is taken as it is. False when the device server did not accept the connection.
    bool reach(int seconds = DeviceServerSeconds) const;
    // After exchanges: a device server is let go, so that no connection is held between them; a
    // serial port stays open.
    void release() const;
    // Closes the serial port or disconnects from the device server, errors ignored.
    void close() const;

    // The text records of a settings upload (DeviceLink's text calls, on this channel).
    bool beginTextUpload() const;
    void endTextUpload() const;
    RecordAnswer sendRecord(const QString& record) const;
    bool sendText(const QString& text) const;

private:
    friend class DeviceLink;
    friend class Exchange;
    LoggerChannel(DeviceLink& link, const LoggerAddress& address, int index);

    DeviceLink* link_ = nullptr;
    LoggerAddress address_;
    int index_ = 0;
};

// Exchanges with a logger: the request and response buffers, and the one call that sends the
// request on the logger's channel and takes the reply, through DeviceLink::LoggerTransaction. A
// logger whose address is not valid is never contacted: every exchange gives LinkFailure.
class Exchange {
public:
    explicit Exchange(const LoggerChannel& channel = {})
        : channel_(channel) {}

    // One exchange serves one logger after the other (the scan's).
    void setChannel(const LoggerChannel& channel) { channel_ = channel; }
    const LoggerChannel& channel() const { return channel_; }

    // The request as it stands (byte 0 the command, its parameters in bytes 1..firstClear-1),
    // completed from firstClear on. The reply lands in a response of zeros: what it does not cover
    // reads as 0.
    Result run(int firstClear, Mode mode = BlockMode);
    // The same for a command without parameters.
    Result command(quint8 code);
    // The reply lands in `into` as it is: what the reply does not cover keeps what it held.
    Result run(int firstClear, QByteArray& into, Mode mode = BlockMode);
    Result command(quint8 code, QByteArray& into);

    QByteArray request = QByteArray(RequestSize, '\0');
    QByteArray response = QByteArray(ResponseBufferSize, '\0');

private:
    LoggerChannel channel_;
};

} // namespace devlink
