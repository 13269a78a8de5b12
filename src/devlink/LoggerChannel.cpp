// The handle of one logger's channel and the exchange: the one way the registration, the settings
// change and the scan open a channel and talk to a logger.
#include "devlink/LoggerChannel.h"

#include "devlink/DeviceLink.h"

namespace devlink {

LoggerChannel::LoggerChannel(DeviceLink& link, const LoggerAddress& address, int index)
    : link_(&link)
    , address_(address)
    , index_(index) {}

// A serial address opens its port here; for a device server, opening and reaching are the same
// connection attempt.
bool LoggerChannel::open(int seconds, QString* why) const {
    if (!link_ || !address_.valid)
        return false;
    if (address_.serial)
        return link_->OpenSerialChannel(index_, address_.comPort, address_.bitRate, why);
    return reach(seconds);
}

// Serial ports stay open between exchanges, so only a device server is connected; anything but
// DeviceServerConnected counts as failure.
bool LoggerChannel::reach(int seconds) const {
    if (address_.serial)
        return true;
    return link_ && link_->ConnectDeviceServer(index_, address_.host, address_.tcpPort, seconds) ==
                        DeviceLink::DeviceServerConnected;
}

void LoggerChannel::release() const {
    if (link_ && !address_.serial)
        link_->DisconnectDeviceServer(index_);
}

void LoggerChannel::close() const {
    if (!link_)
        return;
    if (address_.serial)
        link_->CloseSerialChannel(index_);
    else
        link_->DisconnectDeviceServer(index_);
}

bool LoggerChannel::beginTextUpload() const {
    return link_ && link_->BeginTextUpload(address_.serial, index_);
}

void LoggerChannel::endTextUpload() const {
    if (link_)
        link_->EndTextUpload(address_.serial, index_);
}

// Without a link the record counts as Lost, as for a channel that is gone.
RecordAnswer LoggerChannel::sendRecord(const QString& record) const {
    return link_ ? link_->SendUploadRecord(address_.serial, index_, record) : RecordAnswer::Lost;
}

bool LoggerChannel::sendText(const QString& text) const {
    return link_ && link_->SendText(address_.serial, index_, text);
}

// A fresh zeroed buffer on every call, so bytes the reply leaves out read as 0 rather than as
// leftovers of the previous exchange.
Result Exchange::run(int firstClear, Mode mode) {
    response = QByteArray(ResponseBufferSize, '\0');
    return run(firstClear, response, mode);
}

Result Exchange::command(quint8 code) {
    response = QByteArray(ResponseBufferSize, '\0');
    return command(code, response);
}

// The link gets 1 or 0 for the channel kind and the channel's instance index, and completes the
// request from firstClear on.
Result Exchange::run(int firstClear, QByteArray& into, Mode mode) {
    if (!channel_.link_ || !channel_.address_.valid)
        return LinkFailure; // never contacted
    return channel_.link_->LoggerTransaction(request, into, firstClear, mode, channel_.serial() ? 1 : 0,
                                             channel_.index_);
}

// The whole request is cleared first, so no parameters of an earlier exchange go out; firstClear 1
// keeps only the code in byte 0.
Result Exchange::command(quint8 code, QByteArray& into) {
    request.fill('\0', RequestSize);
    request[0] = char(code);
    return run(1, into);
}

} // namespace devlink
