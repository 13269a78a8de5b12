#include "scan/ScanEngine.h"

#include "audit/AuditTrail.h"
#include "base/EventWait.h"
#include "db/DbConnection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/WriteGate.h"
#include "devlink/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/Lanes.h"
#include "scan/ScanLog.h"
#include "scan/TerminalRequests.h"

#include <algorithm>

namespace scan {

namespace {

// How often the window's Disconnect and Exit are looked for while lanes run in their threads.
constexpr int WatchMs = 100;

} // namespace

ScanEngine::ScanEngine(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, base::Clock& clock,
                       ScanTimings timings, QObject* parent)
    : QObject(parent)
    , db_(db)
    , link_(link)
    , host_(host)
    , clock_(clock)
    , timings_(timings)
    , lane_(db, link, host, clock, timings) {
    PingRequest_.setSingleShot(true);
    PingRequest_.setObjectName(QStringLiteral("PingRequest"));
    PingRequest_.setInterval(timings_.pingMs);
    connect(&PingRequest_, &QTimer::timeout, this, &ScanEngine::PingRequestTick);
    watch_.setInterval(WatchMs);
    connect(&watch_, &QTimer::timeout, this, &ScanEngine::watchStop);
    lanesCycled_.setSingleShot(true);
    lanesCycled_.setInterval(1000);
    connect(&lanesCycled_, &QTimer::timeout, this, &ScanEngine::cycleFinished);
    requestPoll_.setInterval(timings_.requestPollMs);
    connect(&requestPoll_, &QTimer::timeout, this, &ScanEngine::pollRequests);
    claimsLook_.setInterval(timings_.collectorsLookMs);
    connect(&claimsLook_, &QTimer::timeout, this, &ScanEngine::lookAtClaims);
    lane_.setLoader([this] { return ConnectSetup(); });
    lane_.setOnStop([this] { CloseDown(); });
    connect(&lane_, &ScanLane::cycleFinished, this, &ScanEngine::cycleFinished);
    connect(&lane_, &ScanLane::systemStepFinished, this, &ScanEngine::systemStepFinished);
}

ScanEngine::~ScanEngine() {
    stopLanes();
}

void ScanEngine::setCollector(const std::optional<Collector>& collector) {
    collector_ = collector;
    claims_ = collector ? std::make_unique<Claims>(db_, *collector) : nullptr;
    lane_.setClaims(claims_.get());
}

void ScanEngine::setTrail(audit::Trail* trail) {
    trail_ = trail;
    lane_.setTrail(trail);
}

void ScanEngine::StartScan() {
    PingRequest_.start();
    RunScanCycle();
}

void ScanEngine::AbortExchange() {
    if (threads_.empty()) {
        lane_.AbortExchange();
        return;
    }
    watchStop();
    postToLanes([](ScanLane& lane) { lane.AbortExchange(); });
}

void ScanEngine::CloseDownRequested() {
    if (!threads_.empty())
        watchStop();
}

void ScanEngine::CloseDownSoon() {
    if (threads_.empty())
        lane_.CloseDownSoon();
    else
        watchStop();
}

void ScanEngine::RunScanCycle() {
    if (threads_.empty()) {
        lane_.RunScanCycle();
        return;
    }
    // Every lane runs a cycle now (one that runs already counts), and the call returns when all of
    // them have ended one, or the scan closed down.
    const std::vector<quint64> before = laneCycles_;
    postToLanes([](ScanLane& lane) { lane.SystemScanTick(); });
    base::waitUntil([&] {
        if (threads_.empty() || laneCycles_.size() != before.size())
            return true;
        for (size_t k = 0; k < before.size(); ++k) {
            if (laneCycles_[k] == before[k])
                return false;
        }
        return true;
    });
}

void ScanEngine::SystemScanTick() {
    if (threads_.empty())
        lane_.SystemScanTick();
    else
        RunScanCycle();
}

QString ScanEngine::statusSummary() const {
    if (threads_.empty())
        return lane_.counts().summary();
    ScanCounts all;
    for (const ScanCounts& c : laneCounts_)
        all.add(c);
    return all.summary();
}

bool ScanEngine::record(const audit::Entry& entry) {
    return trail_ == nullptr || trail_->record(db_, entry);
}

bool ScanEngine::databaseUsable() const {
    return db_.isOpen() && !db_.connectionLost();
}

void ScanEngine::PingRequestTick() {
    PingRequest_.stop();
    // With lanes in threads nothing else here opens the connection again: a lost server connection,
    // a database file replaced at its path (pings written into the old file would reach nobody).
    if (!threads_.empty() &&
        (db_.checkFile() == db::FileCheck::Replaced || (db_.kind() != db::DbKind::File && !databaseUsable())))
        db_.reopen();
    if (databaseUsable() &&
        !db::execute(db_, QStringLiteral("UPDATE ") + QLatin1String(db::table::TerminalPingRequests) +
                              QStringLiteral(" SET TrmPingReq_Served=1 WHERE TrmPingReq_Served=0")))
        qCWarning(lcScan).noquote() << "database:" << db_.lastError().description;
    PingRequest_.start();
}

// --- Several lanes ---

void ScanEngine::startLanes(const std::vector<RegisteredSystem>& systems, const std::vector<int>& lanes) {
    const int count = LaneCount(lanes);
    // A database file takes one writer at a time: the lanes queue for it here, in order.
    gate_ = db_.kind() == db::DbKind::File ? std::make_shared<db::WriteGate>() : nullptr;
    db_.setWriteGate(gate_);
    laneCounts_.assign(size_t(count), {});
    laneCycles_.assign(size_t(count), 0);
    laneTrouble_.assign(size_t(count), false);
    lanesClosed_ = 0;
    disconnecting_ = false;
    terminating_ = false;
    qCInfo(lcScan).noquote() << systems.size() << "systems on" << count << "lanes";
    if (claims_) {
        claimed_.clear();
        for (const RegisteredSystem& r : systems) {
            ScanSystem s;
            s.SerialNumber = r.serial;
            s.Channel = link_.loggerChannel(r.address, 0); // only its address counts here
            claimed_.push_back(s);
        }
        lookAtClaims();
        claimsLook_.start();
    }
    laneOf_.clear();
    for (size_t i = 0; i < systems.size(); ++i)
        laneOf_.insert(systems[i].serial, lanes[i]);
    for (int k = 0; k < count; ++k) {
        LaneThread::Setup setup;
        setup.lane = k;
        for (size_t i = 0; i < systems.size(); ++i) {
            if (lanes[i] == k)
                setup.systems.push_back(systems[i]);
        }
        setup.everyone = everyone_;
        setup.answersUnknown = k == 0 && !collector_;
        setup.collector = collector_;
        setup.board = claims_ ? &board_ : nullptr;
        if (trail_ != nullptr)
            setup.trail = trail_->actor();
        setup.database = db_.parameters();
        setup.gate = gate_;
        setup.portPath = link_.portPaths();
        setup.link = link_.timings();
        setup.timings = timings_;
        LaneReports& reports = *this;
        threads_.push_back(std::make_unique<LaneThread>(std::move(setup), clock_, reports));
    }
    watch_.start();
    requestPoll_.start();
    watchStop();
}

bool ScanEngine::watchStop() {
    const bool disconnect = host_.disconnectRequested();
    const bool terminate = host_.terminateRequested();
    if (!disconnect && !terminate)
        return false;
    const bool news = disconnect != disconnecting_ || terminate != terminating_;
    disconnecting_ = disconnect;
    terminating_ = terminate;
    // Lanes waiting for their next cycle close down now; running ones after their step.
    if (news)
        postToLanes([](ScanLane& lane) { lane.CloseDownSoon(); });
    return true;
}

void ScanEngine::postToLanes(const std::function<void(ScanLane&)>& f) {
    for (const std::unique_ptr<LaneThread>& thread : threads_)
        thread->post(f);
}

// The lanes of a collector serve what this connection claims: the claims are looked at every so
// often (the systems of a collector that died are taken, those of one that came are let go of) and
// what they are now is published to the lanes. A lost connection is opened again first: its claims
// went with it.
bool ScanEngine::lookAtClaims() {
    if (!claims_)
        return false;
    if (!databaseUsable() && !db_.reopen()) {
        qCWarning(lcScan).noquote() << "database:" << db_.lastError().description;
        return false;
    }
    if (!claims_->refresh(claimed_)) {
        qCWarning(lcScan).noquote() << "database:" << db_.lastError().description;
        return false;
    }
    if (!RecordTakeover(*claims_, trail_, db_))
        qCWarning(lcScan).noquote() << "database:" << db_.lastError().description;
    ClaimSnapshot now = claims_->snapshot(claimsVersion_);
    const std::shared_ptr<const ClaimSnapshot> before = board_.current();
    if (now.mine != before->mine || now.holders != before->holders || now.heldKeys != before->heldKeys ||
        now.leader != before->leader || now.waiting != before->waiting || now.backend != before->backend) {
        now.version = ++claimsVersion_;
        board_.publish(std::move(now));
        // Systems taken or let go of are served, or left, without waiting for the lanes' next cycle.
        postToLanes([](ScanLane& lane) { lane.wake(); });
    }
    // Systems another collector is about to let go of are asked for again at the pace of pages.
    const int interval = claims_->waiting() > 0 ? timings_.pendingIntervalMs : timings_.collectorsLookMs;
    if (claimsLook_.interval() != interval)
        claimsLook_.setInterval(interval);
    return true;
}

void ScanEngine::pollRequests() {
    if (!databaseUsable())
        return;
    QStringList columns;
    QList<QVariantList> rows;
    if (!db_.read(QStringLiteral("SELECT DISTINCT substr(TrmReq_SyI_Serialnumber, 1, %1) FROM ")
                          .arg(RequestTextLength) +
                      QLatin1String(db::table::TerminalRequests) +
                      QStringLiteral(" WHERE TrmReq_Requestcompleted=0"),
                  {}, &columns, &rows))
        return;
    QSet<int> waiting;
    for (const QVariantList& row : rows) {
        // A serial number of no system is the first lane's to answer; so is, for a collector, a
        // system nobody claims.
        waiting.insert(laneOf_.value(row.value(0).toString(), 0));
        if (claims_)
            waiting.insert(0);
    }
    for (int k : std::as_const(waiting)) {
        if (size_t(k) < threads_.size())
            threads_[size_t(k)]->post([](ScanLane& lane) { lane.wake(); });
    }
}

// The scan itself goes (the program ends): the lanes close down first, at once.
void ScanEngine::stopLanes() {
    if (threads_.empty())
        return;
    tearingDown_ = true;
    terminating_ = true;
    postToLanes([](ScanLane& lane) { lane.AbortExchange(); });
    base::waitUntil([this] { return lanesClosed_ >= int(threads_.size()); });
    threads_.clear();
    db_.setWriteGate(nullptr);
}

void ScanEngine::onlineCell(int system, LinkState state) {
    QMetaObject::invokeMethod(
        this, [this, system, state] { host_.setOnlineCell(system, state); }, Qt::QueuedConnection);
}

void ScanEngine::systemHealth(int system, const SystemHealth& health) {
    QMetaObject::invokeMethod(
        this, [this, system, health] { host_.setSystemHealth(system, health); }, Qt::QueuedConnection);
}

void ScanEngine::statusText(int lane, const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, lane, text] {
            if (size_t(lane) >= laneTrouble_.size())
                return;
            laneTrouble_[size_t(lane)] = !text.isEmpty();
            if (!text.isEmpty()) {
                host_.setStatusText(text);
                return;
            }
            // Cleared when no lane has trouble any more, and nobody is told of a close down there.
            const bool trouble =
                std::find(laneTrouble_.begin(), laneTrouble_.end(), true) != laneTrouble_.end();
            if (!trouble && !host_.disconnectRequested() && !host_.terminateRequested())
                host_.setStatusText({});
        },
        Qt::QueuedConnection);
}

void ScanEngine::stepFinished(int system) {
    QMetaObject::invokeMethod(
        this, [this, system] { Q_EMIT systemStepFinished(system); }, Qt::QueuedConnection);
}

void ScanEngine::cycleEnded(int lane, const ScanCounts& counts) {
    QMetaObject::invokeMethod(
        this,
        [this, lane, counts] {
            if (size_t(lane) >= laneCounts_.size())
                return;
            laneCounts_[size_t(lane)] = counts;
            ++laneCycles_[size_t(lane)];
            // Dozens of lanes end cycles many times a second: the service manager hears of them
            // once a second.
            if (!lanesCycled_.isActive())
                lanesCycled_.start();
        },
        Qt::QueuedConnection);
}

void ScanEngine::closed(int lane) {
    QMetaObject::invokeMethod(
        this,
        [this, lane] {
            if (size_t(lane) < laneCycles_.size())
                ++laneCycles_[size_t(lane)]; // a cycle that closed the lane down ended too
            if (++lanesClosed_ < int(threads_.size()) || threads_.empty() || tearingDown_)
                return;
            // The lanes have let go of everything: the disconnect is recorded after them.
            if (!record({audit::action::Disconnect, {}, std::nullopt, {}}))
                qCWarning(lcScan).noquote() << "database:" << db_.lastError().description;
            threads_.clear();
            db_.setWriteGate(nullptr);
            gate_.reset();
            claimsLook_.stop();
            lanesCycled_.stop();
            requestPoll_.stop();
            if (claims_)
                claims_->releaseAll(); // the other collectors take the systems at their next look
            finishCloseDown();
            Q_EMIT cycleFinished();
        },
        Qt::QueuedConnection);
}

} // namespace scan
