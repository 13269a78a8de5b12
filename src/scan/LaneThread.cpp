/*
 * Runs one scan lane in a QThread of its own. The constructor starts the thread and queues build
 * onto an anchor QObject that lives there, so the database connection, device link, forwarding
 * host, audit trail, claims and ScanLane are all made in that thread. post queues later work
 * through the same anchor and drops it once the lane has closed down. The destructor blocks until
 * the parts are destroyed in the lane's thread, then stops the thread. ForwardingHost turns the
 * lane's host calls into LaneReports calls, which hand them over to the scan's thread.
 */
#include "scan/LaneThread.h"

#include "scan/ScanLog.h"

namespace scan {

namespace {

// The window's host as a lane in another thread sees it: the close-down flags read as they stand,
// everything shown handed over to the scan's thread.
class ForwardingHost final : public ScanHost {
public:
    ForwardingHost(LaneReports& reports, int lane)
        : reports_(reports)
        , lane_(lane) {}

    bool disconnectRequested() const override { return reports_.disconnectRequested(); }
    bool terminateRequested() const override { return reports_.terminateRequested(); }
    void setOnlineCell(int system, LinkState state) override { reports_.onlineCell(system, state); }
    void setSystemHealth(int system, const SystemHealth& health) override {
        reports_.systemHealth(system, health);
    }
    // The lane's index goes with the text so that the scan can tell one lane's trouble from
    // another's.
    void setStatusText(const QString& text) override { reports_.statusText(lane_, text); }
    // The grid's rows and the end of the scan are the scan's own, never a lane's.
    void setSystemRows(const QList<QStringList>&) override {}
    void clearOnlineColumn() override {}
    void restoreIdle() override {}
    void endProcess() override {}

private:
    // Held by reference: the LaneReports given to LaneThread must outlive the lane's parts.
    LaneReports& reports_;
    int lane_;
};

} // namespace

// Members are destroyed in reverse order of declaration, so the lane goes first, before the
// claims, trail, host, link and connection it refers to.
struct LaneThread::Parts {
    db::DbConnection db;
    std::unique_ptr<devlink::DeviceLink> link;
    std::unique_ptr<ForwardingHost> host;
    std::unique_ptr<audit::Trail> trail;
    std::unique_ptr<SharedClaims> claims;
    std::unique_ptr<ScanLane> lane;
    bool closed = false; // nothing more is asked of a lane that closed down
};

LaneThread::LaneThread(Setup setup, base::Clock& clock, LaneReports& reports)
    : anchor_(new QObject) {
    thread_.setObjectName(QStringLiteral("lane %1").arg(setup.lane));
    // The anchor is moved before the thread starts, so every queued call on it runs in the lane's
    // thread.
    anchor_->moveToThread(&thread_);
    thread_.start();
    // Queued: build runs once the thread's event loop picks it up. The clock and reports are
    // captured by reference and must outlive this object.
    QMetaObject::invokeMethod(
        anchor_,
        [this, setup = std::move(setup), &clock, &reports]() mutable {
            build(std::move(setup), clock, reports);
        },
        Qt::QueuedConnection);
}

void LaneThread::build(Setup setup, base::Clock& clock, LaneReports& reports) {
    parts_ = std::make_unique<Parts>();
    Parts& p = *parts_;
    p.db.setWriteGate(setup.gate);
    setup.database.applicationName = LaneApplicationName(setup.database.applicationName);
    // A connection that fails to open is only logged; the lane is still built and its first cycle
    // run.
    if (!p.db.open(setup.database))
        qCWarning(lcScan).noquote() << "lane" << setup.lane
                                    << "cannot open the database:" << p.db.lastError().description;
    p.link = std::make_unique<devlink::DeviceLink>(setup.portPath, setup.link);
    p.host = std::make_unique<ForwardingHost>(reports, setup.lane);
    p.lane = std::make_unique<ScanLane>(p.db, *p.link, *p.host, clock, setup.timings);
    if (setup.trail) {
        p.trail = std::make_unique<audit::Trail>(*setup.trail);
        p.lane->setTrail(p.trail.get());
    }
    // Claims are made only when both a board and a collector were given; otherwise the lane runs
    // without them.
    if (setup.board && setup.collector) {
        p.claims = std::make_unique<SharedClaims>(*setup.board, p.db, *setup.collector, setup.lane == 0);
        p.lane->setClaims(p.claims.get());
    }
    ScanLane& lane = *p.lane;
    const int index = setup.lane;
    // With the lane as context object, these lambdas run in the lane's thread and are disconnected
    // when the lane is destroyed.
    QObject::connect(&lane, &ScanLane::systemStepFinished, &lane,
                     [&reports](int u) { reports.stepFinished(u); });
    QObject::connect(&lane, &ScanLane::cycleFinished, &lane, [&reports, &lane, index] {
        if (lane.loaded())
            reports.cycleEnded(index, lane.counts());
    });
    // closed is set before the report, so that any post arriving from then on finds the lane
    // closed and is dropped.
    lane.setOnStop([&reports, &lane, &p, index] {
        lane.closeDown(false);
        p.closed = true;
        reports.closed(index);
    });
    lane.leaveRequestPollToScan();
    lane.adopt(setup.systems, setup.everyone, setup.answersUnknown);
    lane.RunScanCycle();
}

LaneThread::~LaneThread() {
    // BlockingQueuedConnection makes the caller wait until the parts are destroyed in the lane's
    // thread. Called from that thread itself, it would deadlock.
    QMetaObject::invokeMethod(
        anchor_, [this] { parts_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    // The thread has stopped by now, so the anchor can be deleted directly.
    delete anchor_;
}

void LaneThread::post(std::function<void(ScanLane&)> f) {
    QMetaObject::invokeMethod(
        anchor_,
        [this, f = std::move(f)] {
            // Checked in the lane's thread when the call runs: work posted after the lane closed
            // down or after the parts were reset is dropped.
            if (parts_ && parts_->lane && !parts_->closed)
                f(*parts_->lane);
        },
        Qt::QueuedConnection);
}

} // namespace scan
