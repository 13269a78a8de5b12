#pragma once

#include "alarms/AlarmState.h"
#include "station/Logging.h"
#include "station/StationContext.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace db {
class DbConnection;
}

namespace station {

// How often the engine looks (tests shrink it).
struct AlarmTimings {
    std::chrono::milliseconds tick{1000};
};

// What one tick did: the rows it wrote (inserted or changed), or why it could not.
struct TickOutcome {
    bool ok = false;
    bool missing = false; // the database has no alarms' tables yet
    int changed = 0;
    QString error;
};

// One tick on a connection: reads the live tables and the rows, decides (alarms::Tick), and when
// anything is to change does it again under the alarms' lock in one transaction and writes it. The
// first pass reads without the lock, so that a tick that changes nothing (nearly all of them)
// takes no write lock; the second, under the lock, decides from what is there then, so that
// several stations on one database neither make two rows of one condition nor write one event
// twice, and none acts on live tables older than what another has already written.
TickOutcome RunAlarmTick(db::DbConnection& connection, const ::alarms::ServerView& server,
                         const QDateTime& now, const ::alarms::OnDelays& delays);

// The alarm engine of a station: a tick once a second on the station's pool (docs/alarms.md).
class AlarmEngine : public QObject {
    Q_OBJECT
public:
    // server: the station's view of the server; utcNow: the time.
    AlarmEngine(StationContext& context, const AlarmTimings& timings,
                std::function<::alarms::ServerView()> server, std::function<QDateTime()> utcNow,
                QObject* parent = nullptr);

    // What the last tick did.
    const TickOutcome& lastOutcome() const { return last_; }

Q_SIGNALS:
    // A tick ended (tests wait on it).
    void ticked();

private:
    void tick();

    StationContext& context_;
    std::function<::alarms::ServerView()> server_;
    std::function<QDateTime()> utcNow_;
    ::alarms::OnDelays delays_;
    QTimer timer_;
    bool ticking_ = false;
    TickOutcome last_;
    LastingFault fault_{QStringLiteral("Οι συναγερμοί δεν αξιολογούνται: "),
                        QStringLiteral("Οι συναγερμοί αξιολογούνται ξανά.")};
    bool warnedMissing_ = false;
};

} // namespace station
