#pragma once

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "station/Logging.h"
#include "station/Roles.h"

#include <QList>
#include <QString>

namespace station {

class DbPool;

// The command that adds what the station needs, the audit trail included, to an older database.
inline const QString UpgradeCommand = QStringLiteral("valcorin-web --upgrade-database");

// The station as the audit trail names it: this machine, the program "station" and the person, an
// account of the station or, for the log-in refused, the name typed (cut to 64 characters).
audit::Actor StationActor(const QString& person);
// The station's own process (its start and stop): the operating-system user.
audit::Actor StationProcessActor();

// What the station writes into the audit trail. Every entry of a browser's action carries the
// browser's address in its details ("address").
class StationTrail {
public:
    explicit StationTrail(DbPool* pool)
        : pool_(pool) {}

    // In the background, on the pool; an entry that cannot be written is reported in the program's log
    // (while the database is away, once a minute with the count of the entries missed).
    void record(const audit::Actor& actor, const QString& address, audit::Entry entry);
    void record(const Caller& caller, audit::Entry entry);

    // From work already running on a connection (inside its transaction, when one is open). True when
    // written, and when the database has no trail yet (the entries are skipped, with a warning in the
    // program's log once); false when the database failed, with the error in conn.lastError().
    static bool recordOn(db::DbConnection& conn, const audit::Actor& actor, const QString& address,
                         const QList<audit::Entry>& entries);
    static bool recordOn(db::DbConnection& conn, const Caller& caller, const audit::Entry& entry);

private:
    DbPool* pool_;
    LastingFault missed_{QStringLiteral("Δεν γράφτηκε στο ίχνος ελέγχου: "),
                         QStringLiteral("Το ίχνος ελέγχου γράφεται ξανά.")};
};

// Runs a change and the entries it writes into the trail in one transaction: both are kept, or
// neither. False when the database failed (the error on the connection).
template <class Change> bool InTransaction(db::DbConnection& conn, Change change) {
    if (!conn.isOpen() || !conn.beginTransaction())
        return false;
    if (change() && conn.commit())
        return true;
    conn.rollback();
    return false;
}

} // namespace station
