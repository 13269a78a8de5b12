// Connect set-up and closing down: the system list, the grid rows and the serial channels of the
// connected period, and their release.
#include "audit/AuditTrail.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "registry/SystemRows.h"
#include "scan/Claims.h"
#include "scan/ScanEngine.h"
#include "scan/ScanLog.h"

#include <QSet>

namespace scan {

bool ScanEngine::ConnectSetup() {
    db::QuerySet registered(db_);
    if (!registered.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("*"),
                         QStringLiteral("SyI_Used=1"))) {
        reportDatabaseError(); // tried again at the next cycle
        return false;
    }
    if (!record({audit::action::Connect, {}, std::nullopt, {}})) {
        reportDatabaseError(); // the same
        return false;
    }
    SystemsLoaded_ = true;
    systems_.clear();
    QList<QStringList> rows;
    QSet<QString> serials;
    int channel = 0;
    for (const db::Row& row : registered.rows()) {
        ScanSystem s;
        s.SerialNumber = row.value(db::column::SyI_Serialnumber).toString();
        // A second row for one serial number is a terminal's mistake: scanning the system twice
        // would download its event log twice.
        if (serials.contains(s.SerialNumber)) {
            qCWarning(lcScan).noquote() << "a second Systems_Info row for" << s.SerialNumber << "is skipped";
            continue;
        }
        serials.insert(s.SerialNumber);
        const QString aux = row.value(db::column::SyI_Aux1).toString();
        const devlink::LoggerAddress address =
            devlink::ParseSystemAddress(row.value(db::column::SyI_Commport).toInt(), aux);
        if (!address.valid)
            qCWarning(lcScan).noquote()
                << s.SerialNumber << "has the address" << aux << "that cannot be used: it stays offline";
        // A network system uses TCP channel 0; a serial one its own serial channel, but a collector
        // opens only the COM ports its own machine has (named in its [Ports]).
        const bool ownPort =
            address.serial && address.valid && (!claims_ || claims_->self().mayServeCom(address.comPort));
        s.Channel = link_.loggerChannel(address, ownPort ? channel : 0);
        if (ownPort) {
            // A port that cannot be opened leaves its system offline: the log says why.
            QString why;
            if (!s.Channel.open(timings_.deviceServerSeconds, &why))
                qCWarning(lcScan).noquote() << s.SerialNumber << "on COM" + QString::number(address.comPort)
                                            << "cannot be opened:" << why << "- it stays offline";
            ++channel;
        }
        systems_.push_back(s);
        rows.append(registry::SystemGridCells(row));
    }
    serialChannels_ = channel;
    memoryBlocked_.assign(systems_.size(), false);
    host_.setSystemRows(rows);
    for (int u = 0; u < static_cast<int>(systems_.size()); ++u)
        host_.setOnlineCell(u, LinkState::Offline);
    return true;
}

void ScanEngine::CloseDown() {
    PingRequest_.stop();
    SystemScan_.stop();
    NewTrmReqCheck_.stop();
    if (SystemsLoaded_) {
        db::Transaction transaction(db_);
        bool stored = transaction.isActive();
        for (const ScanSystem& s : systems_)
            stored =
                stored &&
                (!s.Claimed || db::execute(db_,
                                           QStringLiteral("UPDATE ") + QLatin1String(db::table::SystemsInfo) +
                                               QStringLiteral(" SET SyI_Online=0 "
                                                              "WHERE SyI_Serialnumber=? AND SyI_Used=1"),
                                           {s.SerialNumber}));
        // The entry last: the trail's lock is always the last one a transaction takes, so that no
        // two writers wait on each other.
        stored = stored && record({audit::action::Disconnect, {}, std::nullopt, {}});
        if (!(stored && transaction.commit()))
            reportDatabaseError();
    }
    for (int index = std::max(serialChannels_ - 1, 0); index >= 0; --index) {
        link_.CloseSerialChannel(index);
        if (index > 0)
            link_.RemoveSerialChannel(index);
    }
    link_.DisconnectDeviceServer(0);
    if (claims_)
        claims_->releaseAll(); // the other collectors take the systems at their next cycle
    serialChannels_ = 0;
    host_.clearOnlineColumn();
    SystemsLoaded_ = false;
    systems_.clear();
    memoryBlocked_.clear();
    if (host_.terminateRequested())
        host_.endProcess();
    else
        host_.restoreIdle();
}

} // namespace scan
