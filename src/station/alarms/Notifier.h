#pragma once

#include "alarms/Plan.h"
#include "db/DbConnection.h"
#include "station/alarms/NotifySettings.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

namespace station {

namespace notify {
class NotifySender;
class NotifySpool;
} // namespace notify

// The station's notifier: two threads of its own, each with its own database connection, beside the
// event loop and the pool.
//
// Planning, once a second: the notices the planner decides and the messages they group into are
// written under one lock on the database (PostgreSQL: a transaction advisory lock; SQLite: the write
// lock the transaction begins with), before anything is sent, so that several stations never plan or
// write one twice.
//
// Sending: due messages are claimed for a while (FOR UPDATE SKIP LOCKED on PostgreSQL, the write lock
// on SQLite), sent outside any transaction by libcurl, several at once, and their outcome written with
// the journal's and the trail's entries. A station that dies with a claim leaves its messages to the
// next claim after its end.
//
// Without the database: the last set-up read is kept; after DatabaseAfterSeconds the database's own
// alarm goes straight to the recipients of the rules that take it, and its end when the database is
// back, through a spool file beside the settings (each station sends its own).
class Notifier {
public:
    Notifier(db::ConnectionParameters database, NotifySettings settings, NotifyTimings timings);
    ~Notifier(); // ends both threads; a transfer in progress is dropped (its claim runs out)
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void start();
    // A message was written (a test message): look for messages due now. From any thread.
    void wake();
    // This station as the outbox's claims name it.
    const QString& id() const { return id_; }

private:
    enum class Pass { Done, Failed, Unreadable };
    void planLoop();
    void sendLoop();
    Pass planOnce(db::DbConnection& conn, const QDateTime& now);
    void watchDatabase(Pass pass, const QDateTime& now, const QString& fault);
    void spoolDatabaseAlarm(const QDateTime& now, bool cleared, const QString& fault);
    void pause(std::chrono::milliseconds wait);

    db::ConnectionParameters database_;
    NotifySettings settings_;
    NotifyTimings timings_;
    alarms::DeliveryTimes delivery_;
    QString id_;
    std::unique_ptr<notify::NotifySpool> spool_;
    std::unique_ptr<notify::NotifySender> sender_;
    std::unique_ptr<QThread> planner_, senderThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> claimNow_{false};
    std::atomic<bool> databaseDown_{false};
    QMutex pauseMutex_;
    QWaitCondition pauseWake_;

    // The planning thread's own.
    std::optional<alarms::Setup> setup_; // the last read
    QDateTime downSince_;                // the database unreadable since
    QDateTime raisedSince_;              // its alarm raised, from when (invalid: not raised)
    QList<qint64> toldOfDatabase_;       // who was told of it
};

} // namespace station
