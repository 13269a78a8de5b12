#pragma once

#include "scan/LaneThread.h"

#include <atomic>

namespace scan {

// The scan of all registered systems while connected. The systems on one line (a COM port, a
// device server) form one lane with it; lanes run at the same time, each in a thread of its own
// with its own database connection and channels, up to the lane limit (beyond it a lane takes
// several lines). Each lane cycles through its systems at its own pace (ScanLane).
//
// With one lane (one line, or a limit of one) the lane runs in this thread on the scan's own
// connection and link: a cycle runs inside the connect command or the SystemScan tick and yields to
// the event loop while it waits.
//
// What stays here, in the window's thread: the connect's system list and grid, the terminals' ping
// requests, the status line and the service's summary, Disconnect and Exit (every lane closes down
// at its next step boundary, then the scan closes).
class ScanEngine : public QObject, public ScanControl, private LaneReports {
    Q_OBJECT

public:
    ScanEngine(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, base::Clock& clock,
               ScanTimings timings = {}, QObject* parent = nullptr);
    ~ScanEngine() override;

    // The connect command's part: start PingRequest and run the first cycle (of one lane), or start
    // the lanes.
    void StartScan() override;
    void AbortExchange() override;
    void CloseDownRequested() override;
    // A disconnect asked for from outside a window (a command run against the service): a lane
    // waiting for its next cycle closes down now; a running one does after its step.
    void CloseDownSoon();
    // One cycle; the first after connect builds the system list first, and a cycle that finds a
    // disconnect or exit request closes the connection down instead. With several lanes: a cycle
    // of every lane, at once, waited for.
    void RunScanCycle();
    // The SystemScan tick: both cycle timers off, then a cycle.
    void SystemScanTick();

    // Several collectors share a PostgreSQL database: the scan serves only the systems this
    // collector claims. Set while disconnected.
    void setCollector(const std::optional<Collector>& collector);
    const Claims* claims() const { return claims_.get(); }
    // The audit trail the scan records its connect, its disconnect and a collector's takeovers in;
    // none: nothing recorded.
    void setTrail(audit::Trail* trail);
    // The most lanes the scan runs at once (at least one). Set while disconnected.
    void setLaneLimit(int lanes) { laneLimit_ = std::max(lanes, 1); }
    int laneLimit() const { return laneLimit_; }
    // The lanes of the connected period: one, or those in threads of their own.
    int lanes() const { return threads_.empty() ? 1 : int(threads_.size()); }

    // One lane: its systems, their state and timers. (Several lanes keep theirs to themselves.)
    const std::vector<ScanSystem>& systems() const { return lane_.systems(); }
    const std::deque<bool>& memoryBlocked() const { return lane_.memoryBlocked(); }
    bool systemsLoaded() const { return SystemsLoaded_; }
    // The SystemScan interval chosen at the end of the last cycle.
    int lastInterval() const { return lane_.lastInterval(); }
    // One line about the scan for the service manager.
    QString statusSummary() const;
    const QTimer& systemScanTimer() const { return lane_.systemScanTimer(); }
    const QTimer& requestCheckTimer() const { return lane_.requestCheckTimer(); }
    const QTimer& pingTimer() const { return PingRequest_; }

Q_SIGNALS:
    // A cycle ended (re-armed, or closed down); with several lanes, cycles of lanes ended (told
    // within a second, at most once a second) or the scan closed down.
    void cycleFinished();
    // One system step ended, after its link state was written.
    void systemStepFinished(int system);

private:
    // Connect set-up (the one lane's loader) and closing down.
    ScanLane::Load ConnectSetup();
    void CloseDown();
    void finishCloseDown();
    void startLanes(const std::vector<RegisteredSystem>& systems, const std::vector<int>& lanes);
    // Several lanes: the window's close-down flags read into what the lanes see; false when none.
    bool watchStop();
    void stopLanes();
    void postToLanes(const std::function<void(ScanLane&)>& f);
    // Several lanes of a collector: the claims looked at on this connection and published to them.
    bool lookAtClaims();
    // Several lanes: the pending terminal requests looked for once for all lanes; the lanes they
    // wait for are woken.
    void pollRequests();

    bool record(const audit::Entry& entry);
    bool databaseUsable() const;
    void PingRequestTick();

    // LaneReports: called in the lanes' threads, handed over to this one.
    bool disconnectRequested() const override { return disconnecting_; }
    bool terminateRequested() const override { return terminating_; }
    void onlineCell(int system, LinkState state) override;
    void systemHealth(int system, const SystemHealth& health) override;
    void statusText(int lane, const QString& text) override;
    void stepFinished(int system) override;
    void cycleEnded(int lane, const ScanCounts& counts) override;
    void closed(int lane) override;

    db::DbConnection& db_;
    devlink::DeviceLink& link_;
    ScanHost& host_;
    base::Clock& clock_;
    ScanTimings timings_;
    std::optional<Collector> collector_;
    std::unique_ptr<Claims> claims_; // on this connection; the one lane's, or published to the lanes
    audit::Trail* trail_ = nullptr;
    int laneLimit_ = 1;

    // The one lane, in this thread; with several lanes it only loads the systems.
    ScanLane lane_;
    QTimer PingRequest_;
    bool SystemsLoaded_ = false;
    std::shared_ptr<const QSet<QString>> everyone_;

    // Several lanes.
    std::vector<std::unique_ptr<LaneThread>> threads_;
    std::vector<ScanSystem> claimed_; // every system, as the claims are looked at for the lanes
    ClaimBoard board_;
    quint64 claimsVersion_ = 0;
    QTimer claimsLook_;
    QTimer lanesCycled_;
    QTimer requestPoll_;
    QHash<QString, int> laneOf_; // serial number -> its lane // several lanes: cycleFinished a moment after
                                 // lanes ended their cycles
    std::shared_ptr<db::WriteGate> gate_;
    QTimer watch_; // reads the window's close-down flags
    std::atomic<bool> disconnecting_ = false;
    std::atomic<bool> terminating_ = false;
    std::vector<ScanCounts> laneCounts_;
    std::vector<quint64> laneCycles_;
    std::vector<bool> laneTrouble_;
    int lanesClosed_ = 0;
    bool tearingDown_ = false; // the scan goes with the program: nothing more is shown
};

} // namespace scan
