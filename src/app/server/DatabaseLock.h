#pragma once

#include "scan/Collectors.h"

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace db {
class DbConnection;
struct DbError;
} // namespace db

namespace app {

// Who may scan the systems of a database: one server alone, or collectors together. A server
// without a collector name holds the database for itself; collectors share it with each other.
// Two servers on one database would both carry out the terminals' requests, both store the event
// logs, and each would purge the other's live rows at its start.
//
// PostgreSQL: a session advisory lock, exclusive for a server alone and shared for collectors, so
// it goes with the connection (a reopened connection takes it again). SQLite: a lock file beside
// the database file (the terminals and servers of an SQLite file are on one machine).
class DatabaseLock {
public:
    explicit DatabaseLock(std::optional<scan::Collector> collector);

    // Takes the lock on a connection just opened; false, with the holder in error->holder, when
    // another server holds the database (or a collector, for a server alone).
    bool take(db::DbConnection& db, db::DbError* error);
    // Lets go of the lock on the connection (still open, for PostgreSQL), so that another process
    // may take it at once: a service pausing for a command. A later open takes it again.
    void release(db::DbConnection& db);

private:
    bool takeServerLock(db::DbConnection& db, db::DbError* error);
    bool takeFileLock(const QString& databasePath, db::DbError* error);

    std::optional<scan::Collector> collector_;
    std::unique_ptr<QLockFile> file_;
};

// True when another server holds the database file at this path: its start-up backup and compaction
// are then not this server's to make (its open is refused anyway).
bool FileHeldByAnotherServer(const QString& databasePath);

} // namespace app
