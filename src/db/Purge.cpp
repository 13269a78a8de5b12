/*
 * Builds and runs the statements that reset systems' online flags and empty the live tables,
 * leaving alone the rows of a given set of serial numbers. sparedList turns that set into one
 * placeholder list and its binds per call. serialColumn maps each live table to the column holding
 * a system's serial, so the same list and binds fit every table's NOT IN clause. PurgeLiveTables
 * walks table::LiveTables in order and returns false at the first failing statement, leaving later
 * tables untouched.
 */
#include "db/Purge.h"

#include "db/RowSet.h"
#include "db/Schema.h"

namespace db {

namespace {

// The column of a live table that names the system; nothing for the ping requests.
QString serialColumn(const QString& table) {
    // A table missing from this chain gets an empty prefix, so it is treated like the ping
    // requests: emptied whole, or skipped when pings is false.
    const QString prefix = table == QLatin1String(table::PowermonitoringCurrentCondit)
                               ? QStringLiteral("PmCC")
                           : table == QLatin1String(table::PowermonitoringEvents)   ? QStringLiteral("PmE")
                           : table == QLatin1String(table::SensorsCurrentCondition) ? QStringLiteral("SeCC")
                           : table == QLatin1String(table::SensorsEvents)           ? QStringLiteral("SeE")
                           : table == QLatin1String(table::SystemsCurrentCondition) ? QStringLiteral("SyCC")
                           : table == QLatin1String(table::SystemsFaults)           ? QStringLiteral("SyF")
                           : table == QLatin1String(table::TerminalRequests)        ? QStringLiteral("TrmReq")
                                                                                    : QString();
    // Example: SensorsEvents gives "SeE_SyI_Serialnumber".
    return prefix.isEmpty() ? QString() : prefix + QStringLiteral("_SyI_Serialnumber");
}

// "?, ?, …" for the serial numbers, and the values.
QString sparedList(const QSet<QString>& leaveAlone, QVariantList* binds) {
    QString spared;
    for (const QString& serial : leaveAlone) {
        // Example: two serials give "?,?" and two binds; text and binds come from the same pass
        // over the set, so each ? lines up with its value.
        spared += spared.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        binds->append(serial);
    }
    return spared;
}

} // namespace

bool ResetOnlineStates(DbConnection& connection, const QSet<QString>& leaveAlone, DbError* error) {
    QVariantList binds;
    const QString spared = sparedList(leaveAlone, &binds);
    QString statement = QStringLiteral("UPDATE Systems_Info SET SyI_Online=0 WHERE SyI_Used=1");
    // With nothing spared, every used system is reset.
    if (!spared.isEmpty())
        statement += QStringLiteral(" AND SyI_Serialnumber NOT IN (%1)").arg(spared);
    return execute(connection, statement, binds, error);
}

bool PurgeLiveTables(DbConnection& connection, DbError* error, const QSet<QString>& leaveAlone, bool pings) {
    QVariantList binds;
    const QString spared = sparedList(leaveAlone, &binds);
    for (const char* t : table::LiveTables) {
        const QString table = QLatin1String(t);
        const QString column = serialColumn(table);
        if (column.isEmpty() && !pings)
            continue;
        QString statement = QStringLiteral("DELETE FROM ") + table;
        if (!column.isEmpty() && !spared.isEmpty())
            statement += QStringLiteral(" WHERE %1 IS NULL OR %1 NOT IN (%2)").arg(column, spared);
        // Binds go only with a statement that holds the placeholders; with nothing spared, binds
        // is empty anyway.
        if (!execute(connection, statement, column.isEmpty() ? QVariantList() : binds, error))
            return false;
    }
    return true;
}

} // namespace db
