#pragma once

#include <QString>

#include <optional>

class QIODevice;

namespace app {

class SettingsStore;
class SingleInstance;

// Why the server may not run without a window (as a service or for a command): another server runs
// for this user, or the settings were never confirmed. Nothing when it may; `instance` then holds
// the lock to its end.
std::optional<QString> RefusalWithoutWindow(SingleInstance& instance, const SettingsStore& settings);
// Why nothing may run on these settings: they were never confirmed. Nothing when they were.
std::optional<QString> UnconfirmedSettings(const SettingsStore& settings);

// valcorin-server --service: the server unattended, as a system or user service. No window and no
// display; the configured settings; the scan connects at once. Anything that would ask the operator
// is written to the log (standard error: the journal under systemd) with its Greek text, and the
// safe choice is taken: without confirmed settings, with another server running for this user, or
// when the database cannot be opened, the process ends with a non-zero code; questions that would lose data
// are answered No.
//
// It tells the service manager when start-up is done, keeps a long start-up (the backup and
// compaction of a large database file) from being taken for a hang, pings the watchdog from the
// event loop and keeps a status line. SIGTERM, SIGINT and SIGHUP end the exchange in progress at
// once and close down as Exit does; the exit code is then 0.
//
// A command run against it (ServicePause.h) pauses the scan: it closes down after its step as
// Disconnect does, the database lock is let go of for the command's duration, and the scan
// connects again as soon as the command's connection closes.
//
// Needs a QCoreApplication; returns the exit code.
int RunService(QIODevice& log, const QString& settingsFile);

} // namespace app
