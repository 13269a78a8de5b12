/*
 * Builds the connection parameters from the AppSettings section of the settings store, one setting
 * for each parameter, turning the database type text into a kind through dbKindFromSetting.
 */
#include "db/DatabaseSettings.h"

#include "base/SettingsStore.h"

namespace db {

ConnectionParameters DatabaseSettings(const base::SettingsStore& store) {
    // Every setting is read from the same AppSettings section, keyed by the given name.
    const auto read = [&store](const char* key) {
        return store.ReadSetting(QLatin1String(base::key::AppSettings), QLatin1String(key));
    };
    ConnectionParameters p;
    p.kind = dbKindFromSetting(read(base::key::DBType));
    p.file = read(base::key::DBFile);
    p.dataSource = read(base::key::DBDataSource);
    p.serverIp = read(base::key::DBServerIP);
    p.serverPort = read(base::key::DBServerPORT);
    p.pgService = read(base::key::DBService);
    p.pgPassFile = read(base::key::DBPassFile);
    return p;
}

} // namespace db
