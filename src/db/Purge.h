#pragma once

#include "db/DbConnection.h"

namespace db {

// Empties the live and request tables in their fixed order; stops at the first failure.
bool PurgeLiveTables(DbConnection& connection, DbError* error = nullptr);

} // namespace db
