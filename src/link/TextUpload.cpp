// The text side of a settings upload: the serial line's text mode, the "*" that opens the record
// stream, and one record at a time awaiting the logger's acknowledgement.
#include "base/EventWait.h"
#include "link/DeviceLink.h"
#include "link/LinkLog.h"
#include "link/SerialChannel.h"
#include "link/TcpChannel.h"

namespace devlink {

namespace {

// Either character in an answer counts as the logger's acknowledgement of a record.
bool acknowledges(const QString& answer) {
    return answer.contains(u'~') || answer.contains(u'@');
}

} // namespace

bool DeviceLink::BeginTextUpload(quint8 isSerial, int index) {
    Channel* ch = channel(isSerial != 0, index);
    if (!ch || !ch->usable())
        return false;
    if (isSerial)
        VCcomm(index)->setTextMode(true);
    // The settle wait lets events run, so the abort flag and the channel are checked again after
    // it.
    CommWait(timings_.uploadSettleMs);
    if (aborted_ || !ch->usable())
        return false;
    // Input that came during the settle wait is dropped, so it is not read as the answer to "*".
    if (isSerial)
        VCcomm(index)->discardInput();
    ch->dropArrived();
    return SendText(isSerial, index, QStringLiteral("*"));
}

void DeviceLink::EndTextUpload(quint8 isSerial, int index) {
    if (SerialChannel* serial = isSerial ? VCcomm(index) : nullptr; serial && serial->usable())
        serial->setTextMode(false);
}

bool DeviceLink::SendText(quint8 isSerial, int index, const QString& text) {
    if (Channel* ch = channel(isSerial != 0, index))
        qCDebug(lcLink).noquote() << ch->label() << "->" << text;
    if (isSerial) {
        SerialChannel* serial = VCcomm(index);
        return serial && serial->sendText(text);
    }
    TcpChannel* tcp = VCethernet(index);
    return tcp && tcp->sendText(text);
}

RecordAnswer DeviceLink::SendUploadRecord(quint8 isSerial, int index, const QString& record) {
    Channel* ch = channel(isSerial != 0, index);
    if (!ch || !ch->usable())
        return RecordAnswer::Lost;
    // An abort returns NoAnswer before the record is sent.
    if (aborted_)
        return RecordAnswer::NoAnswer;
    QString answer;
    if (isSerial) {
        SerialChannel& serial = *VCcomm(index);
        // Earlier arrivals are dropped before sending, so only an answer to this record counts.
        serial.dropArrived();
        if (!SendText(isSerial, index, record))
            return RecordAnswer::Lost;
        waitOn(timings_.recordAckSerialMs, [&] { return serial.dataReady() || !serial.usable(); });
        if (serial.dataReady())
            answer = serial.receivedText();
    } else {
        TcpChannel& tcp = *VCethernet(index);
        if (!SendText(isSerial, index, record))
            return RecordAnswer::Lost;
        // Network text may come in pieces, so it accumulates until an acknowledging character is
        // in it or the connection goes.
        waitOn(timings_.recordAckNetworkMs, [&] {
            answer += tcp.readText();
            return acknowledges(answer) || !tcp.usable();
        });
    }
    qCDebug(lcLink).noquote() << ch->label() << "<-" << answer;
    // An acknowledgement wins even if the channel went afterwards. Text without one is Refused,
    // and nothing at all is NoAnswer.
    if (acknowledges(answer))
        return RecordAnswer::Accepted;
    if (!ch->usable())
        return RecordAnswer::Lost;
    return answer.isEmpty() ? RecordAnswer::NoAnswer : RecordAnswer::Refused;
}

} // namespace devlink
