#include "scan/ScanEngine.h"

#include "db/DbConnection.h"
#include "link/DeviceLink.h"
#include "link/ValueDecoders.h"
#include "scan/EventLog.h"
#include "scan/LiveCondition.h"
#include "scan/Records.h"
#include "scan/ScanHost.h"
#include "scan/ScanPacing.h"
#include "scan/SensorEvents.h"
#include "ui/Clock.h"
#include "ui/EventWait.h"

#include <QSqlError>
#include <QSqlQuery>

namespace scan {

namespace {

constexpr quint8 Identify = 7;
constexpr int SerialNumberOffset = 16;

} // namespace

devlink::Result StepContext::transact(int firstClear, QByteArray& into) {
    return link.LoggerTransaction(request, into, firstClear, devlink::BlockMode, system.ChannelKind,
                                  system.ChannelIndex);
}

ScanEngine::ScanEngine(db::DbConnection& db, devlink::DeviceLink& link, ScanHost& host, ui::Clock& clock,
                       ScanTimings timings, QObject* parent)
    : QObject(parent)
    , db_(db)
    , link_(link)
    , host_(host)
    , clock_(clock)
    , timings_(timings)
    , request_(devlink::RequestSize, '\0')
    , response_(devlink::ResponseBufferSize, '\0')
    , response2_(devlink::ResponseBufferSize, '\0') {
    for (QTimer* timer : {&SystemScan, &NewTrmReqCheck, &PingRequest})
        timer->setSingleShot(true);
    NewTrmReqCheck.setInterval(timings_.requestPollMs);
    PingRequest.setInterval(timings_.pingMs);
    connect(&SystemScan, &QTimer::timeout, this, &ScanEngine::SystemScanTick);
    connect(&NewTrmReqCheck, &QTimer::timeout, this, &ScanEngine::NewTrmReqCheckTick);
    connect(&PingRequest, &QTimer::timeout, this, &ScanEngine::PingRequestTick);
}

ScanEngine::~ScanEngine() = default;

void ScanEngine::StartScan() {
    PingRequest.start();
    RunScanCycle();
}

void ScanEngine::RunScanCycle() {
    if (running_)
        return;
    running_ = true;
    databaseTrouble_ = false;
    CycleStart_ = clock_.now();
    const auto stopRequested = [this] { return host_.disconnectRequested() || host_.terminateRequested(); };

    // A server connection lost in an earlier cycle is opened again before anything else.
    bool ready = !db_.connectionLost() || db_.reopen();
    if (!ready)
        reportDatabaseError();
    if (ready && !SystemsLoaded_)
        ready = ConnectSetup();
    bool stopped = stopRequested();
    for (int u = 0; ready && !stopped && u < static_cast<int>(systems_.size()); ++u) {
        systemStep(u);
        stopped = u + 1 < static_cast<int>(systems_.size()) && stopRequested();
    }
    running_ = false;
    if (stopped)
        CloseDown();
    else
        endOfCycle();
    Q_EMIT cycleFinished();
}

StepContext ScanEngine::context(int u) {
    return StepContext{db_,      link_,     systems_[u], *systemsInfo_,    (*systemsInfo_)[u],
                       request_, response_, response2_,  memoryBlocked_[u]};
}

void ScanEngine::systemStep(int u) {
    ServeTerminalRequests();
    StepContext step = context(u);
    const bool online = systems_[u].LinkState == LinkState::Online || linkCheck(u, step);
    if (online)
        onlineSections(u, step);
    stepEnd(u);
}

// An offline system (or one being programmed) is asked who it is; true when it is on line now.
bool ScanEngine::linkCheck(int u, StepContext& step) {
    ScanSystem& s = systems_[u];
    if (s.SkipCycles >= 1) {
        --s.SkipCycles;
        return false;
    }
    if (!s.isSerial())
        link_.ConnectDeviceServer(0, s.HostAddress, s.HostPort, timings_.deviceServerSeconds);
    request_.fill('\0', devlink::RequestSize);
    request_[0] = char(Identify);
    const devlink::Result result = step.transact(1, response_);
    if (result == devlink::LocalProgramming) {
        s.LinkState = LinkState::Programming;
        return false;
    }
    if (result != devlink::Success) {
        s.SkipCycles = 1; // contacted again every second cycle
        return false;
    }
    if (devlink::ReadCString(response_, SerialNumberOffset) !=
        step.systemRow.value("SyI_Serialnumber").toString()) {
        s.SkipCycles = 2; // another logger answers on this channel
        return false;
    }
    if (!s.isSerial())
        link_.DisconnectDeviceServer(0);
    s.LinkState = LinkState::Online;
    return true;
}

void ScanEngine::onlineSections(int u, StepContext& step) {
    ScanSystem& s = systems_[u];
    memoryBlocked_[u] = false;
    s.MorePending = false; // set again by a memory channel that still has data after this step
    if (!s.isSerial())
        link_.ConnectDeviceServer(0, s.HostAddress, s.HostPort, timings_.deviceServerSeconds);
    SectionResult result = LiveConditionSection(step);
    if (result.ok())
        result = SensorEventsSection(step);
    // Live condition may have found the memory blocked: then the memory is left alone.
    if (result.ok() && !memoryBlocked_[u]) {
        std::array<MemoryPointer, MemoryChannels> pointers;
        result = RecordsSection(step, pointers);
        if (result.ok())
            result = EventLogSection(step, pointers[EventLogChannel]);
    }
    if (result.ok())
        return;
    if (result.dbFailed) {
        // The database, not the logger: the link state stays, the step ends.
        databaseTrouble_ = true;
        reportDatabaseError();
    } else if (result.link == devlink::LocalProgramming) {
        s.LinkState = LinkState::Programming;
    } else {
        s.LinkState = LinkState::Offline;
        s.SkipCycles = 1;
    }
}

void ScanEngine::stepEnd(int u) {
    ScanSystem& s = systems_[u];
    if (!s.isSerial())
        link_.DisconnectDeviceServer(0);
    db::Row& row = (*systemsInfo_)[u];
    row.assign(QStringLiteral("SyI_Online"), int(s.LinkState));
    if (!systemsInfo_->update(row))
        reportDatabaseError();
    host_.setOnlineCell(u, s.LinkState);
    Q_EMIT systemStepFinished(u);
    ui::yieldOnce();
}

bool ScanEngine::requestsPending() {
    QSqlQuery query(db_.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT TrmReq_Requestcompleted FROM Terminal_Requests WHERE TrmReq_Requestcompleted=0"))) {
        db_.noteError(db_.errorOf(query.lastError()));
        reportDatabaseError();
        return false;
    }
    return query.next();
}

void ScanEngine::endOfCycle() {
    bool pagesPending = false;
    for (size_t u = 0; u < systems_.size(); ++u)
        pagesPending = pagesPending || (!memoryBlocked_[u] && systems_[u].LinkState == LinkState::Online &&
                                        systems_[u].MorePending);
    const bool requests = !pagesPending && requestsPending();
    lastInterval_ = NextScanInterval(timings_, pagesPending, requests, CycleStart_.msecsTo(clock_.now()));
    if (!databaseTrouble_ && errorShown_ && !host_.disconnectRequested() && !host_.terminateRequested()) {
        host_.setStatusText({});
        errorShown_ = false;
    }
    SystemScan.start(lastInterval_);
    // While the scan waits longer than the poll, a new terminal request starts the next cycle early.
    if (timings_.requestPollMs < lastInterval_)
        NewTrmReqCheck.start();
}

void ScanEngine::reportDatabaseError() {
    databaseTrouble_ = true;
    errorShown_ = true;
    const QString cause = db_.lastError().description.section(u'\n', 0, 0).trimmed();
    host_.setStatusText(QStringLiteral("Σφάλμα βάσης δεδομένων: ") + cause);
}

void ScanEngine::SystemScanTick() {
    SystemScan.stop();
    NewTrmReqCheck.stop();
    RunScanCycle();
}

void ScanEngine::NewTrmReqCheckTick() {
    NewTrmReqCheck.stop();
    if (requestsPending())
        SystemScanTick();
    else
        NewTrmReqCheck.start();
}

} // namespace scan
