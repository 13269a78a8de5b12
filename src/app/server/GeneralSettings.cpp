/*
 * Reads, checks and writes the settings the application settings dialog edits, and derives from
 * the same store what the server runs with: its connection parameters, its collector identity, its
 * scan lane count and the device path of each COM port. LoadGeneralSettings fills the dialog,
 * CheckGeneralSettings judges it, and SaveGeneralSettings writes it back. The other functions read
 * the store again at each call, so they see what was last written. CollectorFrom supplies both the
 * scan's collector and the collector part of the connection's application name.
 */
#include "app/server/GeneralSettings.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <algorithm>

#include "app/Texts.h"
#include "app/server/SettingsStore.h"
#include "db/DatabaseSettings.h"

namespace app {

namespace {

// Only ASCII digits pass, so " 80" or "+80" is refused. Empty text passes, but an empty port is
// already refused before this is asked.
bool allDigits(const QString& text) {
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString read(const SettingsStore& store, const char* section, const char* key) {
    return store.ReadSetting(QLatin1String(section), QLatin1String(key));
}

} // namespace

std::optional<QString> CheckGeneralSettings(const GeneralSettings& s) {
    if (s.kind == db::DbKind::File) {
        if (s.file.isEmpty())
            return text::MissingFile;
    } else {
        if (s.dataSource.isEmpty())
            return text::MissingDataSource;
        // The port matters only with an address; without one the connection is local.
        if (!s.serverIp.isEmpty()) {
            if (s.serverPort.isEmpty())
                return text::MissingPort;
            if (!allDigits(s.serverPort))
                return text::PortNotNumber;
        }
    }
    // Both empty is refused as missing; one empty with the other set falls through and is reported
    // as differing.
    if (s.code.isEmpty() && s.confirmation.isEmpty())
        return text::MissingCodes;
    if (s.code != s.confirmation)
        return text::CodesDiffer;
    return std::nullopt;
}

QString dbTypeSetting(db::DbKind kind) {
    switch (kind) {
    case db::DbKind::File:
        return QStringLiteral("0");
    case db::DbKind::Oracle:
        return QStringLiteral("1");
    case db::DbKind::PostgreSql:
        return QStringLiteral("2");
    }
    // Reached only with a value outside the three cases, which is then written as Oracle's "1".
    return QStringLiteral("1");
}

GeneralSettings LoadGeneralSettings(const SettingsStore& store) {
    GeneralSettings s;
    s.code = read(store, key::Sps, key::SP1);
    // The confirmation mirrors the stored code, so OK without retyping passes the CodesDiffer
    // check.
    s.confirmation = s.code;
    s.kind = db::dbKindFromSetting(read(store, key::AppSettings, key::DBType));
    s.file = read(store, key::AppSettings, key::DBFile);
    s.dataSource = read(store, key::AppSettings, key::DBDataSource);
    s.serverIp = read(store, key::AppSettings, key::DBServerIP);
    s.serverPort = read(store, key::AppSettings, key::DBServerPORT);
    return s;
}

devlink::PortPathResolver PortPathsFrom(const SettingsStore& store) {
    // The lambda holds its own copy of the store. An unset key gives the default: COM1 maps to
    // /dev/ttyS0, COM3 to /dev/ttyS2.
    return [store](int comPort) {
        return store.ReadSetting(QString::fromLatin1(key::Ports), QStringLiteral("COM%1").arg(comPort),
                                 QStringLiteral("/dev/ttyS%1").arg(comPort - 1));
    };
}

bool SaveGeneralSettings(SettingsStore& store, const GeneralSettings& s) {
    bool saved = true;
    const auto write = [&](const char* section, const char* k, const QString& value) {
        // The write comes before the &&, so a failed write does not skip the later ones; saved
        // stays false once any write fails.
        saved = store.WriteSetting(QLatin1String(section), QLatin1String(k), value) && saved;
    };
    write(key::Sps, key::SP1, s.code);
    write(key::AppSettings, key::DBType, dbTypeSetting(s.kind));
    write(key::AppSettings, key::DBFile, s.file);
    write(key::AppSettings, key::DBDataSource, s.dataSource);
    write(key::AppSettings, key::DBServerIP, s.serverIp);
    write(key::AppSettings, key::DBServerPORT, s.serverPort);
    return saved;
}

db::ConnectionParameters ConnectionParametersFrom(const SettingsStore& store, bool scans) {
    db::ConnectionParameters p = db::DatabaseSettings(store);
    // With scans false no collector goes into the application name.
    p.applicationName = scan::ApplicationName(QSysInfo::machineHostName(), QCoreApplication::applicationPid(),
                                              scans ? CollectorFrom(store) : std::nullopt);
    return p;
}

std::optional<scan::Collector> CollectorFrom(const SettingsStore& store) {
    const QString name = scan::CollectorName(read(store, key::Scan, key::Collector));
    // A name alone is not enough: on SQLite or Oracle the server never runs as a collector.
    if (name.isEmpty() ||
        db::dbKindFromSetting(read(store, key::AppSettings, key::DBType)) != db::DbKind::PostgreSql)
        return std::nullopt;
    scan::Collector c;
    c.name = name;
    // A default that no written value is expected to match, so a COMn key that is present sets its
    // bit even when empty. COM1 is bit 0 and COM16 is bit 15; ports above 16 are not looked at.
    const QString none = QStringLiteral("\x01");
    for (int n = 1; n <= 16; ++n) {
        if (store.ReadSetting(QString::fromLatin1(key::Ports), QStringLiteral("COM%1").arg(n), none) != none)
            c.comPorts |= quint16(1u << (n - 1));
    }
    c.host = QSysInfo::machineHostName();
    c.pid = QCoreApplication::applicationPid();
    return c;
}

int ScanLanesFrom(const SettingsStore& store) {
    bool number = false;
    // For example, "0" gives 1, " 500 " gives 256, and "abc" or an unset key gives
    // DefaultScanLanes.
    const int lanes = read(store, key::Scan, key::Lanes).trimmed().toInt(&number);
    return number ? std::clamp(lanes, 1, 256) : DefaultScanLanes;
}

} // namespace app
