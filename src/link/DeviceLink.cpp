// The channel arrays of the device link, their timers and CommWait. The transaction itself is in
// LoggerTransaction.cpp, each channel's receive path in SerialChannel.cpp and TcpChannel.cpp.
#include "link/DeviceLink.h"

#include "base/EventWait.h"
#include "link/SerialChannel.h"
#include "link/TcpChannel.h"

namespace devlink {

DeviceLink::DeviceLink(PortPathResolver portPath, LinkTimings timings, QObject* parent)
    : QObject(parent)
    , portPath_(std::move(portPath))
    , timings_(timings) {
    // Both timers are one-shot and their timeout only stops them, so isActive() reads as "the time
    // is not over yet"; the waits poll that state instead of counting ticks.
    for (QTimer* timer : {&CommSupportTimer_, &TCPconnsupport_}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, timer, &QTimer::stop);
    }
    CommSupportTimer_.setObjectName(QStringLiteral("CommSupportTimer"));
    TCPconnsupport_.setObjectName(QStringLiteral("TCPconnsupport"));
    // Channel 0 of each kind is created here, and the Remove methods refuse index 0, so both
    // channels exist for the whole life of the link.
    CreateSerialChannel(0);
    CreateTcpChannel(0);
}

DeviceLink::~DeviceLink() = default;

Channel* DeviceLink::channel(bool isSerial, int index) const {
    if (isSerial)
        return VCcomm(index);
    return VCethernet(index);
}

// Makes sure a channel of the address's kind exists at `index` before wrapping it. The false that
// Create returns for an existing index is ignored, so repeated calls reuse the same channel and
// its state.
LoggerChannel DeviceLink::loggerChannel(const LoggerAddress& address, int index) {
    if (address.serial)
        CreateSerialChannel(index);
    else
        CreateTcpChannel(index);
    return LoggerChannel(*this, address, index);
}

// --- Serial channels ---

bool DeviceLink::CreateSerialChannel(int index) {
    // Negative indexes and indexes already in use are refused; an existing channel is never
    // replaced.
    if (index < 0 || serial_.count(index))
        return false;
    serial_.emplace(index, std::make_unique<SerialChannel>());
    return true;
}

void DeviceLink::RemoveSerialChannel(int index) {
    if (index == 0)
        return;
    // The port is closed while the channel object still exists, and only then is the object
    // erased.
    CloseSerialChannel(index);
    serial_.erase(index);
}

SerialChannel* DeviceLink::VCcomm(int index) const {
    const auto it = serial_.find(index);
    return it == serial_.end() ? nullptr : it->second.get();
}

bool DeviceLink::OpenSerialChannel(int index, int comPort, int speed, QString* error) {
    SerialChannel* channel = VCcomm(index);
    if (!channel) {
        if (error)
            *error = QStringLiteral("No serial channel %1").arg(index);
        return false;
    }
    // Without a resolver the channel is given an empty device path.
    return channel->open(portPath_ ? portPath_(comPort) : QString(), comPort, speed, error);
}

bool DeviceLink::ReopenSerialChannel(int index) {
    SerialChannel* channel = VCcomm(index);
    return channel && channel->reopen();
}

void DeviceLink::CloseSerialChannel(int index) {
    if (SerialChannel* channel = VCcomm(index))
        channel->close();
}

bool DeviceLink::IsSerialChannelOpen(int index) const {
    SerialChannel* channel = VCcomm(index);
    return channel && channel->usable();
}

// --- TCP channels ---

bool DeviceLink::CreateTcpChannel(int index) {
    if (index < 0 || tcp_.count(index))
        return false;
    tcp_.emplace(index, std::make_unique<TcpChannel>());
    return true;
}

void DeviceLink::RemoveTcpChannel(int index) {
    if (index == 0)
        return;
    DisconnectDeviceServer(index);
    tcp_.erase(index);
}

TcpChannel* DeviceLink::VCethernet(int index) const {
    const auto it = tcp_.find(index);
    return it == tcp_.end() ? nullptr : it->second.get();
}

int DeviceLink::ConnectDeviceServer(int index, const QString& host, int port, int seconds) {
    // Reset first, so lastConnectAttempts() reports 0 when the call returns early (no channel,
    // already connected, port out of range).
    connectAttempts_ = 0;
    TcpChannel* channel = VCethernet(index);
    if (!channel)
        return 0;
    if (channel->connectedTo(host, port))
        return DeviceServerConnected;
    // A connection to another host or port is dropped before the range check, so an invalid port
    // still leaves the channel disconnected.
    channel->disconnectFromServer();
    if (port < 1 || port > 65535)
        return 0;
    // One attempt per started 3 seconds: seconds 15 gives k = 1, 4, 7, 10, 13, which is five
    // attempts, and seconds 0 gives none. An abort stops the loop between attempts.
    for (int k = 1; k <= seconds && !aborted_; k += 3) {
        ++connectAttempts_;
        if (channel->connectAttempt(host, port, TCPconnsupport_, timings_.connectAttemptMs))
            return DeviceServerConnected;
    }
    return 0;
}

int DeviceLink::DisconnectDeviceServer(int index) {
    if (TcpChannel* channel = VCethernet(index))
        channel->disconnectFromServer();
    // Returns 0 whether or not the channel exists.
    return 0;
}

// --- Waits ---

void DeviceLink::CommWait(int ms) {
    // The condition is never true, so the wait lasts until the timer expires or abortWaits() stops
    // it.
    waitOn(ms, [] { return false; });
}

void DeviceLink::waitOn(int ms, const std::function<bool()>& done) {
    // Once aborted, every later wait returns at once without starting the timer.
    if (aborted_)
        return;
    CommSupportTimer_.start(ms);
    // Runs the event loop until done() holds or the timer is no longer active, either because it
    // expired or because it was stopped.
    base::waitUntil([&] { return done() || !CommSupportTimer_.isActive(); });
    // Needed when done() ended the wait early, so no running timer is left over.
    CommSupportTimer_.stop();
}

void DeviceLink::abortWaits() {
    aborted_ = true;
    // A wait runs until its timer stops: stopping them ends it.
    CommSupportTimer_.stop();
    TCPconnsupport_.stop();
}

} // namespace devlink
