#pragma once

#include "alarms/Group.h"
#include "alarms/Plan.h"
#include "alarms/PlanDelivery.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace base {
class SettingsStore;
}

namespace station {

// The notifications' part of [Alarms]: the links in messages, the grouping, the delivery by e-mail and
// webhook, and what is done without the database.
struct NotifySettings {
    bool enabled = true;      // Enabled=0: this station sends nothing (another one does)
    QString stationUrl;       // the link in every message
    alarms::GroupTimes group; // GroupWaitSeconds, GroupWindowSeconds
    std::chrono::milliseconds giveUp{std::chrono::hours(24)};          // GiveUpHours
    std::chrono::milliseconds databaseAfter{std::chrono::seconds(60)}; // DatabaseAfterSeconds
    QString smtpUrl; // smtp://host:587 (STARTTLS) or smtps://host:465 (TLS)
    QString smtpUser;
    QString smtpPasswordFile; // its first line is the password
    QString smtpFrom;         // "VALCORIN <valcorin@example.org>"
    QString smtpCaFile;       // a site's own certificate authority (PEM); empty: the system's
    QString webhookCaFile;    // the same for the webhooks' servers
    QString spoolFile;        // beside the settings file: what waits to be sent without the database
};

// The time constants of the notifier; tests shrink them.
struct NotifyTimings {
    std::chrono::milliseconds planEvery{1000}; // the planning, and the look for messages due
    std::chrono::milliseconds claimFor{std::chrono::minutes(2)};
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
    // A transfer longer than this is given up for now: well within the claim, so that no other station
    // sends the message while this one still may.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(60)};
    alarms::PlanOptions plan;       // the set-up's seconds and minutes
    alarms::DeliveryTimes delivery; // the back-off (GiveUpHours comes from the settings)
};

// Reads [Alarms]; *warnings gets what cannot be used, in Greek (a value that is no number keeps its
// default, an SMTP URL of another scheme sends no e-mail).
NotifySettings ReadNotifySettings(const base::SettingsStore& store, QStringList* warnings = nullptr);

} // namespace station
