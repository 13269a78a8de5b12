#include "db/Purge.h"

#include "db/RowSet.h"
#include "db/Schema.h"

namespace db {

bool PurgeLiveTables(DbConnection& connection, DbError* error) {
    for (const char* table : table::LiveTables) {
        if (!execute(connection, QStringLiteral("DELETE FROM ") + QLatin1String(table), {}, error))
            return false;
    }
    return true;
}

} // namespace db
