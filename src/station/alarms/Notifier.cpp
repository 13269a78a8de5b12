/*
 * Runs the station's notifications on two threads, each with its own connection. The planning
 * thread reads the set-up, the alarms and the pending notices; alarms::Plan decides new notices
 * and alarms::Group decides which recipient's pending notices make a message now. Both are written
 * in one transaction under a planning lock, decided a second time inside it. The sending thread
 * claims due outbox rows under this station's id, starts them in NotifySender together with the
 * spool's due messages, and records each outcome, keeping in memory the ones it cannot write yet.
 * When the planning thread finds the database unreadable for databaseAfter, it spools the
 * database's own alarm to recipients, and later its end; the raised state is kept in the spool so
 * that a restart still owes that end.
 */
#include "station/alarms/Notifier.h"

#include "alarms/AlarmWords.h"
#include "alarms/Group.h"
#include "alarms/Message.h"
#include "station/Logging.h"
#include "station/Reasons.h"
#include "station/StationTrail.h"
#include "station/alarms/NotifyConfig.h"
#include "station/alarms/NotifySender.h"
#include "station/alarms/NotifySpool.h"
#include "station/alarms/NotifyStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

#include <tuple>
#include <utility>

namespace station {

using namespace notify;

namespace {

using namespace std::chrono_literals;

// The advisory lock of the planning on PostgreSQL ("VALCNOTI").
constexpr qint64 PlanningLockKey = 0x56414C434E4F5449LL;
// Transfers at once.
constexpr int MostTransfers = 16;
// The longest the sending thread waits for a transfer before it looks for messages again.
constexpr auto SendSlice = 250ms;

// Said once by planLoop when a pass fails on a missing table; it ends with the command that adds
// the tables.
const QString MissingTablesText =
    QStringLiteral(
        "Η βάση δεδομένων δεν έχει τους πίνακες των συναγερμών και των ειδοποιήσεων: ο σταθμός δεν "
        "στέλνει ειδοποιήσεις. Τους προσθέτει η εντολή ") +
    UpgradeCommand + u'.';

// A fresh UUID without braces: the key of a message, of a channel row or of a spooled message.
QString newKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QDateTime utcNow() {
    return QDateTime::currentDateTimeUtc();
}

// Serialises planning among stations until the transaction ends, so it must run inside one:
// pg_advisory_xact_lock is released at commit or rollback. On SQLite it returns true at once,
// since the transaction already holds the write lock.
bool lockPlanning(db::DbConnection& conn) {
    if (conn.kind() != db::DbKind::PostgreSql)
        return true; // the transaction began with SQLite's write lock
    QStringList columns;
    QList<QVariantList> rows;
    return conn.read(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {PlanningLockKey}, &columns, &rows);
}

// planOnce uses this to tell Unreadable (closed, or link gone) from Failed (the database answered
// with an error).
bool lost(const db::DbConnection& conn) {
    return !conn.isOpen() || conn.connectionLost();
}

// The thread's own connection, opened again after the server connection was lost or the database file
// replaced at its path.
bool ready(db::DbConnection& conn, const db::ConnectionParameters& parameters, bool* tried) {
    // Stale: open, but its server link is gone or the file at its path is not the one that was
    // opened.
    const bool stale = conn.isOpen() && (conn.connectionLost() || conn.checkFile() != db::FileCheck::Same);
    if (conn.isOpen() && !stale)
        return true;
    // The first attempt opens with the parameters and later attempts reopen, so `tried` must live
    // as long as the connection in the calling loop.
    const bool opened = *tried ? conn.reopen() : conn.open(parameters);
    *tried = true;
    return opened;
}

// One recipient's message, due now.
struct Batch {
    // For an id no longer in the set-up: a recipient with only that id and disabled set, so the
    // batch is never reachable.
    alarms::Recipient recipient;
    bool reachable = false; // false: not there any more, disabled or without a channel
    // The pending notices grouped into this message, all for the one recipient.
    QList<Pending> items;
};

// One planning pass's result: the set-up read, the new notices from alarms::Plan, and the messages
// due now.
struct Decision {
    alarms::Setup setup;
    QList<alarms::Notice> notices;
    QList<Batch> batches;
};

bool decide(db::DbConnection& conn, const QDateTime& now, const NotifySettings& settings,
            const NotifyTimings& timings, Decision* d) {
    const std::optional<alarms::Setup> setup = ReadSetup(conn);
    QList<alarms::AlarmRow> alarmRows;
    QList<alarms::Notice> notices;
    QList<Pending> pending;
    QHash<qint64, QDateTime> last;
    // All four reads must succeed. On failure `d` is left as it was, and the caller reads the
    // connection to tell a lost link from another error.
    if (!setup || !ReadPlanning(conn, now, &alarmRows, &notices) || !ReadPending(conn, &pending) ||
        !ReadLastMessages(conn, &last))
        return false;
    d->setup = *setup;
    // The planned notices are not in `pending`, which was read before they exist; they are grouped
    // in a later pass.
    d->notices = alarms::Plan(alarmRows, *setup, notices, now, timings.plan);
    d->batches.clear();
    // QMap keeps recipients in ascending id order, so batches are built and written in that order.
    QMap<qint64, QList<Pending>> byRecipient;
    for (const Pending& p : pending)
        byRecipient[p.notice.recipient].append(p);
    for (auto it = byRecipient.begin(); it != byRecipient.end(); ++it) {
        QList<alarms::Notice> unsent;
        for (const Pending& p : *it)
            unsent.append(p.notice);
        // Not due yet: these notices stay pending and are grouped again next pass, with the
        // recipient's last message time (an invalid QDateTime when there is none).
        if (!alarms::Group(unsent, last.value(it.key()), now, settings.group))
            continue;
        const alarms::Recipient* r = setup->recipient(it.key());
        Batch b{r ? *r : alarms::Recipient{it.key(), {}, {}, {}, {}, {}, true}, false, *it};
        // Reachable needs a recipient that is still there, enabled and with at least one channel;
        // schedules are not consulted here.
        b.reachable = r && !r->disabled && (!r->email.isEmpty() || !r->webhook.isEmpty());
        d->batches.append(b);
    }
    return true;
}

// Writes the notices and the messages decided: a row per channel of each recipient's message.
bool writeDecision(db::DbConnection& conn, const Decision& d, const QDateTime& now,
                   const NotifySettings& settings, const NotifyTimings& timings, int* messages) {
    if (!InsertNotices(conn, d.notices))
        return false;
    for (const Batch& b : d.batches) {
        QList<qint64> ids;
        QList<alarms::MessageLine> lines;
        for (const Pending& p : b.items) {
            ids.append(p.notice.id);
            lines.append({p.alarm, p.notice.event});
        }
        // An unreachable recipient's notices are marked skipped, so they stop being pending; no
        // message is written or counted.
        if (!b.reachable) {
            if (!MarkSkipped(conn, ids))
                return false;
            continue;
        }
        // The input's key goes to the webhook row, while the email row gets a fresh key of its
        // own, so the two channel rows of one message have different keys.
        const alarms::MessageInput in{newKey(), b.recipient.name,  settings.stationUrl,
                                      now,      timings.plan.zone, lines};
        const alarms::Message m = alarms::ComposeAlarms(in);
        QList<OutboxRow> rows;
        if (!b.recipient.email.isEmpty())
            rows.append({newKey(), Email, m});
        if (!b.recipient.webhook.isEmpty())
            rows.append({in.key, Webhook, m});
        // One message per recipient, carrying its channel rows and the notice ids it covers. Any
        // failure returns false at once, which fails the whole transaction in planOnce.
        if (!WriteMessage(conn, b.recipient.id, rows, ids, now))
            return false;
        // Counts only messages written, so planOnce wakes the sender only when there is something
        // new to claim.
        ++*messages;
    }
    return true;
}

// A failure is logged as a warning with the sender's error; a success is logged as info.
void logOutcome(const Outgoing& m, const Outcome& o) {
    if (o.sent)
        qCInfo(lcStationAlarms).noquote() << "sent:" << m.channel << "to" << m.name << m.key;
    else
        qCWarning(lcStationAlarms).noquote()
            << "not sent:" << m.channel << "to" << m.name << m.key << o.error;
}

} // namespace

// The id joins host name, process id and 16 random bits as four hex digits, so two processes on
// one host differ: host "st1", pid 4321, random value 0x1a2b gives "st1:4321:1a2b".
Notifier::Notifier(db::ConnectionParameters database, NotifySettings settings, NotifyTimings timings)
    : database_(std::move(database))
    , settings_(std::move(settings))
    , timings_(std::move(timings))
    , delivery_(timings_.delivery) {
    delivery_.giveUp = settings_.giveUp;
    id_ = QStringLiteral("%1:%2:%3")
              .arg(QSysInfo::machineHostName())
              .arg(QCoreApplication::applicationPid())
              .arg(QRandomGenerator::global()->generate() & 0xFFFF, 4, 16, QLatin1Char('0'));
    // Set on the copy both threads open their connections with.
    database_.applicationName = QStringLiteral("valcorin-web notifications");
    spool_ = std::make_unique<NotifySpool>(settings_.spoolFile);
    // The database's alarm raised before a restart: its end is still owed to those told.
    if (const auto raised = spool_->raised()) {
        raisedSince_ = raised->since;
        toldOfDatabase_ = raised->told;
    }
    // The sender gets the SMTP and webhook settings with the connect and transfer timeouts.
    sender_ = std::make_unique<NotifySender>(SenderOptions{
        settings_.smtpUrl, settings_.smtpUser, settings_.smtpPasswordFile, settings_.smtpFrom,
        settings_.smtpCaFile, settings_.webhookCaFile, timings_.connectTimeout, timings_.transferTimeout});
}

// stopping_ is set first so both loops see it. The planner is woken under its mutex so the wake
// cannot fall between its check and its wait. The sender is woken out of its run slice, then both
// threads are joined. A thread that start never created is null and is skipped.
Notifier::~Notifier() {
    stopping_ = true;
    {
        QMutexLocker lock(&pauseMutex_);
        pauseWake_.wakeAll();
    }
    sender_->wake();
    for (auto* thread : {planner_.get(), senderThread_.get()}) {
        if (thread)
            thread->wait();
    }
}

// Both lambdas capture `this`; the destructor joins both threads before any member goes away.
void Notifier::start() {
    planner_.reset(QThread::create([this] { planLoop(); }));
    planner_->setObjectName(QStringLiteral("station-notify-plan"));
    senderThread_.reset(QThread::create([this] { sendLoop(); }));
    senderThread_->setObjectName(QStringLiteral("station-notify-send"));
    planner_->start();
    senderThread_->start();
    qCInfo(lcStationAlarms).noquote() << "notifications sent by" << id_;
}

// claimNow_ makes the sending loop claim on its next turn instead of waiting for nextClaim.
void Notifier::wake() {
    claimNow_ = true;
    sender_->wake();
}

// Sleeps for `wait` or until the destructor's wakeAll. stopping_ is checked under the same mutex
// the destructor takes, so its wake cannot be missed.
void Notifier::pause(std::chrono::milliseconds wait) {
    QMutexLocker lock(&pauseMutex_);
    if (!stopping_)
        pauseWake_.wait(&pauseMutex_, QDeadlineTimer(wait));
}

void Notifier::planLoop() {
    db::DbConnection conn;
    bool tried = false;
    LastingFault failing{QStringLiteral("Οι ειδοποιήσεις δεν σχεδιάζονται: "),
                         QStringLiteral("Οι ειδοποιήσεις σχεδιάζονται ξανά.")};
    bool missingSaid = false;
    while (!stopping_) {
        const QDateTime now = utcNow();
        // A connection that cannot be made ready counts as Unreadable without trying to plan.
        const Pass pass = ready(conn, database_, &tried) ? planOnce(conn, now) : Pass::Unreadable;
        const bool missing = pass == Pass::Failed && MissingTable(conn.lastError());
        // A database from before the notifications is said once, with what adds their tables.
        if (missing && !std::exchange(missingSaid, true))
            qCWarning(lcStationAlarms).noquote() << MissingTablesText;
        // Other failures are reported by LastingFault, and their end is said on a pass that did
        // not fail (Done or Unreadable). A missing-table failure neither starts nor ends it.
        if (pass == Pass::Failed && !missing)
            failing.met(conn.lastError().description);
        else if (pass != Pass::Failed)
            failing.ended();
        // The fault text is built only for an unreadable pass; watchDatabase uses it only when it
        // raises the alarm.
        watchDatabase(pass, now,
                      pass == Pass::Unreadable ? DatabaseFault(database_, conn.lastError()) : QString());
        pause(timings_.planEvery);
    }
}

// The first decision, outside any transaction, skips the lock when there is nothing to write.
// setup_ is refreshed on every successful read, so the database's alarm uses the last set-up read.
Notifier::Pass Notifier::planOnce(db::DbConnection& conn, const QDateTime& now) {
    Decision d;
    if (!decide(conn, now, settings_, timings_, &d))
        return lost(conn) ? Pass::Unreadable : Pass::Failed;
    setup_ = d.setup;
    if (d.notices.isEmpty() && d.batches.isEmpty())
        return Pass::Done;
    // Decided again under the lock: another station may have written meanwhile.
    int messages = 0;
    // Under the lock the pass decides again with the same `now` and writes that second decision,
    // not `d`.
    const bool written = InTransaction(conn, [&] {
        Decision again;
        return lockPlanning(conn) && decide(conn, now, settings_, timings_, &again) &&
               writeDecision(conn, again, now, settings_, timings_, &messages);
    });
    if (!written)
        return lost(conn) ? Pass::Unreadable : Pass::Failed;
    // Only new messages wake the sender; new notices alone do not.
    if (messages > 0)
        wake();
    return Pass::Done;
}

// databaseDown_ tells the sending thread to keep outcomes in memory. A Failed pass counts as
// readable. Example: databaseAfter of 60 s, first unreadable pass at 10:00:00 and a pass each
// second: passes return early until the one at 10:01:00, whose 60000 ms is not below the limit,
// raises once with activeSince 10:00:00.
void Notifier::watchDatabase(Pass pass, const QDateTime& now, const QString& fault) {
    databaseDown_ = pass == Pass::Unreadable;
    // Readable again: the down time is reset, and a raised alarm's end goes to those told. Its
    // state is cleared in memory and in the spool.
    if (pass != Pass::Unreadable) {
        downSince_ = {};
        if (raisedSince_.isValid()) {
            qCWarning(lcStationAlarms).noquote() << "the database is read again: its alarm ends";
            spoolDatabaseAlarm(now, true, {});
            raisedSince_ = {};
            toldOfDatabase_.clear();
            spool_->setRaised(std::nullopt);
        }
        return;
    }
    if (!downSince_.isValid())
        downSince_ = now;
    // Already raised, or not unreadable long enough yet.
    if (raisedSince_.isValid() || downSince_.msecsTo(now) < qint64(settings_.databaseAfter.count()))
        return;
    raisedSince_ = downSince_;
    qCWarning(lcStationAlarms).noquote()
        << "the database is not read since" << downSince_.toString(Qt::ISODate)
        << ": its alarm goes to its recipients";
    spoolDatabaseAlarm(now, false, fault);
    // Persisted after spoolDatabaseAlarm has filled toldOfDatabase_, so a restart knows whom the
    // end is owed to.
    spool_->setRaised(NotifySpool::Raised{raisedSince_, toldOfDatabase_});
}

// With no set-up ever read, nobody can be found and nothing is spooled. An end goes to the ids
// told, whether or not they are reachable now.
void Notifier::spoolDatabaseAlarm(const QDateTime& now, bool cleared, const QString& fault) {
    if (!setup_) {
        qCWarning(lcStationAlarms).noquote()
            << "no recipients known (the set-up was never read): nobody is told";
        return;
    }
    QList<qint64> ids;
    if (cleared) {
        ids = toldOfDatabase_;
    } else {
        // Only enabled rules that take the database kind and whose policy exists contribute
        // recipients.
        for (const alarms::Rule& rule : setup_->rules) {
            const alarms::Policy* policy = setup_->policy(rule.policy);
            if (rule.disabled || !policy || !alarms::Matches(rule, alarms::kind::Database, {}, std::nullopt))
                continue;
            // Nobody can acknowledge it while the database is away: every step's recipients at once.
            for (const alarms::Step& step : policy->steps) {
                for (qint64 id : step.recipients) {
                    const alarms::Recipient* r = setup_->recipient(id);
                    // Each id is taken once, even when several rules or steps name it, and only if
                    // alarms::Reachable allows it at `now` in the plan's zone.
                    if (r && !ids.contains(id) && alarms::Reachable(*setup_, *r, now, timings_.plan.zone))
                        ids.append(id);
                }
            }
        }
    }
    alarms::AlarmView view;
    view.key = alarms::kind::Database;
    view.kind = alarms::kind::Database;
    // Unack while raised, Normal with clearedAt for its end; activeSince is always the raise time.
    view.state = cleared ? alarms::state::Normal : alarms::state::Unack;
    view.text = alarms::KindWords(alarms::kind::Database) +
                (fault.isEmpty() ? QString() : QStringLiteral(": ") + fault);
    view.activeSince = raisedSince_;
    if (cleared)
        view.clearedAt = now;
    QList<Outgoing> messages;
    for (qint64 id : ids) {
        const alarms::Recipient* r = setup_->recipient(id);
        // An id told before may have left the set-up since; it gets nothing.
        if (!r)
            continue;
        const alarms::MessageInput in{newKey(),
                                      r->name,
                                      settings_.stationUrl,
                                      now,
                                      timings_.plan.zone,
                                      {{view, cleared ? alarms::notice::Cleared : alarms::notice::Active}}};
        const alarms::Message m = alarms::ComposeAlarms(in);
        const auto outgoing = [&](const QString& key, const QString& channel, const QString& address) {
            Outgoing o;
            o.key = key;
            o.channel = channel;
            o.created = now;
            o.subject = m.subject;
            o.text = m.text;
            o.html = m.html;
            o.payload = m.payload;
            o.name = r->name;
            o.address = address;
            o.secret = r->secret;
            return o;
        };
        // The email gets a fresh key and the webhook the input's key, as in writeDecision.
        if (!r->email.isEmpty())
            messages.append(outgoing(newKey(), Email, r->email));
        if (!r->webhook.isEmpty())
            messages.append(outgoing(in.key, Webhook, r->webhook));
        // Every id still in the set-up is recorded as told, even one with no channel that got no
        // message.
        if (!cleared)
            toldOfDatabase_.append(id);
    }
    // With no channel among them, nothing is spooled and the sender is not woken.
    if (messages.isEmpty())
        return;
    spool_->add(messages, now);
    wake();
}

void Notifier::sendLoop() {
    db::DbConnection conn;
    bool tried = false;
    // Outcomes not written yet (the database away), with when they came: kept while the claim lasts.
    QList<std::tuple<Outgoing, Outcome, QDateTime>> unrecorded;
    LastingFault failing{QStringLiteral("Οι ειδοποιήσεις δεν παραλαμβάνονται για αποστολή: "),
                         QStringLiteral("Οι ειδοποιήσεις παραλαμβάνονται ξανά για αποστολή.")};
    // Created with a zero deadline, so it has already expired and the first turn claims at once.
    QDeadlineTimer nextClaim(0);
    while (!stopping_) {
        // A turn comes on wake() or every planEvery; between turns the loop only runs transfers.
        if (claimNow_.exchange(false) || nextClaim.hasExpired()) {
            nextClaim.setRemainingTime(timings_.planEvery);
            const QDateTime now = utcNow();
            // The database is used only when the planning thread does not see it down and this
            // thread's own connection is ready.
            const bool database = !databaseDown_ && ready(conn, database_, &tried);
            // Held outcomes are written first. One that still fails is dropped once older than
            // claimFor, the time its claim lasts.
            for (auto it = unrecorded.begin(); database && it != unrecorded.end();) {
                const auto& [m, o, at] = *it;
                if (RecordOutcome(conn, m, o, now, delivery_) ||
                    at.msecsTo(now) > qint64(timings_.claimFor.count()))
                    it = unrecorded.erase(it);
                else
                    ++it;
            }
            // At most 16 transfers run at once: with 10 running, at most 6 rows are claimed.
            const int room = MostTransfers - sender_->running();
            if (database && room > 0) {
                if (const auto claimed = Claim(conn, id_, now, timings_.claimFor, room)) {
                    failing.ended();
                    for (const Outgoing& m : *claimed)
                        sender_->start(m, now);
                } else if (!MissingTable(conn.lastError())) {
                    failing.met(conn.lastError().description);
                }
            }
            // Spooled messages start whether or not the database is there or there is room.
            for (const Outgoing& m : spool_->due(now, sender_->busy()))
                sender_->start(m, now);
        }
        // Never longer than 250 ms nor past the next claim, and never negative: 80 ms left gives
        // 80 ms, an expired deadline gives 0.
        const auto slice = std::min<std::chrono::milliseconds>(
            SendSlice, std::chrono::milliseconds(std::max<qint64>(0, nextClaim.remainingTime())));
        for (const auto& [m, o] : sender_->run(slice)) {
            logOutcome(m, o);
            const QDateTime now = utcNow();
            // Id 0 marks a spooled message, whose outcome goes to the spool. Any other outcome
            // goes to the database, or is held for the next turn when the database is down or the
            // write fails.
            if (m.id == 0) {
                spool_->record(m, o, now, delivery_);
            } else if (databaseDown_ || !RecordOutcome(conn, m, o, now, delivery_)) {
                unrecorded.append({m, o, now});
            }
        }
    }
}

} // namespace station
