/*
 * Reads, writes and lifts the names' log-in locks kept in Station_Login_Locks. When a read fails,
 * the code asks the catalogue whether the table exists: a missing table counts as a successful
 * read with nothing locked, while anything else is a database failure. WriteNameLock and
 * TakeLocksTable run inside the caller's transaction. UnlockName reads the row first, then deletes
 * it and records the audit entry in one transaction of its own.
 */
#include "station/accounts/LoginLocks.h"

#include "station/Logging.h"
#include "station/StationTrail.h"
#include "station/accounts/UtcTime.h"

#include <atomic>

namespace station {

namespace {

// Asked of the catalogue once a read failed: a table that is there is the usual case.
std::optional<bool> tablePresent(db::DbConnection& conn) {
    return db::TablePresent(conn, QStringLiteral("station_login_locks"));
}

// A failed read: the table missing (said in the log once), or the database failing.
bool missingTable(db::DbConnection& conn, bool* present) {
    // Captured before the catalogue query, which runs on the same connection, so it is this read's
    // error that noteError gets.
    const db::DbError error = conn.lastError();
    const std::optional<bool> there = tablePresent(conn);
    // If the catalogue cannot answer or says the table exists, the read failure is treated as a
    // database failure.
    if (!there || *there) {
        conn.noteError(error);
        return false;
    }
    *present = false;
    // Static and atomic, so the warning is logged once per process, whichever connection or thread
    // meets the missing table first.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        qCWarning(lcStationAccounts).noquote()
            << "Η βάση δεδομένων δεν έχει τον πίνακα Station_Login_Locks: κανένα όνομα χρήστη δεν "
               "κλειδώνεται μετά από αποτυχημένες συνδέσεις μέχρι να τον προσθέσει η εντολή"
            << UpgradeCommand;
    return true;
}

QVariant timeOrNull(const QDateTime& t) {
    // An invalid time is written as a typed null, so SLL_Until IS NULL is how a row says "not
    // locked".
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QDateTime));
}

} // namespace

bool ReadNameLock(db::DbConnection& conn, const QString& key, std::optional<NameLock>* lock, bool* present) {
    *present = true;
    lock->reset();
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.isOpen())
        return false;
    if (!conn.read(QStringLiteral("SELECT SLL_Failures, SLL_Since, SLL_Until FROM Station_Login_Locks WHERE "
                                  "SLL_Name = ?"),
                   {key}, &columns, &rows))
        return missingTable(conn, present);
    // No row leaves *lock empty; only the first row is used.
    if (!rows.isEmpty())
        *lock = NameLock{rows[0][0].toInt(), UtcOf(rows[0][1]),
                         rows[0][2].isNull() ? QDateTime() : UtcOf(rows[0][2])};
    return true;
}

bool TakeLocksTable(db::DbConnection& conn) {
    // Other database kinds take no table lock and count as success.
    return conn.kind() != db::DbKind::PostgreSql ||
           conn.write(QStringLiteral("LOCK TABLE Station_Login_Locks IN SHARE ROW EXCLUSIVE MODE"), {});
}

bool WriteNameLock(db::DbConnection& conn, const QString& key, const std::optional<NameLock>& lock,
                   const QDateTime& now, std::chrono::seconds window) {
    // Rows of names nobody tries any more go: guesses at many names leave no lasting trace.
    if (!conn.write(QStringLiteral("DELETE FROM Station_Login_Locks WHERE (SLL_Name = ? OR SLL_Since <= ?) "
                                   "AND (SLL_Until IS NULL OR SLL_Until <= ?)"),
                    {key, now.addSecs(-window.count()), now}))
        return false;
    if (!lock)
        return conn.write(QStringLiteral("DELETE FROM Station_Login_Locks WHERE SLL_Name = ?"), {key});
    qsizetype changed = 0;
    // An update first, then an insert only when no row matched, so the row is written without
    // database-specific upsert syntax.
    return conn.write(QStringLiteral("UPDATE Station_Login_Locks SET SLL_Failures = ?, SLL_Since = ?, "
                                     "SLL_Until = ? WHERE SLL_Name = ?"),
                      {lock->failures, lock->since, timeOrNull(lock->until), key}, &changed) &&
           (changed > 0 ||
            conn.write(QStringLiteral("INSERT INTO Station_Login_Locks (SLL_Name, SLL_Failures, SLL_Since, "
                                      "SLL_Until) VALUES (?, ?, ?, ?)"),
                       {key, lock->failures, lock->since, timeOrNull(lock->until)}));
}

bool LockedNames(db::DbConnection& conn, const QDateTime& now, QHash<QString, QDateTime>* locked) {
    locked->clear();
    QStringList columns;
    QList<QVariantList> rows;
    // Rows with a null SLL_Until fail the comparison, so only running locks are returned.
    if (!conn.read(QStringLiteral("SELECT SLL_Name, SLL_Until FROM Station_Login_Locks WHERE SLL_Until > ?"),
                   {now}, &columns, &rows)) {
        bool present = true;
        return missingTable(conn, &present);
    }
    for (const QVariantList& row : rows)
        locked->insert(row[0].toString(), UtcOf(row[1]));
    return true;
}

Unlock UnlockName(db::DbConnection& conn, const QString& name, const audit::Actor& by,
                  const QString& address) {
    const QString key = NameKey(name);
    std::optional<NameLock> lock;
    bool present = true;
    if (!ReadNameLock(conn, key, &lock, &present))
        return Unlock::Failed;
    if (!present)
        return Unlock::NoTable;
    const QDateTime now = UtcNow();
    // A first check outside the transaction, so a name with no running lock needs no write.
    if (LockedFor(lock, now).count() == 0)
        return Unlock::NotLocked;
    qsizetype removed = 0;
    const bool done = InTransaction(conn, [&] {
        return TakeLocksTable(conn) &&
               conn.write(
                   QStringLiteral("DELETE FROM Station_Login_Locks WHERE SLL_Name = ? AND SLL_Until > ?"),
                   {key, now}, &removed) &&
               (removed == 0 ||
                StationTrail::recordOn(conn, by, address,
                                       {{audit::action::Unlock, {}, {}, {{QStringLiteral("user"), name}}}}));
    });
    if (!done)
        return Unlock::Failed;
    // Another station or the lock's own end may have been quicker.
    return removed > 0 ? Unlock::Unlocked : Unlock::NotLocked;
}

} // namespace station
