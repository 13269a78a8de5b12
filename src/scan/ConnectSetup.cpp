// Connect set-up and closing down: the system list, the grid rows and the serial channels of the
// connected period, and their release.
#include "app/SystemsGrid.h"
#include "db/RowSet.h"
#include "link/DeviceLink.h"
#include "link/ValueDecoders.h"
#include "scan/ScanEngine.h"
#include "scan/ScanHost.h"

namespace scan {

bool ScanEngine::ConnectSetup() {
    SystemsLoaded_ = true;
    systemsInfo_ = std::make_unique<db::QuerySet>(db_);
    if (!systemsInfo_->open(QStringLiteral("Systems_Info"), QStringLiteral("*"),
                            QStringLiteral("SyI_Used=1"))) {
        // Tried again at the next cycle.
        SystemsLoaded_ = false;
        systemsInfo_.reset();
        reportDatabaseError();
        return false;
    }
    const int n = static_cast<int>(systemsInfo_->size());
    systems_.assign(static_cast<size_t>(n), ScanSystem{});
    memoryBlocked_.assign(static_cast<size_t>(n), false);
    QList<QStringList> rows;
    int channel = 0;
    for (int u = 0; u < n; ++u) {
        const db::Row& row = (*systemsInfo_)[u];
        ScanSystem& s = systems_[u];
        s.SerialNumber = row.value("SyI_Serialnumber").toString();
        const QString aux = row.value("SyI_Aux1").toString();
        if (row.value("SyI_Commport").toInt() == 0) {
            s.ChannelKind = 0;
            s.HostAddress = devlink::AddressPart(aux, 0);
            s.HostPort = devlink::AddressPart(aux, 1).toInt();
            s.ChannelIndex = 0;
        } else {
            s.ChannelKind = 1;
            s.ComPort = qint16(aux.section(u'-', 0, 0).toInt());
            s.BitRate = aux.section(u'-', 1).toInt();
            s.ChannelIndex = qint16(channel);
            if (channel > 0)
                link_.CreateSerialChannel(channel);
            // A port that cannot be opened is not reported here: its system simply never answers.
            link_.OpenSerialChannel(channel, s.ComPort, s.BitRate);
            ++channel;
        }
        rows.append(app::SystemGridCells(row));
    }
    serialChannels_ = channel;
    host_.setSystemRows(rows);
    for (int u = 0; u < n; ++u)
        host_.setOnlineCell(u, LinkState::Offline);
    return true;
}

void ScanEngine::CloseDown() {
    PingRequest.stop();
    SystemScan.stop();
    NewTrmReqCheck.stop();
    if (systemsInfo_) {
        db::Transaction transaction(db_);
        bool stored = transaction.isActive();
        for (db::Row& row : systemsInfo_->rows()) {
            row.assign(QStringLiteral("SyI_Online"), 0);
            stored = stored && systemsInfo_->update(row);
        }
        if (!(stored && transaction.commit()))
            reportDatabaseError();
        systemsInfo_.reset();
    }
    for (int index = std::max(serialChannels_ - 1, 0); index >= 0; --index) {
        link_.CloseSerialChannel(index);
        if (index > 0)
            link_.RemoveSerialChannel(index);
    }
    link_.DisconnectDeviceServer(0);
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
