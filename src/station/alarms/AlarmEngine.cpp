/*
 * Runs the alarm evaluation on a timer: each tick is handed to the station's pool, where
 * RunAlarmTick reads the live tables and the alarm rows, plans the changes, and writes them only
 * when the plan is not empty. Results come back to the engine's thread, which records them,
 * reports a lasting fault or its end, and emits ticked(). A database without the alarms' tables is
 * not counted as a fault.
 */
#include "station/alarms/AlarmEngine.h"

#include "db/DbConnection.h"
#include "station/StationTrail.h"
#include "station/alarms/AlarmStore.h"
#include "station/data/Overview.h"

namespace station {

namespace {

// What is to change now, as the tables stand (whole: with every column of the rows, to write them;
// else enough to tell whether anything changes); nothing when the database failed.
std::optional<::alarms::TickPlan> plan(db::DbConnection& c, const ::alarms::ServerView& server,
                                       const QDateTime& now, const ::alarms::OnDelays& delays, bool whole) {
    // The plan is rebuilt from a fresh read every time, so the pass under the lock sees rows that
    // another station may have written after the first pass.
    data::LiveTables live;
    if (!data::readLiveTables(c, &live))
        return std::nullopt;
    const ::alarms::Evaluation evaluation = ::alarms::Evaluate(AlarmSnapshot(live, server));
    const std::optional<QList<::alarms::AlarmRow>> rows = ReadTickRows(c, evaluation, whole);
    if (!rows)
        return std::nullopt;
    return ::alarms::Tick(*rows, evaluation, now, delays);
}

} // namespace

// Seconds-precision example: 12:00:00.750 becomes 12:00:00.000 before anything is compared or
// written.
TickOutcome RunAlarmTick(db::DbConnection& c, const ::alarms::ServerView& server, const QDateTime& utcNow,
                         const ::alarms::OnDelays& delays) {
    // The tables keep seconds.
    const QDateTime now = utcNow.addMSecs(-utcNow.time().msec());
    TickOutcome out;
    // Reports the connection's last error, or a fixed text when it never opened. Every failed step
    // returns through this, with ok left false.
    const auto failed = [&c, &out] {
        out.error = c.isOpen() ? c.lastError().description : QStringLiteral("database not open");
        return out;
    };
    if (!c.isOpen())
        return failed();
    const std::optional<bool> present = AlarmTablesPresent(c);
    if (!present)
        return failed();
    // Missing tables end the tick without an error: ok stays false and missing is set, and the
    // engine's callback treats that as no fault.
    if (!*present) {
        out.missing = true;
        return out;
    }
    const std::optional<::alarms::TickPlan> first = plan(c, server, now, delays, false);
    if (!first)
        return failed();
    // An empty first plan writes nothing and takes no lock; such a tick is ok with changed 0.
    if (!first->empty()) {
        const bool written = InTransaction(c, [&] {
            if (!LockAlarms(c))
                return false;
            const std::optional<::alarms::TickPlan> locked = plan(c, server, now, delays, true);
            if (!locked)
                return false;
            // changed counts the plan made under the lock, which may differ from the first one.
            out.changed = int(locked->inserts.size() + locked->updates.size());
            return ApplyTickPlan(c, *locked);
        });
        if (!written)
            return failed();
    }
    out.ok = true;
    return out;
}

// QTimer fires its first timeout one interval after start, so the first tick follows the
// construction by timings.tick. Only the offline delay is taken from the settings here.
AlarmEngine::AlarmEngine(StationContext& context, const AlarmTimings& timings,
                         std::function<::alarms::ServerView()> server, std::function<QDateTime()> utcNow,
                         QObject* parent)
    : QObject(parent)
    , context_(context)
    , server_(std::move(server))
    , utcNow_(std::move(utcNow)) {
    delays_.offline = context_.settings->alarms.offlineAfter;
    connect(&timer_, &QTimer::timeout, this, &AlarmEngine::tick);
    timer_.start(timings.tick);
}

void AlarmEngine::tick() {
    // One tick at a time: a slow database makes the ticks fewer, never piles them up.
    if (ticking_)
        return;
    ticking_ = true;
    context_.pool->run<TickOutcome>(
        [server = server_(), now = utcNow_(), delays = delays_](db::DbConnection& conn) {
            return RunAlarmTick(conn, server, now, delays);
        },
        this,
        [this](TickOutcome outcome) {
            ticking_ = false;
            if (outcome.ok || outcome.missing)
                fault_.ended();
            else
                fault_.met(outcome.error);
            // The missing-tables warning is logged at most once for each engine, even when the
            // tables are added and later missing again.
            if (outcome.missing && !warnedMissing_) {
                warnedMissing_ = true;
                qCWarning(lcStationAlarms).noquote()
                    << "Η βάση δεδομένων δεν έχει τους πίνακες των συναγερμών (Alarms, Alarm_Journal): "
                       "κανένας συναγερμός δεν αξιολογείται μέχρι να τους προσθέσει η εντολή"
                    << UpgradeCommand;
            }
            last_ = std::move(outcome);
            Q_EMIT ticked();
        });
}

} // namespace station
