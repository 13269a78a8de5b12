#pragma once

#include "codec/Frame.h"
#include "devlink/LinkTimings.h"
#include "devlink/LoggerChannel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace devlink {

class Channel;
class SerialChannel;
class TcpChannel;

// The device path of COM n (1..16).
using PortPathResolver = std::function<QString(int comPort)>;
// Told when a transaction was asked for a command the loggers do not know.
using UnknownCommandHandler = std::function<void(quint8 command)>;

// What the last transaction did, for tests to assert on instead of wall time.
struct TransactionTrace {
    int attempts = 0;    // attempts started
    int waits = 0;       // waits before a next attempt
    int waitedMs = 0;    // their intervals, summed
    int writes = 0;      // write calls on the channel
    QByteArray written;  // every byte written, in order
    QList<int> timeouts; // the interval of every reply and acknowledgement wait, in order
};

// The device link: the serial channels VCcomm and the TCP channels VCethernet, the timers
// CommSupportTimer and TCPconnsupport, and LoggerTransaction, the one operation through which
// everything talks to a logger. Every channel has its own receive state (Channel.h). Callers reach
// a logger through the handle loggerChannel gives and talk to it through an Exchange
// (LoggerChannel.h).
//
// Single thread. Every wait runs the event loop (window events, timer ticks and channel events
// are handled meanwhile); only one transaction or wait may be in progress at a time, which the
// callers ensure by keeping the commands that could start another one disabled.
class DeviceLink : public QObject {
    Q_OBJECT

public:
    // Serial channel 0 and TCP channel 0 exist from the start.
    explicit DeviceLink(PortPathResolver portPath, LinkTimings timings = {}, QObject* parent = nullptr);
    ~DeviceLink() override;

    const LinkTimings& timings() const { return timings_; }
    void setTimings(const LinkTimings& timings) { timings_ = timings; }
    void setUnknownCommandHandler(UnknownCommandHandler handler) { unknownCommand_ = std::move(handler); }
    // The device paths of the COM ports, for another link on the same ports.
    const PortPathResolver& portPaths() const { return portPath_; }

    // The handle of the channel that reaches `address`: instance `index` of the address's kind,
    // created when there is none yet.
    LoggerChannel loggerChannel(const LoggerAddress& address, int index = 0);

    // --- Frame and transaction ---

    // One exchange with a logger: completes the request (bytes firstClear..13 zeroed, byte 14
    // the checksum; request grows to 15 bytes when shorter), sends it on serial channel `channel`
    // (isSerial non-zero) or TCP channel `channel`, waits for the reply on that channel only,
    // validates it and retries up to the attempt limit. On Success response bytes 0..N-1 hold the
    // payload, its checksum at N-1 (response grows to N bytes when shorter); on any other result
    // its contents are undefined. A command code the loggers do not know is reported to the
    // unknown-command handler and gives NotSupported without anything being sent.
    Result LoggerTransaction(QByteArray& request, QByteArray& response, int firstClear, Mode mode,
                             quint8 isSerial, int channel);

    // N for a command; for an unknown code the unknown-command handler is told and 0 returned.
    int ResponseLength(quint8 command);

    const TransactionTrace& lastTransaction() const { return trace_; }

    // --- Serial channels (VCcomm) ---

    // Creates instance `index` (>= 1) of the serial channel array; false when it exists already.
    bool CreateSerialChannel(int index);
    // Closes (errors ignored) and removes instance `index` (>= 1; instance 0 always exists).
    void RemoveSerialChannel(int index);
    // The channel of instance `index`, or nullptr.
    SerialChannel* VCcomm(int index) const;
    // Opens instance `index` on COM comPort (its device path through the port mapping) at speed,N,8,1.
    // Errors are reported: false, and the reason in *error when given.
    bool OpenSerialChannel(int index, int comPort, int speed, QString* error = nullptr);
    // Closes and reopens the port with its last settings, errors ignored; true when it is open.
    bool ReopenSerialChannel(int index);
    // Closes the port, errors ignored.
    void CloseSerialChannel(int index);
    bool IsSerialChannelOpen(int index) const;

    // --- TCP channels (VCethernet) ---

    bool CreateTcpChannel(int index);
    void RemoveTcpChannel(int index);
    TcpChannel* VCethernet(int index) const;

    // ConnectDeviceServer's answer when the channel is connected.
    static constexpr int DeviceServerConnected = 7;
    // Connects TCP channel `index` to a device server: 7 when connected, 0 when not. Returns 7 at
    // once when already connected to exactly this host text and port; otherwise one attempt of
    // connectAttemptMs per started 3 seconds of `seconds` (15 give five attempts). A port outside
    // 1..65535 is never tried.
    int ConnectDeviceServer(int index, const QString& host, int port, int seconds);
    // Closes the socket, errors ignored; returns 0.
    int DisconnectDeviceServer(int index);
    // Connection attempts the last ConnectDeviceServer made.
    int lastConnectAttempts() const { return connectAttempts_; }

    // --- The text records of a settings upload ---

    // Switches channel `index` of the kind to the text of a settings upload: a serial line to
    // XON/XOFF flow control and text reception (each reception takes all the input waiting, from
    // one character on). Then, on either kind, waits uploadSettleMs, drops the waiting input and
    // sends "*" as it is, awaiting nothing. False when the channel is not usable or the waits were
    // aborted.
    bool BeginTextUpload(quint8 isSerial, int index);
    // Back to frames: a serial line to no flow control and raw bytes. Errors ignored.
    void EndTextUpload(quint8 isSerial, int index);
    // Sends one record text as it is and waits for the logger's answer. A serial line: the first
    // reception after sending, within recordAckSerialMs. A device server: everything that arrives
    // until it holds "~" or "@", or recordAckNetworkMs have passed. Either character anywhere in
    // the answer accepts the record.
    RecordAnswer SendUploadRecord(quint8 isSerial, int index, const QString& record);
    // Sends a text as it is, awaiting nothing; false when it could not be sent.
    bool SendText(quint8 isSerial, int index, const QString& text);

    // --- Waits ---

    // Starts CommSupportTimer with ms and lets the event loop run until it has expired.
    void CommWait(int ms);
    // The process is closing: the wait in progress ends at once (the exchange counts as not
    // answered), and from now on no transaction, wait or connection attempt waits for anything.
    void abortWaits();
    bool waitsAborted() const { return aborted_; }
    // One-shot timers whose tick only stops them: a running timer means the time is not over.
    const QTimer& commSupportTimer() const { return CommSupportTimer_; }
    const QTimer& tcpConnSupportTimer() const { return TCPconnsupport_; }

private:
    Channel* channel(bool isSerial, int index) const;

    // One attempt; failures is the number of failed attempts so far.
    Verdict blockAttempt(Channel& channel, const QByteArray& frame, QByteArray& response, int n);
    Verdict byteAttempt(Channel& channel, const QByteArray& frame, QByteArray& response, int n, int failures);
    bool send(Channel& channel, QByteArrayView bytes);
    // Runs the event loop until `count` bytes have arrived, the channel is lost or `ms` have passed
    // on CommSupportTimer.
    enum class Arrival { Arrived, TimedOut, Lost };
    Arrival waitForBytes(Channel& channel, int count, int ms);
    // Waits for the reply of n + 1 bytes and evaluates it; onTimeout when it does not come.
    Verdict awaitReply(Channel& channel, int n, int ms, QByteArray& response, Mode mode, Verdict onTimeout);
    QByteArray take(Channel& channel);
    // Runs the event loop until done() holds or ms have passed on CommSupportTimer (at once when
    // the waits were aborted).
    void waitOn(int ms, const std::function<bool()>& done);
    // Reopens the serial port or closes the socket; the transaction ends with LinkFailure.
    Verdict channelError(Channel& channel);

    PortPathResolver portPath_;
    LinkTimings timings_;
    UnknownCommandHandler unknownCommand_;
    std::map<int, std::unique_ptr<SerialChannel>> serial_;
    std::map<int, std::unique_ptr<TcpChannel>> tcp_;
    QTimer CommSupportTimer_;
    QTimer TCPconnsupport_;
    TransactionTrace trace_;
    int connectAttempts_ = 0;
    bool aborted_ = false;
};

} // namespace devlink
