// Connect set-up and closing down: the system list, the grid rows, the lanes and the serial
// channels of the connected period, and their release.
#include "audit/AuditTrail.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "registry/SystemRows.h"
#include "scan/Claims.h"
#include "scan/Lanes.h"
#include "scan/ScanEngine.h"
#include "scan/ScanLane.h"
#include "scan/ScanLog.h"

#include <QSet>

namespace scan {

ScanLane::Load ScanEngine::ConnectSetup() {
    db::QuerySet registered(db_);
    if (!registered.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("*"),
                         QStringLiteral("SyI_Used=1")))
        return ScanLane::Load::Failed; // tried again at the next cycle
    if (!record({audit::action::Connect, {}, std::nullopt, {}}))
        return ScanLane::Load::Failed; // the same
    SystemsLoaded_ = true;
    std::vector<RegisteredSystem> systems;
    std::vector<QString> lines;
    QList<QStringList> rows;
    auto serials = std::make_shared<QSet<QString>>();
    for (const db::Row& row : registered.rows()) {
        RegisteredSystem s;
        s.serial = row.value(db::column::SyI_Serialnumber).toString();
        // A second row for one serial number is a terminal's mistake: scanning the system twice
        // would download its event log twice.
        if (serials->contains(s.serial)) {
            qCWarning(lcScan).noquote() << "a second Systems_Info row for" << s.serial << "is skipped";
            continue;
        }
        serials->insert(s.serial);
        const QString aux = row.value(db::column::SyI_Aux1).toString();
        s.address = devlink::ParseSystemAddress(row.value(db::column::SyI_Commport).toInt(), aux);
        if (!s.address.valid)
            qCWarning(lcScan).noquote()
                << s.serial << "has the address" << aux << "that cannot be used: it stays offline";
        // A collector opens only the COM ports its own machine has (named in its [Ports]).
        s.openPort = s.address.serial && s.address.valid &&
                     (!collector_ || collector_->mayServeCom(s.address.comPort));
        s.index = int(systems.size());
        systems.push_back(s);
        lines.push_back(LineOf(s.address));
        rows.append(registry::SystemGridCells(row));
    }
    everyone_ = serials;
    const std::vector<int> lanes = AssignLanes(lines, laneLimit_);
    const bool single = LaneCount(lanes) <= 1;
    if (single)
        lane_.adopt(systems, everyone_, true);
    host_.setSystemRows(rows);
    for (int u = 0; u < static_cast<int>(systems.size()); ++u)
        host_.setOnlineCell(u, LinkState::Offline);
    if (single)
        return ScanLane::Load::Loaded;
    startLanes(systems, lanes);
    return ScanLane::Load::Elsewhere;
}

void ScanLane::adopt(const std::vector<RegisteredSystem>& registered,
                     std::shared_ptr<const QSet<QString>> everyone, bool answersUnknown) {
    everyone_ = std::move(everyone);
    answersUnknown_ = answersUnknown;
    loaded_ = true;
    systems_.clear();
    places_.clear();
    int channel = 0;
    for (const RegisteredSystem& r : registered) {
        ScanSystem s;
        s.SerialNumber = r.serial;
        // A network system uses TCP channel 0; a serial one its own serial channel.
        s.Channel = link_.loggerChannel(r.address, r.openPort ? channel : 0);
        if (r.openPort) {
            // A port that cannot be opened leaves its system offline: the log says why.
            QString why;
            if (!s.Channel.open(timings_.deviceServerSeconds, &why))
                qCWarning(lcScan).noquote() << s.SerialNumber << "on COM" + QString::number(r.address.comPort)
                                            << "cannot be opened:" << why << "- it stays offline";
            ++channel;
        }
        systems_.push_back(s);
        places_.push_back(r.index);
    }
    serialChannels_ = channel;
    memoryBlocked_.assign(systems_.size(), false);
}

void ScanLane::closeDown(bool recordDisconnect) {
    SystemScan_.stop();
    NewTrmReqCheck_.stop();
    if (loaded_) {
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
        if (recordDisconnect)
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
    loaded_ = false;
    systems_.clear();
    places_.clear();
    memoryBlocked_.clear();
}

// One lane: the lane closed down inside its cycle, the disconnect recorded with it.
void ScanEngine::CloseDown() {
    PingRequest_.stop();
    lane_.closeDown(SystemsLoaded_);
    finishCloseDown();
}

// Every lane has closed down: the scan's own part.
void ScanEngine::finishCloseDown() {
    PingRequest_.stop();
    watch_.stop();
    host_.clearOnlineColumn();
    SystemsLoaded_ = false;
    if (host_.terminateRequested())
        host_.endProcess();
    else
        host_.restoreIdle();
}

} // namespace scan
