// The channel arrays of the device link, their timers and CommWait. The transaction itself is in
// LoggerTransaction.cpp, each channel's receive path in SerialChannel.cpp and TcpChannel.cpp.
#include "devlink/DeviceLink.h"

#include "base/EventWait.h"
#include "devlink/SerialChannel.h"
#include "devlink/TcpChannel.h"

namespace devlink {

DeviceLink::DeviceLink(PortPathResolver portPath, LinkTimings timings, QObject* parent)
    : QObject(parent)
    , portPath_(std::move(portPath))
    , timings_(timings) {
    // waitOn reads a running CommSupportTimer_ as "time not over", so expiry has to leave each
    // timer inactive.
    for (QTimer* timer : {&CommSupportTimer_, &TCPconnsupport_}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, timer, &QTimer::stop);
    }
    CommSupportTimer_.setObjectName(QStringLiteral("CommSupportTimer"));
    TCPconnsupport_.setObjectName(QStringLiteral("TCPconnsupport"));
    // Index 0 of each kind exists from here on; RemoveSerialChannel and RemoveTcpChannel refuse
    // index 0, so these channels last as long as the link.
    CreateSerialChannel(0);
    CreateTcpChannel(0);
}

DeviceLink::~DeviceLink() = default;

Channel* DeviceLink::channel(bool isSerial, int index) const {
    if (isSerial)
        return VCcomm(index);
    return VCethernet(index);
}

LoggerChannel DeviceLink::loggerChannel(const LoggerAddress& address, int index) {
    // CreateSerialChannel returns false for an index that already exists, which is ignored here,
    // so an existing channel is reused and not replaced.
    if (address.serial)
        CreateSerialChannel(index);
    else
        CreateTcpChannel(index);
    return LoggerChannel(*this, address, index);
}

namespace {

// Channels of one kind, by index: a new one at a free index, and the one at an index.
template <typename C> bool createChannel(std::map<int, std::unique_ptr<C>>& channels, int index) {
    // A negative or taken index is refused, so a channel already in the map is never replaced by a
    // new object.
    if (index < 0 || channels.count(index))
        return false;
    channels.emplace(index, std::make_unique<C>());
    return true;
}
template <typename C> C* channelAt(const std::map<int, std::unique_ptr<C>>& channels, int index) {
    const auto it = channels.find(index);
    return it == channels.end() ? nullptr : it->second.get();
}

} // namespace

// --- Serial channels ---

bool DeviceLink::CreateSerialChannel(int index) {
    return createChannel(serial_, index);
}

void DeviceLink::RemoveSerialChannel(int index) {
    if (index == 0)
        return;
    // The channel is closed before erasing it, so the port is let go before its object is
    // destroyed.
    CloseSerialChannel(index);
    serial_.erase(index);
}

SerialChannel* DeviceLink::VCcomm(int index) const {
    return channelAt(serial_, index);
}

bool DeviceLink::OpenSerialChannel(int index, int comPort, int speed, QString* error) {
    SerialChannel* channel = VCcomm(index);
    if (!channel) {
        if (error)
            *error = QStringLiteral("No serial channel %1").arg(index);
        return false;
    }
    // Without a resolver, open receives an empty path.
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
    return createChannel(tcp_, index);
}

void DeviceLink::RemoveTcpChannel(int index) {
    if (index == 0)
        return;
    DisconnectDeviceServer(index);
    tcp_.erase(index);
}

TcpChannel* DeviceLink::VCethernet(int index) const {
    return channelAt(tcp_, index);
}

int DeviceLink::ConnectDeviceServer(int index, const QString& host, int port, int seconds) {
    // The counter is reset first, so the early returns report zero attempts.
    connectAttempts_ = 0;
    TcpChannel* channel = VCethernet(index);
    if (!channel)
        return 0;
    if (channel->connectedTo(host, port))
        return DeviceServerConnected;
    // Any connection to another target is dropped before the port is checked, so even an invalid
    // port leaves the channel disconnected.
    channel->disconnectFromServer();
    if (port < 1 || port > 65535)
        return 0;
    // For seconds = 15, k takes the values 1, 4, 7, 10 and 13, giving five attempts. For 16, k =
    // 16 adds a sixth. For 0, no attempt is made. An abort stops the loop between attempts.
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
    return 0;
}

// --- Waits ---

void DeviceLink::CommWait(int ms) {
    // The predicate never holds, so the wait lasts the full ms, unless abortWaits stops the timer
    // sooner.
    waitOn(ms, [] { return false; });
}

void DeviceLink::waitOn(int ms, const std::function<bool()>& done) {
    // After an abort, the call returns at once without starting the timer.
    if (aborted_)
        return;
    CommSupportTimer_.start(ms);
    base::waitUntil([&] { return done() || !CommSupportTimer_.isActive(); });
    // Stopping the timer means a wait that ended early through done() does not leave the timer
    // looking as if time were still running.
    CommSupportTimer_.stop();
}

void DeviceLink::abortWaits() {
    aborted_ = true;
    // A wait runs until its timer stops: stopping them ends it.
    CommSupportTimer_.stop();
    // TCPconnsupport_ is stopped as well, so any wait built on it sees its time as over.
    TCPconnsupport_.stop();
}

} // namespace devlink
