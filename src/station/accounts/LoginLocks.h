#pragma once

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "station/accounts/LoginThrottle.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// The names' log-in locks in Station_Login_Locks: in the database, so that every station of the
// database and the command line (valcorin-web --unlock) see the same. A database without the table
// (before valcorin-web --upgrade-database) locks no name, and the log says so once.
namespace station {

// The name's row (by NameKey); nothing in *lock when it has none, *present false when the table is
// missing. False when the database failed.
bool ReadNameLock(db::DbConnection& conn, const QString& key, std::optional<NameLock>* lock, bool* present);

// Takes the table for a change, within the caller's transaction: the stations count one name's
// failures one at a time (SQLite's write transaction does so already).
bool TakeLocksTable(db::DbConnection& conn);

// Writes the name's row as a verdict leaves it (nothing: no row), and clears the rows of every name
// whose failures and lock are over. Within the caller's transaction.
bool WriteNameLock(db::DbConnection& conn, const QString& key, const std::optional<NameLock>& lock,
                   const QDateTime& now, std::chrono::seconds window);

// The names locked now, by NameKey, with when their lock ends (empty without the table). False when
// the database failed.
bool LockedNames(db::DbConnection& conn, const QDateTime& now, QHash<QString, QDateTime>* locked);

// Lifts the lock of a name (the endpoint and the command line), with the entry "unlock" of the one
// who lifts it (`by`, from `address`) in the same transaction.
enum class Unlock { Unlocked, NotLocked, NoTable, Failed };
Unlock UnlockName(db::DbConnection& conn, const QString& name, const audit::Actor& by,
                  const QString& address = {});

} // namespace station
