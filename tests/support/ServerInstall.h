#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QProcess;
namespace sim {
class Logger;
}

// A private installation of the server program in a folder: its own settings (first run done,
// an SQLite database file with the schema), its own runtime folder for the instance lock, and a
// connection of the test's own to that database ("probe").
struct ServerInstall {
    // False when it cannot be set up.
    bool prepare(const QString& folder, bool autoConnect = false);
    // Points the settings at `database` of the test's PostgreSQL server instead (made beforehand);
    // false without a server.
    bool usePostgres(const QString& database) const;
    // Starts valcorin-server on this installation, offscreen, with the arguments given.
    void start(QProcess& process, const QStringList& arguments = {}) const;
    // The environment of this installation (settings, runtime folder, offscreen), for a process
    // started by the caller.
    void prepareEnvironment(QProcess& process) const;
    // The server program.
    static QString program();
    // The settings file of this installation.
    QString settingsPath() const;
    // The lock a server on this installation's settings holds (in its runtime folder).
    QString instanceLockPath() const;
    // Registers the logger as a network system on the device server 127.0.0.1:port, through the
    // probe connection. False when a statement fails.
    bool registerTcpLogger(const sim::Logger& logger, quint16 port) const;
    // A number the probe connection reads (-1 when the statement fails).
    int scalar(const QString& sql) const;
    QSqlDatabase probe() const;

    QString folder;
    QString database;
    QString connectionName;
};
