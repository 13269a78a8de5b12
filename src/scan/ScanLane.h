#pragma once

#include "devlink/LoggerChannel.h"
#include "scan/Collectors.h"
#include "scan/ScanHost.h"
#include "scan/ScanStep.h"
#include "scan/ScanSystem.h"
#include "scan/ScanTimings.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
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

class ClaimView;

// A registered system as the connect loads it from Systems_Info: where the lane finds it.
struct RegisteredSystem {
    QString serial;
    devlink::LoggerAddress address;
    int index = 0;        // its place in the system list and the grid
    bool openPort = true; // a serial system whose COM port this server opens (a collector's own)
};

// The entry for the systems a look at the claims took, if it took any; false when the database failed.
bool RecordTakeover(ClaimView& claims, audit::Trail* trail, db::DbConnection& db);

// One lane of the scan: the systems on some lines, visited one after the other in the order of
// their Systems_Info rows. Each cycle serves the terminals' pending requests for them, checks the
// link of an offline system or mirrors an online one into the database, and re-arms SystemScan for
// the next cycle at the pace of what is still pending in the lane.
//
// A lane works on its own database connection and device link and in its own thread; it waits
// inside its cycle by running its thread's event loop. Re-entry is prevented by the timers being
// off while a cycle runs. The host it reports to is the window's own for a single lane, else one
// that forwards to the window's thread.
class ScanLane : public QObject {
    Q_OBJECT

public:
    ScanLane(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, base::Clock& clock,
             ScanTimings timings = {}, QObject* parent = nullptr);
    ~ScanLane() override;

    // Several collectors share a PostgreSQL database: the lane serves only the systems this
    // collector claims. None: every system is served. Set while not loaded.
    void setClaims(ClaimView* claims) { claims_ = claims; }
    // The audit trail the lane records a collector's takeovers in; none: nothing recorded.
    void setTrail(audit::Trail* trail) { trail_ = trail; }

    // How a lane's cycle starts before its systems are loaded: Loaded when they are now (adopt was
    // called), Failed when the database failed (the cycle ends and is tried again), Elsewhere when
    // the systems went to other lanes (the cycle ends; this lane stays idle).
    enum class Load { Loaded, Failed, Elsewhere };
    void setLoader(std::function<Load()> loader) { loader_ = std::move(loader); }
    // What happens when a cycle finds a close down asked for; the lane's part is closeDown().
    void setOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }

    // The lane's systems; their channels are made on this lane's device link, a serial system's
    // port opened. `everyone`: every system of the scan (a request for a serial number outside it
    // is for no system); `answersUnknown`: this lane answers those.
    void adopt(const std::vector<RegisteredSystem>& systems, std::shared_ptr<const QSet<QString>> everyone,
               bool answersUnknown);
    // The lane's part of closing down: its timers stopped, its claimed systems set off line (and
    // with recordDisconnect the disconnect entry in the same transaction), its channels closed and
    // its claims let go of. The lane is not loaded after it.
    void closeDown(bool recordDisconnect);

    // One cycle.
    void RunScanCycle();
    // The SystemScan tick: both cycle timers off, then a cycle.
    void SystemScanTick();
    // A disconnect asked for from outside a window: a lane waiting for its next cycle closes down
    // now; a running cycle does after its step.
    void CloseDownSoon();
    // The process is closing: the exchange in progress ends at once, and a waiting lane closes.
    void AbortExchange();
    // The lane does not look for pending terminal requests itself while it waits: its scan looks for
    // all lanes at once and wakes the lane a request waits for.
    void leaveRequestPollToScan() { ownRequestPoll_ = false; }
    // A terminal request, or a change of the claims, waits for this lane: a lane that would wait
    // longer than the poll starts its next cycle now.
    void wake();

    bool loaded() const { return loaded_; }
    bool running() const { return running_; }
    const std::vector<ScanSystem>& systems() const { return systems_; }
    const std::deque<bool>& memoryBlocked() const { return memoryBlocked_; }
    int lastInterval() const { return lastInterval_; }
    ScanCounts counts() const;
    const QTimer& systemScanTimer() const { return SystemScan_; }
    const QTimer& requestCheckTimer() const { return NewTrmReqCheck_; }

Q_SIGNALS:
    // A cycle ended (re-armed, or closed down).
    void cycleFinished();
    // One system step ended, after its link state was written (the system's place in the list).
    void systemStepFinished(int system);

private:
    bool databaseReady();
    bool databaseUsable() const;
    bool stopRequested() const;
    void systemStep(int u);
    bool linkCheck(int u, StepContext& step);
    void onlineSections(int u, StepContext& step);
    SectionResult sections(int u, StepContext& step);
    void stepEnd(int u);
    void endOfCycle(bool databaseReady, bool opened);
    bool requestsPending();
    // A pending request for this serial number is this lane's to answer.
    bool serves(const QString& serial) const;
    void reportDatabaseError();
    void reportDatabaseProblem(const QString& cause);
    StepContext context(int u);
    void noteLinkVerdict(ScanSystem& s, LinkVerdict verdict, const QString& detail = {});

    void ServeTerminalRequests();
    void followCollectors();
    void recordTakeover();
    bool record(const audit::Entry& entry);
    void NewTrmReqCheckTick();

    db::DbConnection& db_;
    devlink::DeviceLink& link_;
    ScanHost& host_;
    base::Clock& clock_;
    ScanTimings timings_;
    std::function<Load()> loader_;
    std::function<void()> onStop_;

    QTimer SystemScan_;
    QTimer NewTrmReqCheck_;
    bool loaded_ = false;
    std::vector<ScanSystem> systems_;
    std::vector<int> places_; // each system's place in the scan's list
    std::deque<bool> memoryBlocked_;
    std::shared_ptr<const QSet<QString>> everyone_;
    bool answersUnknown_ = true;
    bool ownRequestPoll_ = true;
    QDateTime CycleStart_;
    QDateTime collectorsLooked_;
    devlink::Exchange exchange_;
    QByteArray response2_;
    ClaimView* claims_ = nullptr;
    audit::Trail* trail_ = nullptr;
    int current_ = -1;
    bool contacted_ = false;
    QString lastDatabaseError_;
    bool running_ = false;
    bool databaseTrouble_ = false; // in this cycle
    bool stepTrouble_ = false;     // in this system's step
    bool errorShown_ = false;
    int serialChannels_ = 0;
    int lastInterval_ = 0;
    qint64 lastCycleMs_ = 0;
};

} // namespace scan
