// The channels of the device link: serial channels, TCP channels, the receive handler, the
// timers and CommWait. The transaction itself is in LoggerTransaction.cpp.
#include "link/DeviceLink.h"

#include "app/SettingsStore.h"
#include "link/CodePage1253.h"
#include "ui/EventWait.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace devlink {

struct DeviceLink::SerialChannel {
    std::unique_ptr<QSerialPort> port = std::make_unique<QSerialPort>();
    int comPort = 0; // 0: never opened
    int speed = 0;
    int threshold = 1; // bytes that must wait before the receive handler takes them
};

struct DeviceLink::TcpChannel {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QString remoteHost;
    int remotePort = 0;
    bool errorSeen = false; // the socket reported an error since the last connection attempt
};

PortPathResolver PortsFromSettings(const app::SettingsStore& store) {
    return [store](int comPort) {
        return store.ReadSetting(QString::fromLatin1(app::key::Ports), QStringLiteral("COM%1").arg(comPort),
                                 QStringLiteral("/dev/ttyS%1").arg(comPort - 1));
    };
}

DeviceLink::DeviceLink(ui::WindowSystem& windows, PortPathResolver portPath, LinkTimings timings,
                       QObject* parent)
    : QObject(parent)
    , windows_(windows)
    , portPath_(std::move(portPath))
    , timings_(timings) {
    for (QTimer* timer : {&CommSupportTimer, &TCPconnsupport}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, timer, &QTimer::stop);
    }
    CommSupportTimer.setObjectName(QStringLiteral("CommSupportTimer"));
    TCPconnsupport.setObjectName(QStringLiteral("TCPconnsupport"));
    CreateSerialChannel(0);
    CreateTcpChannel(0);
}

DeviceLink::~DeviceLink() = default;

// --- Serial channels ---

DeviceLink::SerialChannel* DeviceLink::serial(int index) const {
    const auto it = serial_.find(index);
    return it == serial_.end() ? nullptr : it->second.get();
}

bool DeviceLink::CreateSerialChannel(int index) {
    if (index < 0 || serial_.count(index))
        return false;
    auto channel = std::make_unique<SerialChannel>();
    QSerialPort* port = channel->port.get();
    connect(port, &QSerialPort::readyRead, this, [this, index] { onSerialReceive(index); });
    // The other end went away (a pty whose master closed reports ReadError again and again while
    // the port stays open; an unplugged adapter ResourceError): close the port.
    connect(port, &QSerialPort::errorOccurred, this, [port](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
            if (port->isOpen())
                port->close();
            port->clearError();
        }
    });
    serial_.emplace(index, std::move(channel));
    return true;
}

void DeviceLink::RemoveSerialChannel(int index) {
    if (index == 0)
        return;
    CloseSerialChannel(index);
    serial_.erase(index);
}

bool DeviceLink::HasSerialChannel(int index) const {
    return serial(index) != nullptr;
}

QSerialPort* DeviceLink::VCcomm(int index) const {
    SerialChannel* channel = serial(index);
    return channel ? channel->port.get() : nullptr;
}

bool DeviceLink::OpenSerialChannel(int index, int comPort, int speed, QString* error) {
    SerialChannel* channel = serial(index);
    if (!channel) {
        if (error)
            *error = QStringLiteral("No serial channel %1").arg(index);
        return false;
    }
    QSerialPort& port = *channel->port;
    channel->comPort = comPort;
    channel->speed = speed;

    // 1. Close the port if it is open.
    if (port.isOpen())
        port.close();
    port.clearError();
    // 2. The port: COM n through the [Ports] mapping.
    port.setPortName(portPath_ ? portPath_(comPort) : QString());
    // 3. Line settings: speed, no parity, 8 data bits, 1 stop bit.
    port.setBaudRate(speed);
    port.setParity(QSerialPort::NoParity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    // 4. No handshaking. DTR is dropped right after opening (step 7): Qt drives the modem lines
    // of an open port only. No end-of-file character: the port is opened in raw, non-canonical
    // mode, where the tty driver knows none.
    port.setFlowControl(QSerialPort::NoFlowControl);
    // 5. Input buffer 1024 bytes: Qt's read buffer (beyond it input waits in the kernel's tty
    // queue). Raw byte input is the only input Qt has. Read length: the receive handler takes
    // everything waiting in one read.
    port.setReadBufferSize(1024);
    // 6. NUL bytes: raw mode passes every byte value unchanged. Output buffer 512 bytes: Qt has no
    // such setting; its write buffer grows as needed and the kernel's tty queue takes the output.
    // RTS is dropped with DTR after opening.
    // 7. Open.
    if (!port.open(QIODevice::ReadWrite)) {
        if (error)
            *error = port.errorString();
        port.clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines: the calls fail with UnsupportedOperationError and the
    // port keeps working.
    if (!port.setDataTerminalReady(false))
        port.clearError();
    if (!port.setRequestToSend(false))
        port.clearError();
    return true;
}

bool DeviceLink::ReopenSerialChannel(int index) {
    SerialChannel* channel = serial(index);
    if (!channel)
        return false;
    if (channel->port->isOpen())
        channel->port->close();
    channel->port->clearError();
    if (channel->comPort == 0)
        return false;
    OpenSerialChannel(index, channel->comPort, channel->speed);
    return channel->port->isOpen();
}

void DeviceLink::CloseSerialChannel(int index) {
    if (QSerialPort* port = VCcomm(index)) {
        if (port->isOpen())
            port->close();
        port->clearError();
    }
}

bool DeviceLink::IsSerialChannelOpen(int index) const {
    QSerialPort* port = VCcomm(index);
    return port && port->isOpen();
}

void DeviceLink::SetReceiveThreshold(int index, int bytes) {
    if (SerialChannel* channel = serial(index))
        channel->threshold = qMax(1, bytes);
}

bool DeviceLink::SetSerialTextMode(int index, bool on) {
    SerialChannel* channel = serial(index);
    if (!channel)
        return false;
    if (on)
        channel->threshold = 1;
    const bool done =
        channel->port->setFlowControl(on ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
    if (!done)
        channel->port->clearError();
    return done;
}

bool DeviceLink::SendSerialText(int index, const QString& text) {
    QSerialPort* port = VCcomm(index);
    const QByteArray bytes = ToCp1253(text);
    return port && port->isOpen() && port->write(bytes) == bytes.size();
}

void DeviceLink::DiscardSerialInput(int index) {
    QSerialPort* port = VCcomm(index);
    if (!port || !port->isOpen())
        return;
    port->readAll();
    if (!port->clear(QSerialPort::Input))
        port->clearError();
}

QString DeviceLink::SerialRxText() const {
    return FromCp1253(SerialRxBuffer);
}

void DeviceLink::onSerialReceive(int index) {
    if (SerialDataReady)
        return; // the input stays in the port until the next transaction discards it
    SerialChannel* channel = serial(index);
    if (!channel || channel->port->bytesAvailable() < channel->threshold)
        return;
    SerialRxBuffer = channel->port->readAll();
    SerialDataReady = true;
}

// --- TCP channels ---

DeviceLink::TcpChannel* DeviceLink::tcp(int index) const {
    const auto it = tcp_.find(index);
    return it == tcp_.end() ? nullptr : it->second.get();
}

bool DeviceLink::CreateTcpChannel(int index) {
    if (index < 0 || tcp_.count(index))
        return false;
    auto channel = std::make_unique<TcpChannel>();
    TcpChannel* raw = channel.get();
    connect(raw->socket.get(), &QAbstractSocket::errorOccurred, this, [raw] { raw->errorSeen = true; });
    tcp_.emplace(index, std::move(channel));
    return true;
}

void DeviceLink::RemoveTcpChannel(int index) {
    if (index == 0)
        return;
    DisconnectDeviceServer(index);
    tcp_.erase(index);
}

bool DeviceLink::HasTcpChannel(int index) const {
    return tcp(index) != nullptr;
}

QTcpSocket* DeviceLink::VCethernet(int index) const {
    TcpChannel* channel = tcp(index);
    return channel ? channel->socket.get() : nullptr;
}

int DeviceLink::ConnectDeviceServer(int index, const QString& host, int port, int seconds) {
    connectAttempts_ = 0;
    TcpChannel* channel = tcp(index);
    if (!channel)
        return 0;
    QTcpSocket& socket = *channel->socket;
    if (socket.state() == QAbstractSocket::ConnectedState && channel->remoteHost == host &&
        channel->remotePort == port)
        return 7;
    socket.abort();
    channel->remoteHost = host;
    channel->remotePort = port;
    for (int k = 1; k <= seconds; k += 3) {
        ++connectAttempts_;
        channel->errorSeen = false;
        TCPconnsupport.start(timings_.connectAttemptMs);
        socket.connectToHost(host, quint16(port));
        ui::waitUntil([&] {
            return !TCPconnsupport.isActive() || channel->errorSeen ||
                   socket.state() == QAbstractSocket::ConnectedState;
        });
        TCPconnsupport.stop();
        if (socket.state() == QAbstractSocket::ConnectedState)
            return 7;
        socket.abort();
    }
    return 0;
}

int DeviceLink::DisconnectDeviceServer(int index) {
    if (TcpChannel* channel = tcp(index)) {
        channel->socket->flush();
        channel->socket->abort();
    }
    return 0;
}

QString DeviceLink::RemoteHost(int index) const {
    TcpChannel* channel = tcp(index);
    return channel ? channel->remoteHost : QString();
}

int DeviceLink::RemotePort(int index) const {
    TcpChannel* channel = tcp(index);
    return channel ? channel->remotePort : 0;
}

bool DeviceLink::SendTcpText(int index, const QString& text) {
    QTcpSocket* socket = VCethernet(index);
    const QByteArray bytes = ToCp1253(text);
    return socket && socket->state() == QAbstractSocket::ConnectedState &&
           socket->write(bytes) == bytes.size();
}

QString DeviceLink::ReadTcpText(int index) {
    QTcpSocket* socket = VCethernet(index);
    return socket && socket->isOpen() ? FromCp1253(socket->readAll()) : QString();
}

void DeviceLink::DiscardTcpInput(int index) {
    ReadTcpText(index);
}

// --- Waits ---

void DeviceLink::CommWait(int ms) {
    CommSupportTimer.start(ms);
    ui::waitUntil([this] { return !CommSupportTimer.isActive(); });
}

} // namespace devlink
