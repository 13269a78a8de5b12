#pragma once

#include "db/DbConnection.h"
#include "devlink/DeviceLink.h"
#include "scan/Collectors.h"

#include <QString>

#include <optional>

namespace base {
class SettingsStore;
}

namespace app {

using base::SettingsStore;

// What the application settings dialog holds.
struct GeneralSettings {
    db::DbKind kind = db::DbKind::File;
    QString file;       // database file
    QString dataSource; // server data source (Oracle SID or net service name, PostgreSQL database)
    QString serverIp;
    QString serverPort;
    QString code;         // parameter-protection code
    QString confirmation; // the code typed again
};

// The checks of the OK button in their order: the message of the first that fails, or nothing.
std::optional<QString> CheckGeneralSettings(const GeneralSettings& settings);

// The stored settings (both code fields hold the stored code).
GeneralSettings LoadGeneralSettings(const SettingsStore& store);
// Saves in the fixed order: SP1, DBType, DBFile, DBDataSource, DBServerIP, DBServerPORT (all of them,
// whatever kind is chosen, so switching kinds keeps the other kind's values).
// False when a value could not be written.
bool SaveGeneralSettings(SettingsStore& store, const GeneralSettings& settings);

// DBType as written by the dialog: "0" file, "1" Oracle, "2" PostgreSQL.
QString dbTypeSetting(db::DbKind kind);

// The connection the settings ask for. Only a connection that scans is named as the settings'
// collector: a command of the command line serves no systems, and other collectors would otherwise
// give it a share of them.
db::ConnectionParameters ConnectionParametersFrom(const SettingsStore& store, bool scans = true);

// This server as one of several collectors on a PostgreSQL database: [Scan] Collector names it, and
// the COM ports its [Ports] section names are the ones it may serve. Nothing without a name or
// with another kind of database.
std::optional<scan::Collector> CollectorFrom(const SettingsStore& store);

// The most lines the scan serves at the same time: [Scan] Lanes, 1..256, DefaultScanLanes when it
// is not set or not a number. One makes a single lane: every system after the other.
inline constexpr int DefaultScanLanes = 32;
int ScanLanesFrom(const SettingsStore& store);

// COM n through the [Ports] section of the settings (key COMn, default /dev/ttyS<n-1>). The
// settings are read at every open, so a changed mapping takes effect at the next open.
devlink::PortPathResolver PortPathsFrom(const SettingsStore& store);

} // namespace app
