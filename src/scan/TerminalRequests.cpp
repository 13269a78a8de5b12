#include "scan/TerminalRequests.h"

#include "link/ValueDecoders.h"

namespace scan {

namespace {

constexpr int MaxCodeLength = 8;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<TerminalRequest> ParseTerminalRequest(int type, const QString& attributes) {
    if (type < 1 || type > 3)
        return std::nullopt;
    const qsizetype separator = attributes.indexOf(u';');
    if (separator <= 0)
        return std::nullopt;
    TerminalRequest request;
    request.type = type;
    request.accessCode = attributes.left(std::min<qsizetype>(separator, MaxCodeLength));
    const QString rest = attributes.mid(separator + 1);
    if (type == 1) {
        if (rest.isEmpty() || !isDigit(rest.front()))
            return std::nullopt;
        request.value = rest.front().digitValue();
        return request;
    }
    if (type == 2) {
        if (rest.isEmpty())
            return std::nullopt;
        request.value = rest.front() == u'0' ? 0 : 1;
        return request;
    }
    const qsizetype second = rest.indexOf(u';');
    if (second <= 0 || second + 1 >= rest.size())
        return std::nullopt;
    bool ok = false;
    const QString number = rest.left(second);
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
    frame[0] = char(request.type == 1 ? 9 : request.type == 2 ? 6 : 32);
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
    case devlink::NoAnswer:
    case devlink::LinkFailure:
        break;
    }
    return reply::Unreachable;
}

} // namespace scan

// ---- Serving the requests at a system step, and the pings --------------------------------------

#include "db/RowSet.h"
#include "link/DeviceLink.h"
#include "scan/ScanEngine.h"

namespace scan {

namespace {

// The live-condition change a carried-out request makes, where the row exists.
bool applyChange(db::DbConnection& db, const TerminalRequest& r, const QString& serial) {
    db::QuerySet condition(db);
    bool opened = false;
    QString column;
    if (r.type == 3) {
        column = QStringLiteral("SeCC_Alarmcondition");
        opened = condition.open(
            QStringLiteral("Sensors_Current_Condition"),
            QStringLiteral("SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Alarmcondition"),
            QStringLiteral("SeCC_SyI_Serialnumber=? AND SeCC_Sensornumber=?"), {serial, r.sensor});
    } else {
        column = r.type == 1 ? QStringLiteral("SyCC_Alarmcondition") : QStringLiteral("SyCC_RelayBcondition");
        opened = condition.open(QStringLiteral("Systems_Current_Condition"),
                                QStringLiteral("SyCC_SyI_Serialnumber, ") + column,
                                QStringLiteral("SyCC_SyI_Serialnumber=?"), {serial});
    }
    if (!opened)
        return false;
    if (condition.isEmpty())
        return true;
    condition.first().set(column, r.value);
    return condition.update(condition.first());
}

} // namespace

void ScanEngine::ServeTerminalRequests() {
    db::QuerySet requests(db_);
    if (!requests.open(QStringLiteral("Terminal_Requests"), QStringLiteral("*"),
                       QStringLiteral("TrmReq_Requestcompleted=0"))) {
        reportDatabaseError();
        return;
    }
    int budget = 2;
    for (db::Row& row : requests.rows()) {
        if (budget < 1)
            break;
        const QString serial = row.value("TrmReq_SyI_Serialnumber").toString();
        const auto target = std::find_if(systems_.begin(), systems_.end(),
                                         [&serial](const ScanSystem& s) { return s.SerialNumber == serial; });
        int reply = reply::Unreachable;
        std::optional<TerminalRequest> request;
        if (target != systems_.end() && target->LinkState != LinkState::Offline) {
            const int type = row.value("TrmReq_Requesttype").toInt();
            request = ParseTerminalRequest(type, row.value("TrmReq_Attributes").toString());
            reply = reply::Unrecognised;
        }
        if (request) {
            // Sent to the logger: this uses the step's budget.
            --budget;
            if (!target->isSerial())
                link_.ConnectDeviceServer(0, target->HostAddress, target->HostPort,
                                          timings_.deviceServerSeconds);
            int firstClear = 1;
            request_ = RequestFrame(*request, &firstClear);
            const devlink::Result result =
                link_.LoggerTransaction(request_, response_, firstClear, devlink::BlockMode,
                                        target->ChannelKind, target->ChannelIndex);
            reply =
                RequestReply(request->type, result, result == devlink::Success ? quint8(response_[0]) : 0);
            if (!target->isSerial())
                link_.DisconnectDeviceServer(0);
        }
        // The answer and the change it made are written together, after the exchange: the
        // database is never held while the logger is waited for.
        db::Transaction transaction(db_);
        bool stored = transaction.isActive();
        if (reply == reply::CarriedOut)
            stored = stored && applyChange(db_, *request, serial);
        row.set(QStringLiteral("TrmReq_Requestreply"), QVariant::fromValue<qint16>(qint16(reply)));
        row.set(QStringLiteral("TrmReq_Requestcompleted"), QVariant::fromValue<qint16>(1));
        stored = stored && requests.update(row) && transaction.commit();
        if (!stored)
            reportDatabaseError();
    }
}

void ScanEngine::PingRequestTick() {
    PingRequest.stop();
    if (!db::execute(db_,
                     QStringLiteral(
                         "UPDATE Terminal_Ping_Requests SET TrmPingReq_Served=1 WHERE TrmPingReq_Served=0")))
        reportDatabaseError();
    PingRequest.start();
}

} // namespace scan
