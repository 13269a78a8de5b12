#pragma once

#include "db/DbConnection.h"

#include <QString>

#include <optional>

class QIODevice;

namespace app {

// The service's exit code when the site has still to set it up (no settings file, settings never
// confirmed, no database file): the service manager does not restart it (RestartPreventExitStatus=),
// since nothing changes until the site acts. 6 is "not configured" to systemd and LSB alike.
inline constexpr int ExitNotConfigured = 6;

// Which database the parameters name, for the log: kind and place, never a user or a password.
QString DatabasePlace(const db::ConnectionParameters& parameters);

// valcorin-server --service: the server unattended, as a system or user service. No window and no
// display; the configured settings; the scan connects at once. Anything that would ask the operator
// is written to the log (standard error: the journal under systemd) with its Greek text, and the
// safe choice is taken: without confirmed settings, with another server running on these settings, or
// when the database cannot be opened, the process ends with a non-zero code (ExitNotConfigured when
// the site has still to set something up); questions that would lose data are answered No. A start
// line (version, database, systems) and a stop line go to the log; the start and the stop of an orderly
// end go to the audit trail as well (a database without the trail is said in the log once and after
// every status line, in Greek).
//
// It tells the service manager when start-up is done, keeps a long start-up (the backup and
// compaction of a large database file) from being taken for a hang, pings the watchdog from the
// event loop and keeps a status line. SIGTERM, SIGINT and SIGHUP end the exchange in progress at
// once and close down as Exit does; the exit code is then 0.
//
// A command run against it (service/ServicePause.h) pauses the scan: it closes down after its step as
// Disconnect does, the database lock is let go of for the command's duration, and the scan
// connects again as soon as the command's connection closes.
//
// Needs a QCoreApplication; returns the exit code.
int RunService(QIODevice& log, const QString& settingsFile);

} // namespace app
