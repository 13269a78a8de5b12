/*
 * Writes lines of the station's action log into Station_Log. write() queues the insert on the
 * database pool and returns at once, and a failed insert is reported only in the program's log.
 * writeOn() does the insert directly, on a connection that pool work already holds.
 */
#include "station/StationLog.h"

#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/Logging.h"

#include <QDateTime>

namespace station {

bool StationLog::writeOn(db::DbConnection& conn, const LogEntry& e) {
    // The stamp is taken when the insert runs on the pool, not when write() was called.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return conn.write(
        QStringLiteral("INSERT INTO Station_Log (SL_Time, SL_User, SL_Address, SL_Action, "
                       "SL_Serial, SL_Details) VALUES (?, ?, ?, ?, ?, ?)"),
        {QDateTime(now.date(), now.time(), Qt::UTC), e.user, e.address, e.action, e.serial, e.details});
}

void StationLog::write(const LogEntry& entry) {
    // The entry is captured by value because the lambda runs later, on a pool connection.
    pool_->post([entry](db::DbConnection& conn) {
        if (!writeOn(conn, entry))
            qCWarning(lcStationAccounts).noquote()
                << "the station log misses" << entry.action << entry.user << entry.serial << entry.details
                << "because:" << conn.lastError().description;
    });
}

void StationLog::write(const Caller& caller, const QString& action, const QString& serial,
                       const QString& details) {
    write(LogEntry{caller.user, caller.address, action, serial, details});
}

} // namespace station
