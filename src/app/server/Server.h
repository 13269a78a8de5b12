#pragma once

#include "app/server/DatabaseLock.h"
#include "app/server/SettingsStore.h"
#include "app/server/SingleInstance.h"
#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "scan/Collectors.h"

#include <QString>

#include <memory>
#include <optional>

namespace devlink {
class DeviceLink;
}
namespace scan {
class ScanEngine;
class ScanHost;
} // namespace scan
namespace ui {
class WindowSystem;
}

namespace app {

// Why the server may not run without a window (as a service or for a command), as the site reads
// it: something the site must set up is missing (then `setupMissing`: the settings file, which it
// names, confirmed settings, which it names with the key, or the database file, with the command
// that makes one), or another server runs on these settings.
struct Refusal {
    QString text;
    bool setupMissing = false;
};

// One server on one settings file, as the window, the service and the command line assemble it.
// It owns the pieces; each front end takes the steps it needs, in this order:
//
//   instance.acquire()     one server per settings file (the window and the service; a command
//                          only when no service can be paused for it)
//   lockDatabase()         every open of the connection takes the database lock
//   the database opened    openDatabase(), or the window's own open with its wait window
//   ResetLiveState()       what a starting server empties (the window and the service)
//   makeLink()             the device link on the settings' COM ports
//   makeScan()             the scan over it, as this server's collector (the window and the service)
//   closeDatabase()        the lock let go of and the connection closed
//
// The scan is destroyed before the link, and both before the database.
//
// `trail` is the process's one audit trail: its actor is `program` (audit::program) on this
// machine, run by this user, with the collector the settings name after it.
class Server {
public:
    Server(const QString& settingsFile, const QString& program);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    SettingsStore settings;
    SingleInstance instance;
    db::DbConnection database;
    base::SystemClock clock;
    audit::Trail trail;

    // Nothing when the server may run without a window; `instance` then holds the lock to its end.
    // What the site has still to set up is told first: it is what holds the server back, whoever
    // else runs.
    std::optional<Refusal> refusalWithoutWindow();
    // The same but for the lock: what the site has still to set up. Nothing when all is there.
    std::optional<Refusal> missingSetup() const;
    // The refusal when `instance` could not be had: another server on these settings, its process.
    QString alreadyRunningText() const;

    // The connection the settings ask for; `scans` as ConnectionParametersFrom.
    db::ConnectionParameters databaseParameters(bool scans = true) const;
    // One server alone on a database, or collectors together: from now on the lock is taken at
    // every open of the connection, for the collector the settings name now.
    void lockDatabase();
    // The lock of lockDatabase().
    DatabaseLock& lock() { return *lock_; }
    // Opens the database the settings name; false with the connection's lastError().
    bool openDatabase(bool scans = true);
    // The lock let go of (so that another process may take it at once) and the connection closed.
    void closeDatabase();

    // The device link on the COM ports of the settings; a frame of a command the server does not
    // know is an error message through `windows`.
    devlink::DeviceLink& makeLink(ui::WindowSystem& windows);
    devlink::DeviceLink& link() { return *link_; }
    // The scan over the database and the link (makeLink first), reporting to `host`, as the
    // collector the settings name when they name one.
    scan::ScanEngine& makeScan(scan::ScanHost& host);

private:
    std::optional<DatabaseLock> lock_;
    std::unique_ptr<devlink::DeviceLink> link_;
    std::unique_ptr<scan::ScanEngine> scan_;
};

// What a starting server empties (scan::ResetLiveState), as the collector the settings name or
// alone. False (with the error) when the database failed.
bool ResetLiveState(db::DbConnection& database, const SettingsStore& settings, db::DbError* error);

// The database file whose start-up backup and compaction are this server's to make: the file the
// parameters name, unless another server holds it. Nothing for a database server.
std::optional<QString> FileToCareFor(const db::ConnectionParameters& parameters);

// The start and stop entries of a program's run, with its version and, for a command of the command
// line, the command ("--apply-settings"). False when the database failed (the entry is then lost:
// the trail's log says so); a database without the trail records nothing and is no failure.
bool RecordStart(audit::Trail& trail, db::DbConnection& database, const QString& command = {});
bool RecordStop(audit::Trail& trail, db::DbConnection& database, const QString& command = {});

// Makes a new SQLite database file with the tables at `path` (never over an existing file) and
// tells the operator what came of it. True when it was made.
bool MakeDatabaseFile(ui::WindowSystem& windows, const QString& path);

} // namespace app
