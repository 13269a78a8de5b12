// Serving the terminals' requests at a system step.
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/ScanLane.h"
#include "scan/TerminalRequests.h"

namespace scan {

namespace {

// The live-condition change a carried-out request makes, where the row exists.
bool applyChange(db::DbConnection& db, const TerminalRequest& r, const QString& serial) {
    db::QuerySet condition(db);
    bool opened = false;
    QString column;
    if (r.type == 3) {
        column = db::column::SeCC_Alarmcondition;
        opened = condition.open(
            QLatin1String(db::table::SensorsCurrentCondition),
            QStringLiteral("SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Alarmcondition"),
            QStringLiteral("SeCC_SyI_Serialnumber=? AND SeCC_Sensornumber=?"), {serial, r.sensor});
    } else {
        column = r.type == 1 ? QLatin1String(db::column::SyCC_Alarmcondition)
                             : QLatin1String(db::column::SyCC_RelayBcondition);
        opened = condition.open(QLatin1String(db::table::SystemsCurrentCondition),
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

void ScanLane::ServeTerminalRequests() {
    db::QuerySet requests(db_);
    // Only as much of the texts as can matter is read: a terminal's oversized row costs nothing.
    const QString cut = QString::number(RequestTextLength);
    if (!requests.open(
            QLatin1String(db::table::TerminalRequests),
            QStringLiteral("substr(TrmReq_SyI_Serialnumber, 1, %1) AS TrmReq_SyI_Serialnumber, "
                           "TrmReq_Requesttype, substr(TrmReq_Attributes, 1, %1) AS TrmReq_Attributes, "
                           "TrmReq_Requestreply, TrmReq_Requestcompleted")
                .arg(cut),
            QStringLiteral("TrmReq_Requestcompleted=0"))) {
        reportDatabaseError();
        return;
    }
    int budget = 2;
    for (db::Row& row : requests.rows()) {
        if (budget < 1)
            break;
        const QString serial = row.value(db::column::TrmReq_SyI_Serialnumber).toString();
        const auto target = std::find_if(systems_.begin(), systems_.end(),
                                         [&serial](const ScanSystem& s) { return s.SerialNumber == serial; });
        // Another lane's system waits for that lane; a serial number of no system is answered by
        // one lane only.
        if (!claims_ && target == systems_.end() &&
            (!answersUnknown_ || (everyone_ && everyone_->contains(serial))))
            continue;
        // Several collectors: each serves the requests for its own systems; the leader answers those
        // for systems nobody holds. The rest wait for the collector that holds their system.
        if (claims_ && (target == systems_.end() || !target->Claimed)) {
            const bool unclaimed = target == systems_.end() ? !claims_->claimedByAnyone(serial)
                                                            : claims_->holderOf(serial).isEmpty();
            if (!(unclaimed && claims_->leader()))
                continue;
        }
        int reply = reply::Unreachable;
        std::optional<TerminalRequest> request;
        if (target != systems_.end() && target->LinkState != LinkState::Offline) {
            request = ParseTerminalRequest(row.value(db::column::TrmReq_Requesttype),
                                           row.value(db::column::TrmReq_Attributes).toString());
            reply = reply::Unrecognised;
        }
        if (request) {
            // Sent to the logger: this uses the step's budget.
            --budget;
            target->Channel.reach(timings_.deviceServerSeconds);
            int firstClear = 1;
            exchange_.setChannel(target->Channel);
            exchange_.request = RequestFrame(*request, &firstClear);
            const devlink::Result result = exchange_.run(firstClear, exchange_.response);
            reply = RequestReply(request->type, result,
                                 result == devlink::Success ? quint8(exchange_.response[0]) : 0);
            target->Channel.release();
        }
        // The answer and the change it made are written together, after the exchange: the
        // database is never held while the logger is waited for.
        const ClaimGuard guard(db_, claims_,
                               target != systems_.end() && target->Claimed ? serial : QString());
        db::Transaction transaction(db_);
        bool stored = transaction.isActive();
        if (reply == reply::CarriedOut)
            stored = stored && applyChange(db_, *request, serial);
        row.set(db::column::TrmReq_Requestreply, QVariant::fromValue<qint16>(qint16(reply)));
        row.set(db::column::TrmReq_Requestcompleted, QVariant::fromValue<qint16>(1));
        stored = stored && requests.update(row) && transaction.commit();
        if (!stored)
            reportDatabaseError();
    }
}

} // namespace scan
