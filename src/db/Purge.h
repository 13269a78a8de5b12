#pragma once

#include "db/DbConnection.h"

#include <QSet>

namespace db {

// Empties the live and request tables in their fixed order; stops at the first failure. The rows
// of the systems in `leaveAlone` stay (other collectors serve them), and the ping requests stay
// unless `pings` (other servers answer them).
// Every used system's SyI_Online back to 0 (nothing is on line before the scan says so), but for
// the systems in `leaveAlone`.
bool ResetOnlineStates(DbConnection& connection, const QSet<QString>& leaveAlone = {},
                       DbError* error = nullptr);

bool PurgeLiveTables(DbConnection& connection, DbError* error = nullptr, const QSet<QString>& leaveAlone = {},
                     bool pings = true);

} // namespace db
