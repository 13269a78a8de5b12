#pragma once

#include "devlink/LoggerChannel.h"
#include "scan/Collectors.h"
#include "scan/ScanHost.h"
#include "scan/ScanStep.h"
#include "scan/ScanSystem.h"
#include "scan/ScanTimings.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace audit {
class Trail;
struct Entry;
} // namespace audit
namespace base {
class Clock;
}
namespace db {
class DbConnection;
}
namespace devlink {
class DeviceLink;
}

namespace scan {

class Claims;

// The scan of all registered systems while connected: each cycle visits every system in the order
// of its Systems_Info row, serves the terminals' pending requests, checks the link of an offline
// system or mirrors an online one into the database, and re-arms SystemScan for the next cycle.
//
// Single thread: a cycle runs inside the connect command or the SystemScan tick and yields to the
// event loop while it waits; re-entry is prevented by the timers being off while a cycle runs.
class ScanEngine : public QObject, public ScanControl {
    Q_OBJECT

public:
    ScanEngine(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, base::Clock& clock,
               ScanTimings timings = {}, QObject* parent = nullptr);
    ~ScanEngine() override;

    // The connect command's part: start PingRequest and run the first cycle.
    void StartScan() override;
    void AbortExchange() override;
    // A disconnect asked for from outside a window (a command run against the service): a scan
    // waiting for its next cycle closes down now; a running cycle does after its step.
    void CloseDownSoon();
    // One cycle; the first after connect builds the system list first, and a cycle that finds a
    // disconnect or exit request closes the connection down instead.
    void RunScanCycle();
    // The SystemScan tick: both cycle timers off, then a cycle.
    void SystemScanTick();

    // Several collectors share a PostgreSQL database: this scan serves only the systems this
    // collector claims at each cycle start. Set while disconnected.
    void setCollector(const std::optional<Collector>& collector);
    const Claims* claims() const { return claims_.get(); }
    // The audit trail the scan records its connect (once the system list is loaded), its disconnect
    // (with the systems set off line) and a collector's takeovers in; none: nothing recorded.
    void setTrail(audit::Trail* trail) { trail_ = trail; }

    const std::vector<ScanSystem>& systems() const { return systems_; }
    const std::deque<bool>& memoryBlocked() const { return memoryBlocked_; }
    bool systemsLoaded() const { return SystemsLoaded_; }
    // The SystemScan interval chosen at the end of the last cycle.
    int lastInterval() const { return lastInterval_; }
    // One line about the scan for the service manager.
    QString statusSummary() const { return StatusSummary(systems_, lastCycleMs_, lastDatabaseError_); }
    // The timers of the connected period: the next cycle, pending terminal requests while the
    // scan waits, and the terminals' ping requests.
    const QTimer& systemScanTimer() const { return SystemScan_; }
    const QTimer& requestCheckTimer() const { return NewTrmReqCheck_; }
    const QTimer& pingTimer() const { return PingRequest_; }

Q_SIGNALS:
    // A cycle ended (re-armed, or closed down).
    void cycleFinished();
    // One system step ended, after its link state was written.
    void systemStepFinished(int system);

private:
    // Connect set-up and closing down.
    bool ConnectSetup();
    void CloseDown();

    // The cycle.
    bool databaseReady();
    bool databaseUsable() const;
    void systemStep(int u);
    bool linkCheck(int u, StepContext& step);
    void onlineSections(int u, StepContext& step);
    // Live condition, events, records and event log of an online system, until one fails.
    SectionResult sections(int u, StepContext& step);
    void stepEnd(int u);
    // databaseReady: the cycle could use the database to its end; opened: it was open at the start.
    void endOfCycle(bool databaseReady, bool opened);
    bool requestsPending();
    void reportDatabaseError();
    void reportDatabaseProblem(const QString& cause);
    StepContext context(int u);
    void noteLinkVerdict(ScanSystem& s, LinkVerdict verdict, const QString& detail = {});

    // Terminal requests and pings.
    void ServeTerminalRequests();
    // Several collectors: the claims follow collectors that came or went within a long cycle.
    void followCollectors();
    // One entry for the systems a refresh of the claims took (Claims::takeTaken).
    void recordTakeover();
    bool record(const audit::Entry& entry);
    void NewTrmReqCheckTick();
    void PingRequestTick();

    db::DbConnection& db_;
    devlink::DeviceLink& link_;
    ScanHost& host_;
    base::Clock& clock_;
    ScanTimings timings_;

    QTimer SystemScan_;
    QTimer NewTrmReqCheck_;
    QTimer PingRequest_;
    bool SystemsLoaded_ = false;
    std::vector<ScanSystem> systems_;
    std::deque<bool> memoryBlocked_;
    QDateTime CycleStart_;
    QDateTime collectorsLooked_; // several collectors: when this one last looked who is live
    devlink::Exchange exchange_; // the request and the response, for one system after the other
    QByteArray response2_;
    std::unique_ptr<Claims> claims_;
    audit::Trail* trail_ = nullptr;
    int current_ = -1;       // the system whose step runs
    bool contacted_ = false; // its logger was asked something in this step
    QString lastDatabaseError_;
    bool running_ = false;
    bool databaseTrouble_ = false;
    bool errorShown_ = false;
    int serialChannels_ = 0;
    int lastInterval_ = 0;
    qint64 lastCycleMs_ = 0; // how long the last cycle took
};

} // namespace scan
