#pragma once

#include "alarms/PlanDelivery.h"
#include "station/alarms/NotifyStore.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

// The messages sent without the database (its own alarm, and its end): in memory and in a file beside
// the settings file, until sent, so that a station restarted meanwhile still sends them. The file holds
// the webhooks' secrets: only its owner may read it.
namespace station::notify {

class NotifySpool {
public:
    // Takes over what the file holds.
    explicit NotifySpool(QString path);

    void add(const QList<Outgoing>& messages, const QDateTime& now);
    // The messages due now, but those being sent.
    QList<Outgoing> due(const QDateTime& now, const QSet<QString>& busy) const;
    // A try's outcome: sent and gone, or tried again after the back-off (given up after its time).
    void record(const Outgoing& message, const Outcome& outcome, const QDateTime& now,
                const alarms::DeliveryTimes& times);
    qsizetype size() const;

private:
    struct Entry {
        Outgoing message;
        QDateTime nextTry;
    };
    void save();

    QString path_;
    mutable QMutex mutex_;
    QList<Entry> entries_;
};

} // namespace station::notify
