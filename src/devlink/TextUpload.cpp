// The text side of a settings upload: the text mode, the "*" that opens the record stream, and
// one record at a time awaiting the logger's acknowledgement. Each kind of channel knows its own
// text mode and how its answers arrive (Channel.h).
#include "devlink/Channel.h"
#include "devlink/DeviceLink.h"
#include "devlink/LinkLog.h"

namespace devlink {

namespace {

bool acknowledges(const QString& answer) {
    return answer.contains(u'~') || answer.contains(u'@');
}

bool sendTextOn(Channel& ch, const QString& text) {
    qCDebug(lcLink).noquote() << ch.label() << "->" << text;
    return ch.sendText(text);
}

} // namespace

bool DeviceLink::BeginTextUpload(quint8 isSerial, int index) {
    Channel* ch = channel(isSerial != 0, index);
    if (!ch || !ch->usable())
        return false;
    ch->setTextMode(true);
    CommWait(timings_.uploadSettleMs);
    // prepare() drops the waiting input.
    if (aborted_ || !ch->prepare(1))
        return false;
    return sendTextOn(*ch, QStringLiteral("*"));
}

void DeviceLink::EndTextUpload(quint8 isSerial, int index) {
    if (Channel* ch = channel(isSerial != 0, index); ch && ch->usable())
        ch->setTextMode(false);
}

bool DeviceLink::SendText(quint8 isSerial, int index, const QString& text) {
    Channel* ch = channel(isSerial != 0, index);
    return ch && sendTextOn(*ch, text);
}

RecordAnswer DeviceLink::SendUploadRecord(quint8 isSerial, int index, const QString& record) {
    Channel* ch = channel(isSerial != 0, index);
    if (!ch || !ch->usable())
        return RecordAnswer::Lost;
    if (aborted_)
        return RecordAnswer::NoAnswer;
    ch->expectText();
    if (!sendTextOn(*ch, record))
        return RecordAnswer::Lost;
    QString answer;
    waitOn(ch->recordAnswerMs(timings_),
           [&] { return ch->collectText(answer) || acknowledges(answer) || !ch->usable(); });
    qCDebug(lcLink).noquote() << ch->label() << "<-" << answer;
    if (acknowledges(answer))
        return RecordAnswer::Accepted;
    if (!ch->usable())
        return RecordAnswer::Lost;
    return answer.isEmpty() ? RecordAnswer::NoAnswer : RecordAnswer::Refused;
}

} // namespace devlink
