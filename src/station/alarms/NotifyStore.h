#pragma once

#include "alarms/Message.h"
#include "alarms/Plan.h"
#include "alarms/PlanDelivery.h"
#include "db/DbConnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The notifications' delivery in the database: the alarms and notices the planner reads, the notices
// it writes, the messages of the outbox, their claims and their outcomes (with their entries in the
// alarm journal and the audit trail, in the transaction that records them).
namespace station::notify {

// Channels of the outbox (AOu_Channel), and its states (AOu_State).
inline const QString Email = QStringLiteral("email");
inline const QString Webhook = QStringLiteral("webhook");
inline const QString OutboxPending = QStringLiteral("pending");
inline const QString OutboxSent = QStringLiteral("sent");
inline const QString OutboxFailed = QStringLiteral("failed");

// A statement failed for a table the database does not have (one from before the alarms and the
// notifications: valcorin-web --upgrade-database adds them).
bool MissingTable(const db::DbError& error);

// The alarms the planner looks at (active, not acknowledged, or cleared within the last day) and the
// notices of their current activations.
bool ReadPlanning(db::DbConnection& conn, const QDateTime& now, QList<alarms::AlarmRow>* alarms,
                  QList<alarms::Notice>* notices);

// Writes new notices; one that is there already stays as it is.
bool InsertNotices(db::DbConnection& conn, const QList<alarms::Notice>& notices);

// A notice not told yet, with its alarm as a message tells of it.
struct Pending {
    alarms::Notice notice;
    alarms::AlarmView alarm;
};
bool ReadPending(db::DbConnection& conn, QList<Pending>* pending);
// When each recipient's last message of alarms was written.
bool ReadLastMessages(db::DbConnection& conn, QHash<qint64, QDateTime>* last);

// One channel's row of a message.
struct OutboxRow {
    QString key;
    QString channel;
    alarms::Message message;
};
// Writes a message to a recipient, a row per channel, and marks the notices it tells (none for a test
// message); the first row's id, nothing when the database failed.
std::optional<qint64> WriteMessage(db::DbConnection& conn, qint64 recipient, const QList<OutboxRow>& rows,
                                   const QList<qint64>& notices, const QDateTime& now, bool test = false);
// Notices whose recipient can no longer be told (removed, disabled, without a channel).
bool MarkSkipped(db::DbConnection& conn, const QList<qint64>& notices);

// A message to send, from the outbox (id > 0) or from the spool without the database (id 0).
struct Outgoing {
    qint64 id = 0;
    qint64 batch = 0; // the message's first row; 0: a test message or a spooled one
    QString key;
    QString channel;
    QDateTime created;
    int attempts = 0;
    QString subject, text, html;
    QByteArray payload;
    bool recipientKnown = true; // false: the recipient was removed
    QString name, address, secret;
    bool disabled = false;
};

// Claims due messages for this station until now + claimFor: on PostgreSQL rows no other station has
// locked (FOR UPDATE SKIP LOCKED), on SQLite under the write lock. Nothing when the database failed.
std::optional<QList<Outgoing>> Claim(db::DbConnection& conn, const QString& station, const QDateTime& now,
                                     std::chrono::milliseconds claimFor, int most);

// How a try ended.
struct Outcome {
    bool sent = false;
    QString error;      // Greek, with what the other end said
    bool final = false; // no use trying again (the recipient removed)
};
// Records a try: sent, or the error and the next try (or given up), with the journal's entries of the
// alarms it told of and the trail's entry, in one transaction. False when the database failed.
bool RecordOutcome(db::DbConnection& conn, const Outgoing& message, const Outcome& outcome,
                   const QDateTime& now, const alarms::DeliveryTimes& times);

// The latest messages of the outbox (before the id given, 0: the newest) for the administrators' page.
std::optional<QList<QVariantList>> ReadOutbox(db::DbConnection& conn, int limit, qint64 before);

} // namespace station::notify
