#pragma once

#include "db/DbConnection.h"

#include <QSet>

namespace db {

// Empties the live and request tables in their fixed order; stops at the first failure. The rows
// of the systems in `leaveAlone` stay (other collectors serve them), and the ping requests stay
// unless `pings` (other servers answer them).
bool PurgeLiveTables(DbConnection& connection, DbError* error = nullptr, const QSet<QString>& leaveAlone = {},
                     bool pings = true);

} // namespace db
