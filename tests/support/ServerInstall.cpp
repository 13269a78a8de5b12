/*
 * Builds a throwaway server installation under one folder: prepare creates the runtime folder, a
 * fresh SQLite database and the settings, then opens a connection of the test's own registered
 * under a UUID name. The other methods derive paths from folder, set up child processes, and run
 * SQL through that connection, so prepare must run first.
 */
#include "support/ServerInstall.h"

#include "app/server/GeneralSettings.h"
#include "app/server/SettingsStore.h"
#include "app/server/SingleInstance.h"
#include "sim/program/RegistrySql.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSqlQuery>
#include <QUuid>

#include <utility>

bool ServerInstall::prepare(const QString& where, bool autoConnect) {
    folder = where;
    database = QDir(folder).filePath(QStringLiteral("vcdb.db"));
    // The runtime folder is made owner-only; the chain stops at the first step that fails.
    if (!QDir(folder).mkpath(QStringLiteral("run")) ||
        !QFile::setPermissions(QDir(folder).filePath(QStringLiteral("run")),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        !testenv::createSqliteDatabase(database))
        return false;
    app::SettingsStore settings(settingsPath());
    app::GeneralSettings s;
    s.file = database;
    // Both fields get the same value.
    s.code = s.confirmation = QStringLiteral("1234");
    app::SaveGeneralSettings(settings, s);
    settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("1"));
    settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect"),
                          autoConnect ? QStringLiteral("1") : QStringLiteral("0"));
    // A UUID name keeps each installation's connection apart in Qt's process-wide connection
    // registry.
    connectionName = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(database);
    // A 5000 ms busy timeout lets the probe wait for locks the running server holds instead of
    // failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    return db.open();
}

bool ServerInstall::usePostgres(const QString& name) const {
    const auto server = testenv::pgServer();
    if (!server)
        return false;
    app::SettingsStore settings(settingsPath());
    bool written = true;
    for (const auto& [key, value] :
         QList<std::pair<const char*, QString>>{{"DBType", QStringLiteral("2")},
                                                {"DBDataSource", name},
                                                {"DBServerIP", server->host},
                                                {"DBServerPORT", QString::number(server->port)}})
        written = settings.WriteSetting(QStringLiteral("AppSettings"), QLatin1String(key), value) && written;
    return written;
}

QString ServerInstall::settingsPath() const {
    // The file lies under the config folder that prepareEnvironment gives the server as
    // XDG_CONFIG_HOME.
    return QDir(folder).filePath(QStringLiteral("config/valcorin-server/settings.ini"));
}

QString ServerInstall::instanceLockPath() const {
    return app::SingleInstance::lockPath(settingsPath(), QDir(folder).filePath(QStringLiteral("run")));
}

void ServerInstall::prepareEnvironment(QProcess& process) const {
    // Starting from the system environment replaces whatever the process had. asService reads the
    // process's environment, so calling it after this keeps these values but drops
    // QT_QPA_PLATFORM.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder).filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
}

QString ServerInstall::program() {
    return testenv::binaryPath(QStringLiteral("src/app/valcorin-server"));
}

void ServerInstall::start(QProcess& process, const QStringList& arguments) const {
    // The environment must be set before start, because the process takes it when it starts.
    prepareEnvironment(process);
    process.setProgram(program());
    process.setArguments(arguments);
    process.start();
}

QSqlDatabase ServerInstall::probe() const {
    // Before prepare, connectionName is empty and this does not return the installation's
    // connection.
    return QSqlDatabase::database(connectionName);
}

bool ServerInstall::registerTcpLogger(const sim::Logger& logger, quint16 port) const {
    for (const QString& statement :
         sim::RegistryInserts(logger, 0, QStringLiteral("127.0.0.1:%1-115200").arg(port))) {
        if (!QSqlQuery(probe()).exec(statement))
            return false;
    }
    return true;
}

int ServerInstall::scalar(const QString& sql) const {
    QSqlQuery query(probe());
    // -1 also comes back when the query returns no row, and cannot be told from a stored -1.
    return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
}
