#pragma once

#include <QString>

namespace base {

// The per-user settings: text values by section and key, in one INI file,
// $XDG_CONFIG_HOME/valcorin-server/settings.ini (~/.config/… when XDG_CONFIG_HOME is unset).
// Sections: AppSettings, SPS, Ports and the web station's Station. Values are read afresh on every call, so a
// change made by another program is seen at once; a file that cannot be read or parsed reads as empty, so
// every key gives its default.
class SettingsStore {
public:
    explicit SettingsStore(QString filePath = defaultPath());

    static QString defaultPath();
    const QString& filePath() const { return filePath_; }

    // The value of section/key, or defaultValue when the key is missing.
    QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Creates or replaces the value. The file is replaced whole, so a crash never leaves it half
    // written. Returns false when it could not be written.
    bool WriteSetting(const QString& section, const QString& key, const QString& value);

private:
    QString filePath_;
};

// Section and key names.
namespace key {
inline constexpr const char* AppSettings = "AppSettings";
inline constexpr const char* Sps = "SPS";
inline constexpr const char* Ports = "Ports";

inline constexpr const char* Init = "Init";
inline constexpr const char* AutoConnect = "AutoConnect";
inline constexpr const char* DBType = "DBType";
inline constexpr const char* DBFile = "DBFile";
inline constexpr const char* DBDataSource = "DBDataSource";
inline constexpr const char* DBServerIP = "DBServerIP";
inline constexpr const char* DBServerPORT = "DBServerPORT";
inline constexpr const char* SP1 = "SP1";
inline constexpr const char* DBService = "DBService";   // PostgreSQL: a libpq service name
inline constexpr const char* DBPassFile = "DBPassFile"; // PostgreSQL: a password file
inline constexpr const char* Scan = "Scan";
inline constexpr const char* Collector = "Collector"; // this server is one collector among several
inline constexpr const char* Lanes = "Lanes";         // the most lines scanned at the same time

// The web station (valcorin-web) reads the database keys above and its own section.
inline constexpr const char* Station = "Station";
inline constexpr const char* Listen = "Listen";
inline constexpr const char* CertificateFile = "CertificateFile";
inline constexpr const char* KeyFile = "KeyFile";
inline constexpr const char* BehindProxy = "BehindProxy";
inline constexpr const char* SessionMinutes = "SessionMinutes";
inline constexpr const char* SessionHours = "SessionHours";
inline constexpr const char* MaxHistoryDays = "MaxHistoryDays";
inline constexpr const char* PingTimeoutSeconds = "PingTimeoutSeconds";
inline constexpr const char* DatabaseConnections = "DatabaseConnections";

// The station's alarms (docs/alarms.md).
inline constexpr const char* Alarms = "Alarms";
inline constexpr const char* Enabled = "Enabled";
inline constexpr const char* OfflineAfterSeconds = "OfflineAfterSeconds";
inline constexpr const char* LongestShelveHours = "LongestShelveHours";
} // namespace key

} // namespace base
