#pragma once

#include "link/Frame.h"
#include "link/LinkTimings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QSerialPort;
class QTcpSocket;

namespace app {
class SettingsStore;
}
namespace ui {
class WindowSystem;
}

namespace devlink {

// The device path of COM n (1..16).
using PortPathResolver = std::function<QString(int comPort)>;

// COM n through the [Ports] section of the settings (key COMn, default /dev/ttyS<n-1>). The
// settings are read at every open, so a changed mapping takes effect at the next open.
PortPathResolver PortsFromSettings(const app::SettingsStore& store);

// What the last transaction did, for tests to assert on instead of wall time.
struct TransactionTrace {
    int attempts = 0;    // attempts started
    int waits = 0;       // waits before a next attempt
    int waitedMs = 0;    // their intervals, summed
    int writes = 0;      // write calls on the channel
    QByteArray written;  // every byte written, in order
    QList<int> timeouts; // the interval of every reply and acknowledgement wait, in order
};

// The device link: the serial channels VCcomm and the TCP channels VCethernet, the shared serial
// receive flag and buffer, the timers CommSupportTimer and TCPconnsupport, and LoggerTransaction,
// the one operation through which everything talks to a logger.
//
// Single thread. Every wait runs the event loop (window events, timer ticks and channel events
// are handled meanwhile); only one transaction or wait may be in progress at a time, which the
// callers ensure by keeping the commands that could start another one disabled.
class DeviceLink : public QObject {
    Q_OBJECT

public:
    // Serial channel 0 and TCP channel 0 exist from the start.
    DeviceLink(ui::WindowSystem& windows, PortPathResolver portPath, LinkTimings timings = {},
               QObject* parent = nullptr);
    ~DeviceLink() override;

    const LinkTimings& timings() const { return timings_; }
    void setTimings(const LinkTimings& timings) { timings_ = timings; }

    // --- Frame and transaction ---

    // One exchange with a logger: completes the request (bytes firstClear..13 zeroed, byte 14
    // the checksum; request grows to 15 bytes when shorter), sends it on serial channel `channel`
    // (isSerial non-zero) or TCP channel `channel`, waits for the reply, validates it and retries
    // up to the attempt limit. On Success response bytes 0..N-1 hold the payload, its checksum at
    // N-1 (response grows to N bytes when shorter); on any other result its contents are
    // undefined. A command code the loggers do not know shows ResponseLength's message and gives
    // NotSupported without sending anything.
    Result LoggerTransaction(QByteArray& request, QByteArray& response, int firstClear, Mode mode,
                             quint8 isSerial, int channel);

    // N for a command; for an unknown code shows "System command not supported. Please call
    // service !" (error icon, the application title) and returns 0.
    int ResponseLength(quint8 command);

    const TransactionTrace& lastTransaction() const { return trace_; }

    // --- Serial channels (VCcomm) ---

    // Creates instance `index` (>= 1) of the serial channel array; false when it exists already.
    bool CreateSerialChannel(int index);
    // Closes (errors ignored) and removes instance `index` (>= 1; instance 0 always exists).
    void RemoveSerialChannel(int index);
    bool HasSerialChannel(int index) const;
    // The port object of instance `index`, or nullptr.
    QSerialPort* VCcomm(int index) const;

    // Closes the port if open, then sets COM port, line settings speed,N,8,1, no handshaking and
    // the buffers, opens it and drops DTR and RTS. Errors are reported: false, and the reason in
    // *error when given.
    bool OpenSerialChannel(int index, int comPort, int speed, QString* error = nullptr);
    // Closes and reopens the port with its last settings, errors ignored; true when it is open.
    bool ReopenSerialChannel(int index);
    // Closes the port, errors ignored.
    void CloseSerialChannel(int index);
    bool IsSerialChannelOpen(int index) const;

    // The receive threshold: the receive handler takes the input once this many bytes wait.
    void SetReceiveThreshold(int index, int bytes);
    // Text mode of a settings upload: XON/XOFF flow control and text reception with threshold
    // 1; off: no flow control and raw bytes (the threshold stays). False when the port refuses.
    bool SetSerialTextMode(int index, bool on);
    // Sends a text (Greek code page bytes); false on a channel error.
    bool SendSerialText(int index, const QString& text);
    // Reads and discards whatever input waits.
    void DiscardSerialInput(int index);

    // The receive flag and buffer shared by all serial channels. The receive handler fills the
    // buffer (replacing its contents) and sets the flag, but only while the flag is clear; while
    // it is set, further input stays in the port.
    bool SerialDataReady = false;
    QByteArray SerialRxBuffer;
    // SerialRxBuffer as text (Greek code page).
    QString SerialRxText() const;

    // --- TCP channels (VCethernet) ---

    bool CreateTcpChannel(int index);
    void RemoveTcpChannel(int index);
    bool HasTcpChannel(int index) const;
    QTcpSocket* VCethernet(int index) const;

    // Connects TCP channel `index` to a device server: 7 when connected, 0 when not. Returns 7 at
    // once when already connected to exactly this host text and port; otherwise one attempt of
    // connectAttemptMs per started 3 seconds of `seconds` (15 give five attempts).
    int ConnectDeviceServer(int index, const QString& host, int port, int seconds);
    // Closes the socket, errors ignored; returns 0.
    int DisconnectDeviceServer(int index);
    // The remote host text and port last set on the channel.
    QString RemoteHost(int index) const;
    int RemotePort(int index) const;
    // Connection attempts the last ConnectDeviceServer made.
    int lastConnectAttempts() const { return connectAttempts_; }

    // Sends a text; false on a channel error.
    bool SendTcpText(int index, const QString& text);
    // Reads all waiting data as text.
    QString ReadTcpText(int index);
    // Reads and discards all waiting data.
    void DiscardTcpInput(int index);

    // --- Waits ---

    // Starts CommSupportTimer with ms and lets the event loop run until it has expired.
    void CommWait(int ms);

    // One-shot timers whose tick only stops them: a running timer means the time is not over.
    QTimer CommSupportTimer;
    QTimer TCPconnsupport;

private:
    struct SerialChannel;
    struct TcpChannel;

    SerialChannel* serial(int index) const;
    TcpChannel* tcp(int index) const;
    void onSerialReceive(int index);

    // One attempt; counter is the number of failed attempts so far.
    Verdict blockAttempt(const QByteArray& frame, QByteArray& response, int n, bool isSerial, int channel);
    Verdict byteAttempt(const QByteArray& frame, QByteArray& response, int n, bool isSerial, int channel,
                        int counter);
    // Channel steps of an attempt; a false return is a channel error.
    bool prepareChannel(bool isSerial, int channel, int threshold);
    bool writeBytes(bool isSerial, int channel, QByteArrayView bytes);
    // Runs the event loop until `count` bytes have arrived (serial: SerialDataReady set), the
    // channel is lost or `ms` have passed on CommSupportTimer.
    enum class Arrival { Arrived, TimedOut, Lost };
    Arrival waitForBytes(bool isSerial, int channel, int count, int ms);
    // Waits for the reply of n + 1 bytes and evaluates it; onTimeout when it does not come.
    Verdict awaitReply(bool isSerial, int channel, int n, int ms, QByteArray& response, Mode mode,
                       Verdict onTimeout);
    // What arrived: serial SerialRxBuffer, TCP all available bytes.
    QByteArray takeBytes(bool isSerial, int channel);
    // Reopens the serial port or closes the socket; the transaction ends with LinkFailure.
    Verdict channelError(bool isSerial, int channel);

    ui::WindowSystem& windows_;
    PortPathResolver portPath_;
    LinkTimings timings_;
    std::map<int, std::unique_ptr<SerialChannel>> serial_;
    std::map<int, std::unique_ptr<TcpChannel>> tcp_;
    TransactionTrace trace_;
    int connectAttempts_ = 0;
};

} // namespace devlink
