/*
 * Turns the settings store into a StationSettings. Each numeric key goes through number(), which
 * falls back to its default when the text is not a whole number in range, so a mistyped value does
 * not stop the station. ReadStationSettings reports an unusable listen address, TLS pair or report
 * value through *error and still returns the rest; notification problems go only to the program's
 * log. ParseListen splits ADDRESS:PORT, and MissingSetup checks, in order, what must exist before
 * the station serves.
 */
#include "station/StationSettings.h"

#include "base/SettingsStore.h"
#include "db/DatabaseSettings.h"
#include "report/ReportSettings.h"
#include "station/Logging.h"
#include "station/Reasons.h"
#include "station/Texts.h"

#include <QFileInfo>

namespace station {

namespace {

// A whole number within [low, high], else the default: a mistyped value must not stop the station.
int number(const base::SettingsStore& store, const char* section, const char* key, int fallback, int low,
           int high) {
    // Surrounding blanks are trimmed. For example, SessionMinutes " 45 " gives 45, while "abc" or
    // "0" (below 1) gives the default 30.
    bool ok = false;
    const int value = store.ReadSetting(QLatin1String(section), QLatin1String(key)).trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

// The same check, for a key of [Station].
int number(const base::SettingsStore& store, const char* key, int fallback, int low, int high) {
    return number(store, base::key::Station, key, fallback, low, high);
}

AlarmSettings readAlarmSettings(const base::SettingsStore& store) {
    using base::key::Alarms;
    AlarmSettings a;
    // Anything but exactly "0" leaves the engine enabled, and that includes an absent key.
    a.enabled = store.ReadSetting(QLatin1String(Alarms), QLatin1String(base::key::Enabled)).trimmed() !=
                QLatin1String("0");
    // The low bound here is 0, unlike the other keys, whose low bound is 1.
    a.offlineAfter =
        std::chrono::seconds(number(store, Alarms, base::key::OfflineAfterSeconds, 120, 0, 86400));
    a.longestShelve =
        std::chrono::hours(number(store, Alarms, base::key::LongestShelveHours, 72, 1, 24 * 31));
    return a;
}

} // namespace

bool ParseListen(const QString& text, QHostAddress* address, quint16* port) {
    const QString t = text.trimmed();
    // The last colon splits, so an IPv6 address keeps its own colons. For example, "[::1]:8443"
    // gives the host "[::1]", then ::1 once the brackets are stripped, and the port 8443.
    const qsizetype colon = t.lastIndexOf(u':');
    // A colon at the start, as in ":8080", is refused, and so is no colon at all, as in "8080".
    if (colon <= 0)
        return false;
    QString host = t.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // An empty or non-numeric port fails toUInt.
    const uint p = t.mid(colon + 1).toUInt(&ok);
    QHostAddress a;
    // The outputs are written only on success, so a refused text leaves the caller's defaults in
    // place.
    if (!ok || p > 65535 || !a.setAddress(host))
        return false;
    *address = a;
    *port = quint16(p);
    return true;
}

StationSettings ReadStationSettings(const base::SettingsStore& store, QString* error) {
    StationSettings s;
    // The database keys come from [AppSettings] through db::DatabaseSettings, and the application
    // name is then fixed for this program's connections.
    s.database = db::DatabaseSettings(store);
    s.database.applicationName = QStringLiteral("valcorin-web");
    const auto read = [&store](const char* key) {
        return store.ReadSetting(QLatin1String(base::key::Station), QLatin1String(key)).trimmed();
    };
    QString problem;
    const QString listen = read(base::key::Listen);
    // An absent Listen keeps the default: port 8080 on any address.
    if (!listen.isEmpty() && !ParseListen(listen, &s.listenAddress, &s.listenPort))
        problem = QStringLiteral("[Station] Listen=%1: δεν είναι ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ").arg(listen);
    s.certificateFile = read(base::key::CertificateFile);
    s.keyFile = read(base::key::KeyFile);
    // Giving exactly one of the two files is a problem; leaving both empty means plain HTTP.
    if (s.certificateFile.isEmpty() != s.keyFile.isEmpty())
        problem = QStringLiteral("[Station] CertificateFile και KeyFile δίνονται μαζί ή κανένα από τα δύο");
    // Only exactly "1" turns BehindProxy on.
    s.behindProxy = read(base::key::BehindProxy) == QLatin1String("1");
    // Each number falls back to its default when mistyped or out of range. For example,
    // SessionHours 1000 exceeds 24*31 = 744 and gives 12.
    s.sessionIdle = std::chrono::minutes(number(store, base::key::SessionMinutes, 30, 1, 24 * 60));
    s.sessionLifetime = std::chrono::hours(number(store, base::key::SessionHours, 12, 1, 24 * 31));
    s.maxHistoryDays = number(store, base::key::MaxHistoryDays, 400, 1, 100 * 366);
    s.pingTimeoutSeconds = number(store, base::key::PingTimeoutSeconds, 35, 1, 3600);
    s.databaseConnections = number(store, base::key::DatabaseConnections, 4, 1, 64);
    s.alarms = readAlarmSettings(store);
    // Not a default in its place: a report must be made with the ΔH/R the site set.
    QString mkt;
    // A usable ΔH/R replaces the default; otherwise mkt carries the reason, which becomes the
    // reported problem.
    if (const std::optional<double> deltaHOverR = report::ReadMktDeltaHOverR(store, &mkt))
        s.mktDeltaHOverR = *deltaHOverR;
    else
        problem = mkt;
    // A notification setting that cannot be used stops no station: said in the log.
    QStringList notifyWarnings;
    // Notification warnings are written to the log here and never reach *error.
    s.notify = ReadNotifySettings(store, &notifyWarnings);
    for (const QString& warning : notifyWarnings)
        qCWarning(lcStation).noquote() << warning;
    // error may be null; the settings are returned either way.
    if (error)
        *error = problem;
    return s;
}

std::optional<QString> MissingSetup(const base::SettingsStore& store, const StationSettings& settings) {
    // The path is made absolute so the messages name the file unambiguously.
    const QString file = QFileInfo(store.filePath()).absoluteFilePath();
    // The checks stop at the first one that fails: the file is present, then readable, then
    // confirmed with Init=1, then the database kind and its file are checked.
    if (!QFileInfo::exists(file))
        return text::SettingsFileMissing + file;
    if (const QString reason = FileReason(file); !reason.isEmpty())
        return text::SettingsFileUnreadable.arg(file, reason);
    if (store.ReadSetting(QLatin1String(base::key::AppSettings), QLatin1String(base::key::Init)) !=
        QLatin1String("1"))
        return text::SettingsNotConfirmed.arg(file);
    const db::ConnectionParameters& p = settings.database;
    if (p.kind == db::DbKind::Oracle)
        return text::NoOracle.arg(file);
    // A database kind other than Oracle or File needs no file here, so nothing is missing.
    if (p.kind != db::DbKind::File)
        return std::nullopt;
    // A file database needs DBFile set and the file present; the file's path is made absolute for
    // the message.
    if (p.file.isEmpty())
        return text::DatabaseFileNotSet + file;
    const QString database = QFileInfo(p.file).absoluteFilePath();
    if (!QFileInfo::exists(database))
        return text::DatabaseFileMissing + database + u'\n' + text::DatabaseFileHint + database;
    return std::nullopt;
}

} // namespace station
