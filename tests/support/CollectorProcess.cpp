/*
 * Runs the server program as a child process in its own installation. start chains prepare,
 * PostgreSQL settings, the collector name and launch. It stops at the first step that fails.
 * Calling prepare and launch separately lets a caller edit settings in between. stop signals the
 * child and waits for it to exit.
 */
#include "support/CollectorProcess.h"

#include "app/server/SettingsStore.h"

#include <csignal>

#include <sys/prctl.h>

bool CollectorProcess::start(const QString& name, const QString& database, bool window) {
    return prepare(window) && install.usePostgres(database) &&
           app::SettingsStore(install.settingsPath())
               .WriteSetting(QStringLiteral("Scan"), QStringLiteral("Collector"), name) &&
           launch(window);
}

bool CollectorProcess::prepare(bool window) {
    return install.prepare(dir.path(), window);
}

bool CollectorProcess::launch(bool window) {
    // The notify socket is made before the child starts so the service can report to it; launch
    // succeeds only if the socket bound and the process started.
    manager = std::make_unique<NotifySocket>(dir.filePath(QStringLiteral("notify")));
    install.prepareEnvironment(process);
    if (!window)
        asService(process, *manager, 0);
    process.setProgram(ServerInstall::program());
    // Without a window the program gets --service, matching the asService setup above; with a
    // window it gets no arguments.
    process.setArguments(window ? QStringList() : QStringList{QStringLiteral("--service")});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(logPath());
    // A test or bench that is killed takes its servers with it: none is left scanning.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start();
    return manager->bound() && process.waitForStarted();
}

bool CollectorProcess::stop(int signal) {
    // A process that never started or already ended counts as stopped.
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process.processId()), signal);
    // Waits at most 10000 ms; false means the process was still running then.
    return process.waitForFinished(10000);
}
