#pragma once

#include "alarms/PlanDelivery.h"
#include "station/alarms/NotifyStore.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

// The messages sent without the database (its own alarm, and its end): in memory and in a file beside
// the settings file, until sent, so that a station restarted meanwhile still sends them; and, while the
// database's alarm is raised, since when and who was told, so that a station restarted meanwhile tells
// them of its end. The file holds the webhooks' secrets: only its owner may read it.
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

    // The database's alarm raised: since when, and the recipients told.
    struct Raised {
        QDateTime since;
        QList<qint64> told;
    };
    std::optional<Raised> raised() const;
    void setRaised(const std::optional<Raised>& raised);

private:
    struct Entry {
        Outgoing message;
        QDateTime nextTry;
    };
    void save();

    QString path_;
    mutable QMutex mutex_;
    QList<Entry> entries_;
    std::optional<Raised> raised_;
};

} // namespace station::notify
