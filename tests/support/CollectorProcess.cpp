#include "support/CollectorProcess.h"

#include "app/server/SettingsStore.h"

#include <csignal>

bool CollectorProcess::start(const QString& name, const QString& database, bool window) {
    if (!install.prepare(dir.path(), window) || !install.usePostgres(database))
        return false;
    app::SettingsStore(install.settingsPath())
        .WriteSetting(QStringLiteral("Scan"), QStringLiteral("Collector"), name);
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
