/*
 * Reads the Alarms section of the settings store into NotifySettings, trimming every value and
 * gathering Greek warnings about what cannot be used. A number that is not a whole number or is
 * out of range falls back to its default. The SMTP and station settings are checked only when set,
 * and a bad value is warned about but left in place.
 */
#include "station/alarms/NotifySettings.h"

#include "alarms/Message.h"
#include "base/SettingsStore.h"

#include <QUrl>

namespace station {

namespace {

const QString Section = QStringLiteral("Alarms");

// A whole number within [low, high], else the default and a warning.
int number(const base::SettingsStore& store, const QString& key, int fallback, int low, int high,
           QStringList* warnings) {
    const QString text = store.ReadSetting(Section, key).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= low && value <= high)
        return value;
    warnings->append(QStringLiteral("[Alarms] %1=%2: χρειάζεται ακέραιο από %3 έως %4· ισχύει το %5")
                         .arg(key, text)
                         .arg(low)
                         .arg(high)
                         .arg(fallback));
    return fallback;
}

} // namespace

NotifySettings ReadNotifySettings(const base::SettingsStore& store, QStringList* warnings) {
    QStringList ignored;
    // When the caller passes no list, warnings go to a local one, so the checks below need no null
    // tests.
    QStringList* w = warnings ? warnings : &ignored;
    const auto read = [&store](const char* key) {
        return store.ReadSetting(Section, QLatin1String(key)).trimmed();
    };
    NotifySettings s;
    // Only the exact text 0 turns sending off; an empty or any other value leaves it on.
    s.enabled = read("Enabled") != QLatin1String("0");
    s.stationUrl = read("StationUrl");
    s.group.wait = std::chrono::seconds(number(store, QStringLiteral("GroupWaitSeconds"), 3, 0, 3600, w));
    s.group.window =
        std::chrono::seconds(number(store, QStringLiteral("GroupWindowSeconds"), 60, 0, 24 * 3600, w));
    s.giveUp = std::chrono::hours(number(store, QStringLiteral("GiveUpHours"), 24, 1, 24 * 31, w));
    s.databaseAfter =
        std::chrono::seconds(number(store, QStringLiteral("DatabaseAfterSeconds"), 60, 1, 24 * 3600, w));
    s.smtpUrl = read("SmtpUrl");
    s.smtpUser = read("SmtpUser");
    s.smtpPasswordFile = read("SmtpPasswordFile");
    s.smtpFrom = read("SmtpFrom");
    s.smtpCaFile = read("SmtpCaFile");
    s.webhookCaFile = read("WebhookCaFile");
    // The spool file is named after the settings file, so each settings file has a spool of its
    // own.
    s.spoolFile = store.filePath() + QStringLiteral(".alarm-spool");
    const QString scheme = QUrl(s.smtpUrl).scheme();
    if (!s.smtpUrl.isEmpty() && scheme != u"smtp" && scheme != u"smtps")
        w->append(QStringLiteral(
                      "[Alarms] SmtpUrl=%1: χρειάζεται smtp://ΔΙΑΚΟΜΙΣΤΗΣ:587 ή smtps://ΔΙΑΚΟΜΙΣΤΗΣ:465· "
                      "δεν στέλνονται e-mail")
                      .arg(s.smtpUrl));
    // The sender address is checked only when an SMTP URL is set, matching the check prepareEmail
    // repeats before each mail.
    if (!s.smtpUrl.isEmpty() && !alarms::MailAddressValid(alarms::SplitMailbox(s.smtpFrom).second))
        w->append(QStringLiteral("[Alarms] SmtpFrom=%1: χρειάζεται διεύθυνση αποστολέα, π.χ. "
                                 "VALCORIN <valcorin@example.org>· δεν στέλνονται e-mail")
                      .arg(s.smtpFrom));
    if (!s.stationUrl.isEmpty() && !QUrl(s.stationUrl, QUrl::StrictMode).isValid())
        w->append(QStringLiteral("[Alarms] StationUrl=%1: δεν είναι διεύθυνση").arg(s.stationUrl));
    return s;
}

} // namespace station
