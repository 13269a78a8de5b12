/*
 * Turns a terminal's stored request into what the logger link needs and back. RequestType and
 * ParseTerminalRequest check a row's type and attribute text and build a TerminalRequest.
 * RequestFrame lays that request into a fixed-size command frame and reports where the cleared
 * bytes begin. RequestReply maps the link's result and the logger's answer byte to a reply code.
 */
#include "scan/TerminalRequests.h"

#include "codec/ValueDecoders.h"

namespace scan {

namespace {

constexpr int MaxCodeLength = 8;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<int> RequestType(const QVariant& stored) {
    if (stored.isNull())
        return std::nullopt;
    qint64 type = 0;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        type = stored.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = stored.toDouble();
        // Only the exact reals 1.0, 2.0 and 3.0 pass, so 2.5 returns nothing here before the cast
        // could truncate it to 2.
        if (d != 1.0 && d != 2.0 && d != 3.0)
            return std::nullopt;
        type = static_cast<qint64>(d);
        break;
    }
    default:
        return std::nullopt;
    }
    if (type < 1 || type > 3)
        return std::nullopt;
    return static_cast<int>(type);
}

std::optional<TerminalRequest> ParseTerminalRequest(const QVariant& storedType, const QString& attributes) {
    const std::optional<int> parsedType = RequestType(storedType);
    if (!parsedType)
        return std::nullopt;
    const int type = *parsedType;
    const qsizetype separator = attributes.indexOf(u';');
    // indexOf gives -1 when there is no ";" and 0 when the code before it is empty, and both are
    // rejected.
    if (separator <= 0)
        return std::nullopt;
    TerminalRequest request;
    request.type = type;
    request.accessCode = attributes.left(std::min<qsizetype>(separator, MaxCodeLength));
    const QString rest = attributes.mid(separator + 1);
    // Only the first character after ";" counts, so "1234;7x" gives value 7.
    if (type == 1) {
        if (rest.isEmpty() || !isDigit(rest.front()))
            return std::nullopt;
        request.value = rest.front().digitValue();
        return request;
    }
    if (type == 2) {
        if (rest.isEmpty())
            return std::nullopt;
        // Any first character other than "0" means on, so "code;x" switches relay B on.
        request.value = rest.front() == u'0' ? 0 : 1;
        return request;
    }
    // For type 3, rest is "sensor;flag": second must follow a non-empty sensor and leave at least
    // one flag character, so "5;" and ";1" both fail.
    const qsizetype second = rest.indexOf(u';');
    if (second <= 0 || second + 1 >= rest.size())
        return std::nullopt;
    bool ok = false;
    const QString number = rest.left(second);
    // Every character must be a digit before toInt runs, so a sign or a space that toInt might
    // accept is refused.
    for (QChar c : number) {
        if (!isDigit(c))
            return std::nullopt;
    }
    request.sensor = number.toInt(&ok);
    if (!ok || request.sensor < 1 || request.sensor > 20)
        return std::nullopt;
    request.value = rest.at(second + 1) == u'0' ? 0 : 1;
    return request;
}

QByteArray RequestFrame(const TerminalRequest& request, int* firstClear) {
    QByteArray frame(devlink::RequestSize, '\0');
    frame[0] = char(request.type == 1   ? devlink::command::SetSystemAlarm
                    : request.type == 2 ? devlink::command::SwitchRelayB
                                        : devlink::command::SetSensorAlarm);
    devlink::WriteCString(frame, 1, request.accessCode);
    switch (request.type) {
    case 1:
        frame[10] = char(request.value);
        *firstClear = 11;
        break;
    case 2:
        frame[10] = char(request.value == 0 ? 0 : 255);
        *firstClear = 11;
        break;
    default:
        // Sensors 1..20 go out as 0..19: "1234;5;1" gives byte 10 = 4, byte 11 = 1 and firstClear
        // 12.
        frame[10] = char(request.sensor - 1);
        frame[11] = char(request.value);
        *firstClear = 12;
        break;
    }
    return frame;
}

int RequestReply(int type, devlink::Result result, quint8 answer) {
    switch (result) {
    case devlink::Success:
        return answer == 255 ? reply::CarriedOut : answer == 0 ? reply::Declined : reply::Unexpected;
    case devlink::LocalProgramming:
        return reply::Busy;
    case devlink::NotSupported:
        return type == 3 ? reply::Unexpected : reply::Unreachable;
    // No answer and a failed link fall through to Unreachable, as does any result not listed.
    case devlink::NoAnswer:
    case devlink::LinkFailure:
        break;
    }
    return reply::Unreachable;
}

} // namespace scan
