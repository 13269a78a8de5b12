#include "support/CollectorProcess.h"

#include "app/server/SettingsStore.h"
#include "support/TestEnv.h"

#include <QList>

#include <csignal>
#include <utility>

bool CollectorProcess::start(const QString& name, const QString& database, bool window) {
    const auto server = testenv::pgServer();
    if (!server || !install.prepare(dir.path(), window))
        return false;
    app::SettingsStore settings(install.settingsPath());
    for (const auto& [key, value] :
         QList<std::pair<const char*, QString>>{{"DBType", QStringLiteral("2")},
                                                {"DBDataSource", database},
                                                {"DBServerIP", server->host},
                                                {"DBServerPORT", QString::number(server->port)}})
        settings.WriteSetting(QStringLiteral("AppSettings"), QLatin1String(key), value);
    settings.WriteSetting(QStringLiteral("Scan"), QStringLiteral("Collector"), name);
    manager = std::make_unique<NotifySocket>(dir.filePath(QStringLiteral("notify")));
    install.prepareEnvironment(process);
    if (!window)
        asService(process, *manager, 0);
    process.setProgram(ServerInstall::program());
    process.setArguments(window ? QStringList() : QStringList{QStringLiteral("--service")});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(logPath());
    process.start();
    return manager->bound() && process.waitForStarted();
}

bool CollectorProcess::stop(int signal) {
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process.processId()), signal);
    return process.waitForFinished(10000);
}
