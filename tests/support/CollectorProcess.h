#pragma once

#include "support/NotifySocket.h"
#include "support/ServerInstall.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// The server program as a site runs it, in a private installation of its own, run as a service
// that tells its status through a notify socket: a collector on a shared PostgreSQL database, or a
// server on its own database.
struct CollectorProcess {
    QTemporaryDir dir;
    ServerInstall install;
    QProcess process;
    std::unique_ptr<NotifySocket> manager;

    // Starts `valcorin-server --service` as collector `name` on `database` of the test server; with
    // `window`, the server's window (offscreen) with automatic connection instead.
    bool start(const QString& name, const QString& database, bool window = false);
    // The two halves of start: the installation with its own SQLite database file, whose settings
    // the caller may change, then the program started on them.
    bool prepare(bool window = false);
    bool launch(bool window = false);
    // Sends the signal and waits for the end of the process; false when it does not end.
    bool stop(int signal);
    // Where the service's log goes.
    QString logPath() const { return dir.filePath(QStringLiteral("server.log")); }
    // The service's last status line; empty before the first.
    QString status() const { return manager ? manager->lastStatus() : QString(); }
};
