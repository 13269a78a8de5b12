#include "app/server/DatabaseLock.h"

#include "db/DbConnection.h"
#include "db/RowSet.h"

#include <QFileInfo>

namespace app {

namespace {

// The two-number advisory lock of the servers on a database (kept apart from the claims and the
// leader, which use one 64-bit number).
constexpr int ServersLock = 0x56434F52; // "VCOR"

// The servers holding the servers' lock, other than this connection: their connection names.
QStringList holders(db::DbConnection& db) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!db.read(QStringLiteral(
                     "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                     "WHERE l.locktype = 'advisory' AND l.objsubid = 2 AND l.classid = ? AND l.objid = 0 "
                     "AND l.granted AND l.pid <> pg_backend_pid()"),
                 {ServersLock}, &columns, &rows))
        return {};
    QStringList names;
    for (const QVariantList& row : rows)
        names.append(scan::ServerOf(row.value(0).toString()));
    return names;
}

// The lock file of the servers of an SQLite file, beside it.
QString lockFilePath(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".server-lock");
}

} // namespace

bool FileHeldByAnotherServer(const QString& databasePath) {
    QLockFile lock(lockFilePath(databasePath));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return lock.error() == QLockFile::LockFailedError;
    lock.unlock();
    return false;
}

DatabaseLock::DatabaseLock(std::optional<scan::Collector> collector)
    : collector_(std::move(collector)) {}

bool DatabaseLock::take(db::DbConnection& db, db::DbError* error) {
    if (db.kind() == db::DbKind::File)
        return takeFileLock(db.parameters().file, error);
    if (db.kind() == db::DbKind::PostgreSql)
        return takeServerLock(db, error);
    return true; // Oracle: no such lock here
}

void DatabaseLock::release(db::DbConnection& db) {
    file_.reset();
    // Said to the server rather than left to the end of the session, which the server notices
    // only after the connection is gone.
    if (db.kind() == db::DbKind::PostgreSql && db.isOpen())
        db::queryValue(db,
                       collector_ ? QStringLiteral("SELECT pg_advisory_unlock_shared(?, 0)")
                                  : QStringLiteral("SELECT pg_advisory_unlock(?, 0)"),
                       {ServersLock});
}

bool DatabaseLock::takeServerLock(db::DbConnection& db, db::DbError* error) {
    const QString function =
        collector_ ? QStringLiteral("pg_try_advisory_lock_shared") : QStringLiteral("pg_try_advisory_lock");
    const std::optional<QVariant> got =
        db::queryValue(db, QStringLiteral("SELECT %1(?, 0)").arg(function), {ServersLock});
    if (!got) {
        *error = db.lastError();
        return false;
    }
    if (got->toBool())
        return true;
    const QStringList held = holders(db);
    *error = {0,
              QStringLiteral("the database is held by another server"),
              {},
              held.isEmpty() ? QStringLiteral("?") : held.join(QStringLiteral("; "))};
    return false;
}

bool DatabaseLock::takeFileLock(const QString& databasePath, db::DbError* error) {
    if (file_)
        return true; // held since the first open: a reopen keeps it
    auto lock = std::make_unique<QLockFile>(lockFilePath(databasePath));
    lock->setStaleLockTime(0); // stale only when its process is gone
    if (lock->tryLock(0)) {
        file_ = std::move(lock);
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock->getLockInfo(&pid, &host, &application);
    *error = {0,
              QStringLiteral("the database is held by another server"),
              {},
              QStringLiteral("%1, διεργασία %2").arg(host).arg(pid)};
    return false;
}

} // namespace app
