#pragma once

#include "db/DbConnection.h"

namespace base {
class SettingsStore;
}

namespace db {

// The database the settings name ([AppSettings] DBType, DBFile, DBDataSource, DBServerIP,
// DBServerPORT, DBService, DBPassFile), read the same way by the server and the web station. The
// application name is left to the program.
ConnectionParameters DatabaseSettings(const base::SettingsStore& store);

} // namespace db
