#pragma once

#include "station/Roles.h"

#include <QString>

namespace db {
class DbConnection;
}

namespace station {

class DbPool;

// One line of the station's action log (Station_Log): who did what, from where, to which system.
struct LogEntry {
    QString user;
    QString address;
    QString
        action; // login, login-failed, logout, request, reply, ack, user-added, user-changed, user-removed
    QString serial;
    QString details;
};

// Writes the station's action log. The time is the moment of writing, in UTC.
class StationLog {
public:
    explicit StationLog(DbPool* pool)
        : pool_(pool) {}

    // In the background, on the pool; a line that cannot be written is reported in the program's log.
    void write(const LogEntry& entry);
    void write(const Caller& caller, const QString& action, const QString& serial = {},
               const QString& details = {});
    // From work already running on the pool (in its transaction, when one is open). False when the
    // line could not be written, with the error in conn.lastError().
    static bool writeOn(db::DbConnection& conn, const LogEntry& entry);

private:
    DbPool* pool_;
};

} // namespace station
