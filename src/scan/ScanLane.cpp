#include "scan/ScanLane.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "db/DbConnection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/EventLog.h"
#include "scan/LiveCondition.h"
#include "scan/Records.h"
#include "scan/ScanLog.h"
#include "scan/ScanPacing.h"
#include "scan/SensorEvents.h"
#include "scan/TerminalRequests.h"

#include <QJsonArray>

#include <algorithm>

namespace scan {

namespace {

constexpr int SerialNumberOffset = 16;

const QString DatabaseErrorPrefix = QStringLiteral("Σφάλμα βάσης δεδομένων: ");
const QString FileMissing = QStringLiteral("το αρχείο της βάσης δεδομένων δεν βρέθηκε: ");
const QString FileReplaced = QStringLiteral("το αρχείο της βάσης δεδομένων αντικαταστάθηκε: ");

} // namespace

devlink::Result StepContext::transact(int firstClear, QByteArray& into) {
    const quint8 code = quint8(request[0]);
    const devlink::Result result = exchange.run(firstClear, into);
    const int attempts = link.lastTransaction().attempts;
    if (attempts > 1)
        qCInfo(lcScan).noquote() << system.SerialNumber << "command" << code << "took" << attempts
                                 << "attempts, result" << int(result);
    return result;
}

devlink::Result StepContext::command(quint8 code, QByteArray& into) {
    request.fill('\0', devlink::RequestSize);
    request[0] = char(code);
    return transact(1, into);
}

ScanLane::ScanLane(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, base::Clock& clock,
                   ScanTimings timings, QObject* parent)
    : QObject(parent)
    , db_(db)
    , link_(link)
    , host_(host)
    , clock_(clock)
    , timings_(timings)
    , response2_(devlink::ResponseBufferSize, '\0') {
    for (QTimer* timer : {&SystemScan_, &NewTrmReqCheck_})
        timer->setSingleShot(true);
    SystemScan_.setObjectName(QStringLiteral("SystemScan"));
    NewTrmReqCheck_.setObjectName(QStringLiteral("NewTrmReqCheck"));
    NewTrmReqCheck_.setInterval(timings_.requestPollMs);
    connect(&SystemScan_, &QTimer::timeout, this, &ScanLane::SystemScanTick);
    connect(&NewTrmReqCheck_, &QTimer::timeout, this, &ScanLane::NewTrmReqCheckTick);
}

ScanLane::~ScanLane() = default;

void ScanLane::AbortExchange() {
    link_.abortWaits();
    // Waiting for the next cycle: it starts now, sees the request and closes down.
    if (!running_ && loaded_)
        SystemScanTick();
}

void ScanLane::CloseDownSoon() {
    if (!running_ && SystemScan_.isActive())
        SystemScanTick();
}

bool ScanLane::stopRequested() const {
    return host_.disconnectRequested() || host_.terminateRequested();
}

void ScanLane::RunScanCycle() {
    if (running_)
        return;
    running_ = true;
    databaseTrouble_ = false;
    CycleStart_ = clock_.now();

    const bool opened = databaseReady();
    bool ready = opened;
    if (ready && !loaded_) {
        const Load load = loader_ ? loader_() : Load::Failed;
        if (load == Load::Elsewhere) {
            running_ = false;
            return;
        }
        ready = load == Load::Loaded;
        if (!ready)
            reportDatabaseError(); // tried again at the next cycle
    }
    if (ready && claims_ && !claims_->refresh(systems_)) {
        reportDatabaseError();
        ready = false;
    }
    if (ready && claims_)
        recordTakeover();
    collectorsLooked_ = clock_.now();
    bool stopped = stopRequested();
    for (int u = 0; ready && !stopped && u < static_cast<int>(systems_.size()); ++u) {
        systemStep(u);
        // A close forced by the system is not left for the next cycle, even after the last system.
        stopped = (u + 1 < static_cast<int>(systems_.size()) || link_.waitsAborted()) && stopRequested();
        // A server connection lost in the step ends the cycle: the remaining systems would be read
        // for nothing (nothing they give can be stored), while the connection waits for them.
        ready = !db_.connectionLost();
    }
    running_ = false;
    if (stopped) {
        if (onStop_)
            onStop_();
        else
            closeDown(false);
    } else {
        endOfCycle(ready, opened);
    }
    Q_EMIT cycleFinished();
}

// The database is opened again before anything else when it went away: a server connection that
// was lost, or a database file that was removed or replaced under the running server (writing on
// into the old file would put everything where the terminals no longer look).
bool ScanLane::databaseReady() {
    if (db_.kind() == db::DbKind::File) {
        const db::FileCheck check = db_.checkFile();
        if (check == db::FileCheck::Same)
            return true;
        const QString path = db_.parameters().file;
        reportDatabaseProblem((check == db::FileCheck::Missing ? FileMissing : FileReplaced) + path);
        if (check == db::FileCheck::Missing) {
            db_.close();
            return false;
        }
    } else if (databaseUsable()) {
        return true;
    }
    if (!db_.reopen()) {
        reportDatabaseError();
        return false;
    }
    qCInfo(lcScan) << "database opened again";
    return true;
}

StepContext ScanLane::context(int u) {
    exchange_.setChannel(systems_[u].Channel);
    return StepContext{db_,
                       link_,
                       systems_[u],
                       exchange_,
                       exchange_.request,
                       exchange_.response,
                       response2_,
                       memoryBlocked_[u]};
}

void ScanLane::followCollectors() {
    const QDateTime now = clock_.now();
    const qint64 since = collectorsLooked_.msecsTo(now);
    if (!claims_ || (since >= 0 && since < timings_.collectorsLookMs))
        return;
    collectorsLooked_ = now;
    if (!claims_->refreshIfCollectorsChanged(systems_))
        reportDatabaseError();
    else
        recordTakeover();
}

bool ScanLane::record(const audit::Entry& entry) {
    return trail_ == nullptr || trail_->record(db_, entry);
}

// One entry per refresh that took systems, not one per system: a collector that dies hands all of
// its systems over at once, and the entry says from whom.
bool RecordTakeover(ClaimView& claims, audit::Trail* trail, db::DbConnection& db) {
    const QMap<QString, QStringList> taken = claims.takeTaken();
    if (taken.isEmpty() || trail == nullptr)
        return true;
    QJsonObject from;
    for (auto i = taken.cbegin(); i != taken.cend(); ++i)
        from.insert(i.key(), QJsonArray::fromStringList(i.value()));
    return trail->record(db, {audit::action::Takeover, {}, std::nullopt, {{QStringLiteral("from"), from}}});
}

void ScanLane::recordTakeover() {
    if (!RecordTakeover(*claims_, trail_, db_))
        reportDatabaseError();
}

void ScanLane::systemStep(int u) {
    ServeTerminalRequests();
    followCollectors();
    if (!systems_[u].Claimed) {
        // Another collector holds the system: the window only learns who.
        host_.setSystemHealth(places_[size_t(u)], systems_[u].Health);
        return;
    }
    const ClaimGuard guard(db_, claims_, systems_[u].SerialNumber);
    current_ = u;
    contacted_ = false;
    stepTrouble_ = false;
    StepContext step = context(u);
    const bool online = systems_[u].LinkState == LinkState::Online || linkCheck(u, step);
    if (online)
        onlineSections(u, step);
    stepEnd(u);
    current_ = -1;
}

namespace {

QString verdictText(LinkVerdict verdict, const QString& detail) {
    switch (verdict) {
    case LinkVerdict::Online:
        return QStringLiteral("online");
    case LinkVerdict::NoAnswer:
        return QStringLiteral("offline: no answer");
    case LinkVerdict::LinkFailure:
        return QStringLiteral("offline: link failure");
    case LinkVerdict::DeviceServerDown:
        return QStringLiteral("offline: its device server cannot be reached");
    case LinkVerdict::WrongSerial:
        return QStringLiteral("offline: the logger on its channel is ") + detail;
    case LinkVerdict::LocalProgramming:
        return QStringLiteral("being programmed at its keypad");
    case LinkVerdict::AddressUnusable:
        return QStringLiteral("offline: its address in Systems_Info cannot be used");
    case LinkVerdict::None:
        break;
    }
    return {};
}

LinkVerdict verdictOf(devlink::Result result) {
    return result == devlink::NoAnswer           ? LinkVerdict::NoAnswer
           : result == devlink::LocalProgramming ? LinkVerdict::LocalProgramming
                                                 : LinkVerdict::LinkFailure;
}

} // namespace

void ScanLane::noteLinkVerdict(ScanSystem& s, LinkVerdict verdict, const QString& detail) {
    if (s.Health.verdict == verdict && s.Health.verdictDetail == detail)
        return;
    s.Health.verdict = verdict;
    s.Health.verdictDetail = detail;
    qCInfo(lcScan).noquote() << s.SerialNumber << verdictText(verdict, detail);
}

// An offline system (or one being programmed) is asked who it is; true when it is on line now.
bool ScanLane::linkCheck(int u, StepContext& step) {
    ScanSystem& s = systems_[u];
    if (s.SkipCycles >= 1) {
        --s.SkipCycles;
        return false;
    }
    contacted_ = true;
    if (!s.Channel.address().valid) {
        s.SkipCycles = 1;
        noteLinkVerdict(s, LinkVerdict::AddressUnusable);
        return false;
    }
    const bool reached = s.Channel.reach(timings_.deviceServerSeconds);
    const devlink::Result result = step.command(devlink::command::Identify, step.response);
    if (result == devlink::LocalProgramming) {
        s.LinkState = LinkState::Programming;
        noteLinkVerdict(s, LinkVerdict::LocalProgramming);
        return false;
    }
    if (result != devlink::Success) {
        s.SkipCycles = 1; // contacted again every second cycle
        noteLinkVerdict(s, reached ? verdictOf(result) : LinkVerdict::DeviceServerDown);
        return false;
    }
    const QString answered = devlink::ReadCString(step.response, SerialNumberOffset);
    if (answered != s.SerialNumber) {
        s.SkipCycles = 2; // another logger answers on this channel
        noteLinkVerdict(s, LinkVerdict::WrongSerial, answered);
        return false;
    }
    s.Channel.release();
    s.LinkState = LinkState::Online;
    noteLinkVerdict(s, LinkVerdict::Online);
    return true;
}

SectionResult ScanLane::sections(int u, StepContext& step) {
    ScanSystem& s = systems_[u];
    const bool wasBlocked = memoryBlocked_[u];
    memoryBlocked_[u] = false;
    s.MorePending = false; // set again by a memory channel that still has data after this step
    s.PagesCounted = 0;
    SectionResult result = LiveConditionSection(step);
    if (result.ok())
        result = SensorEventsSection(step);
    if (result.ok() && memoryBlocked_[u] != wasBlocked)
        qCInfo(lcScan).noquote() << s.SerialNumber
                                 << (memoryBlocked_[u] ? "memory blocked: not read"
                                                       : "memory readable again");
    // Live condition may have found the memory blocked: then the memory is left alone.
    if (result.ok() && !memoryBlocked_[u]) {
        std::array<MemoryPointer, MemoryChannels> pointers;
        result = RecordsSection(step, pointers);
        if (result.ok())
            result = EventLogSection(step, pointers[EventLogChannel]);
        if (result.ok()) {
            s.Health.pagesPending = s.PagesCounted;
            s.Health.memoryRead = true;
        }
    }
    return result;
}

void ScanLane::onlineSections(int u, StepContext& step) {
    ScanSystem& s = systems_[u];
    contacted_ = true;
    s.Channel.reach(timings_.deviceServerSeconds);
    SectionResult result = sections(u, step);
    // A row another writer moved between our read and our write (a terminal, a collector that
    // starts): nothing was kept, so the sections read again and decide again, once.
    if (result.dbFailed && db_.lastError().rowMoved) {
        qCInfo(lcScan).noquote() << s.SerialNumber << "a row changed under the step: read again";
        result = sections(u, step);
    }
    if (result.ok())
        return;
    if (result.dbFailed) {
        // The database, not the logger: the link state stays, the step ends.
        reportDatabaseError();
    } else if (result.link == devlink::LocalProgramming) {
        s.LinkState = LinkState::Programming;
        noteLinkVerdict(s, LinkVerdict::LocalProgramming);
    } else {
        s.LinkState = LinkState::Offline;
        s.SkipCycles = 1;
        noteLinkVerdict(s, verdictOf(result.link));
    }
}

void ScanLane::stepEnd(int u) {
    ScanSystem& s = systems_[u];
    s.Channel.release();
    // Found by the serial number: a row id kept from the connect could name another row by now.
    const int online = int(s.LinkState);
    if (!db::execute(db_,
                     QStringLiteral("UPDATE ") + QLatin1String(db::table::SystemsInfo) +
                         QStringLiteral(" SET SyI_Online=? WHERE SyI_Serialnumber=? AND SyI_Used=1 "
                                        "AND (SyI_Online IS NULL OR SyI_Online<>?)"),
                     {online, s.SerialNumber, online}))
        reportDatabaseError();
    host_.setOnlineCell(places_[size_t(u)], s.LinkState);
    // A step that met no database trouble: the database works again for this system.
    if (!stepTrouble_)
        s.Health.lastDatabaseError.clear();
    if (contacted_) {
        const bool answered = s.LinkState != LinkState::Offline;
        s.Health.failedSteps = answered ? 0 : s.Health.failedSteps + 1;
        if (answered)
            s.Health.lastContact = clock_.now();
    }
    host_.setSystemHealth(places_[size_t(u)], s.Health);
    Q_EMIT systemStepFinished(places_[size_t(u)]);
    base::yieldOnce();
}

bool ScanLane::serves(const QString& serial) const {
    if (std::any_of(systems_.begin(), systems_.end(),
                    [&](const ScanSystem& s) { return s.SerialNumber == serial; }))
        return true;
    // Several collectors: the one that answers for systems nobody claims may answer it.
    if (claims_)
        return claims_->leader();
    return answersUnknown_ && !(everyone_ && everyone_->contains(serial));
}

bool ScanLane::requestsPending() {
    const QString from = QStringLiteral(" FROM ") + QLatin1String(db::table::TerminalRequests) +
                         QStringLiteral(" WHERE TrmReq_Requestcompleted=0");
    // The only lane: every pending request is its own.
    if (answersUnknown_ && (!everyone_ || qsizetype(systems_.size()) >= everyone_->size())) {
        const std::optional<QVariant> pending =
            db::queryValue(db_, QStringLiteral("SELECT TrmReq_Requestcompleted") + from);
        if (!pending) {
            reportDatabaseError();
            return false;
        }
        return !pending->isNull();
    }
    QStringList columns;
    QList<QVariantList> rows;
    if (!db_.read(
            QStringLiteral("SELECT DISTINCT substr(TrmReq_SyI_Serialnumber, 1, %1)").arg(RequestTextLength) +
                from,
            {}, &columns, &rows)) {
        reportDatabaseError();
        return false;
    }
    return std::any_of(rows.cbegin(), rows.cend(),
                       [this](const QVariantList& row) { return serves(row.value(0).toString()); });
}

ScanCounts ScanLane::counts() const {
    ScanCounts c;
    for (const ScanSystem& s : systems_) {
        if (!s.Claimed) {
            ++c.others; // another collector's to tell
            continue;
        }
        ++c.served;
        c.notRead += s.Health.memoryRead ? 0 : 1;
        c.online += s.LinkState == LinkState::Online ? 1 : 0;
        c.pages += s.Health.pagesPending;
    }
    c.cycleMs = lastCycleMs_;
    c.lastDatabaseError = lastDatabaseError_;
    return c;
}

void ScanLane::endOfCycle(bool databaseReady, bool opened) {
    bool pagesPending = false;
    for (size_t u = 0; u < systems_.size(); ++u)
        pagesPending = pagesPending || (!memoryBlocked_[u] && systems_[u].LinkState == LinkState::Online &&
                                        systems_[u].Claimed && systems_[u].MorePending);
    // Systems another collector is about to let go of are asked for again at the same pace.
    pagesPending = pagesPending || (claims_ && claims_->waiting() > 0);
    // A database that is not there keeps its explanation on the status line; asking it anything
    // more would only put an emptier message there.
    const bool requests = !pagesPending && databaseReady && requestsPending();
    // A connection that was open and got lost, in the cycle or at its end, is opened again at the
    // pace of pending pages; one that could not be opened is tried again at the usual pace.
    const bool reopen = opened && db_.connectionLost();
    lastCycleMs_ = CycleStart_.msecsTo(clock_.now());
    lastInterval_ = NextScanInterval(timings_, pagesPending || reopen, requests, lastCycleMs_);
    // A cycle that met no database trouble: the error is over for the service's summary too.
    if (!databaseTrouble_)
        lastDatabaseError_.clear();
    if (!databaseTrouble_ && errorShown_ && !host_.disconnectRequested() && !host_.terminateRequested()) {
        host_.setStatusText({});
        errorShown_ = false;
    }
    SystemScan_.start(lastInterval_);
    // While the scan waits longer than the poll, a new terminal request starts the next cycle early.
    if (ownRequestPoll_ && timings_.requestPollMs < lastInterval_)
        NewTrmReqCheck_.start();
}

void ScanLane::wake() {
    if (!running_ && SystemScan_.isActive() && timings_.requestPollMs < lastInterval_)
        SystemScanTick();
}

void ScanLane::reportDatabaseError() {
    const db::DbError& error = db_.lastError();
    QString cause = error.description.section(u'\n', 0, 0).trimmed();
    if (cause.isEmpty())
        cause = error.sqlState.isEmpty() ? QStringLiteral("error %1").arg(error.number) : error.sqlState;
    reportDatabaseProblem(cause);
}

void ScanLane::reportDatabaseProblem(const QString& cause) {
    databaseTrouble_ = true;
    stepTrouble_ = true;
    errorShown_ = true;
    lastDatabaseError_ = cause;
    if (current_ >= 0)
        systems_[size_t(current_)].Health.lastDatabaseError = cause;
    qCWarning(lcScan).noquote() << "database:" << cause;
    host_.setStatusText(DatabaseErrorPrefix + cause);
}

void ScanLane::SystemScanTick() {
    SystemScan_.stop();
    NewTrmReqCheck_.stop();
    RunScanCycle();
}

bool ScanLane::databaseUsable() const {
    return db_.isOpen() && !db_.connectionLost();
}

void ScanLane::NewTrmReqCheckTick() {
    NewTrmReqCheck_.stop();
    // A database that went away is opened again by the next cycle; until then there is nothing
    // to ask, and the status line keeps the reason.
    if (!databaseUsable())
        NewTrmReqCheck_.start();
    // A collector that came or went: the claims change at the cycle start. A connection the poll
    // found lost: the cycle opens it again.
    else if (requestsPending() || db_.connectionLost() ||
             (claims_ && claims_->collectorsChanged().value_or(false)))
        SystemScanTick();
    else
        NewTrmReqCheck_.start();
}

} // namespace scan
