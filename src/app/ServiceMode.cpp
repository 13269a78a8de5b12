#include "app/ServiceMode.h"

#include "app/AppInfo.h"
#include "app/DatabaseLock.h"
#include "app/GeneralSettings.h"
#include "app/ServiceManager.h"
#include "app/ServicePause.h"
#include "app/SettingsStore.h"
#include "app/SingleInstance.h"
#include "app/SystemSignals.h"
#include "app/Texts.h"
#include "base/Clock.h"
#include "base/EventWait.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/FileBackup.h"
#include "db/Purge.h"
#include "link/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/ScanEngine.h"
#include "ui/ConsoleWindowSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace app {

namespace {

using namespace std::chrono_literals;

// The scan's window without a window: the flags of closing down, the status line written to the
// log and to the service manager's status.
class ServiceHost final : public scan::ScanHost {
public:
    explicit ServiceHost(ServiceManager& manager)
        : manager_(manager) {}

    bool terminate = false;
    // A command wants the scan closed down; it has closed down for it.
    std::function<bool()> pauseWanted;
    std::function<void()> closedDown;

    bool disconnectRequested() const override { return pauseWanted && pauseWanted(); }
    bool terminateRequested() const override { return terminate; }
    void setSystemRows(const QList<QStringList>&) override {}
    void setOnlineCell(int, scan::LinkState) override {}
    void setSystemHealth(int, const scan::SystemHealth&) override {}
    void clearOnlineColumn() override {}
    void setStatusText(const QString& text) override {
        if (!text.isEmpty())
            qWarning().noquote() << text;
    }
    void restoreIdle() override {
        if (closedDown)
            closedDown();
        else
            endProcess();
    }
    void endProcess() override {
        manager_.stopping();
        QCoreApplication::exit(0);
    }

private:
    ServiceManager& manager_;
};

// The start-up backup and compaction of a database file, in a thread of its own: it grows with the
// file, and meanwhile the service manager is told that start-up goes on.
void careForFile(const QString& path, ServiceManager& manager) {
    manager.status(QStringLiteral("backing up and compacting ") + QFileInfo(path).fileName());
    auto done = std::async(std::launch::async, [path] { db::BackupAndCompact(path); });
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++ticks % 50 == 1)
            manager.extendStartTimeout(30s); // every 5 s, half a minute more
    });
    poll.start(100);
    base::waitUntil([&] { return done.wait_for(0s) == std::future_status::ready; });
}

// A test of the watchdog asks the loop to hang after so many cycles (VALCORIN_TEST_HANG_AFTER_CYCLES).
void hangForTests(scan::ScanEngine& engine) {
    bool ok = false;
    const int cycles = qEnvironmentVariableIntValue("VALCORIN_TEST_HANG_AFTER_CYCLES", &ok);
    if (!ok)
        return;
    QObject::connect(&engine, &scan::ScanEngine::cycleFinished, &engine, [count = 0, cycles]() mutable {
        if (++count >= cycles) {
            qWarning("hanging on purpose (VALCORIN_TEST_HANG_AFTER_CYCLES)");
            for (;;)
                std::this_thread::sleep_for(1s);
        }
    });
}

} // namespace

std::optional<QString> RefusalWithoutWindow(SingleInstance& instance, const SettingsStore& settings) {
    if (!instance.acquire())
        return text::AlreadyRunning1 + Title + text::AlreadyRunning2;
    return UnconfirmedSettings(settings);
}

std::optional<QString> UnconfirmedSettings(const SettingsStore& settings) {
    if (settings.ReadSetting(QLatin1String(key::AppSettings), QLatin1String(key::Init),
                             QStringLiteral("0")) != QLatin1String("1"))
        return text::CannotStart1 + Title + text::CannotStart2;
    return std::nullopt;
}

int RunService(QIODevice& log, const QString& settingsFile) {
    // The scan's verdicts, resynchronisations and blocked memories belong in a service's log.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("valcorin.scan.info=true\nvalcorin.db.info=true"));
    ui::ConsoleWindowSystem windows(log, -1);
    windows.setAnswer(false); // nobody to ask: what would lose data is not done
    const auto fail = [&windows](const QString& text) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text);
        return 1;
    };

    SingleInstance instance;
    const SettingsStore settings(settingsFile);
    // A refused start is a failure to the service manager, so that it shows and says why.
    if (const std::optional<QString> refusal = RefusalWithoutWindow(instance, settings))
        return fail(*refusal);

    ServiceManager manager;
    const db::ConnectionParameters parameters = ConnectionParametersFrom(settings);
    if (parameters.kind == db::DbKind::File && !FileHeldByAnotherServer(parameters.file))
        careForFile(parameters.file, manager);
    manager.status(QStringLiteral("opening the database"));
    const std::optional<scan::Collector> collector = CollectorFrom(settings);
    DatabaseLock databaseLock(collector);
    db::DbConnection database;
    database.setOnOpen(
        [&](db::DbConnection& db, db::DbError* error) { return databaseLock.take(db, error); });
    if (!database.open(parameters))
        return fail(db::ExplainFailure(database.kind(), database.lastError()));

    // The live and request tables emptied, nothing on line yet; a collector leaves alone what the
    // other collectors serve.
    scan::Claims::Others others;
    if (collector) {
        const std::optional<scan::Claims::Others> served = scan::Claims::ServedByOthers(database);
        if (!served)
            return fail(db::ExplainFailure(database.kind(), database.lastError()));
        others = *served;
    }
    db::DbError error;
    if (!db::PurgeLiveTables(database, &error, others.systems, !others.anyServer) ||
        !db::ResetOnlineStates(database, others.systems, &error))
        return fail(db::ExplainFailure(database.kind(), error));

    base::SystemClock clock;
    devlink::DeviceLink link(PortPathsFrom(settings));
    link.setUnknownCommandHandler([&windows](quint8) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::UnknownCommand);
    });
    ServiceHost host(manager);
    scan::ScanEngine engine(database, link, host, clock);
    engine.setCollector(collector);
    hangForTests(engine);

    // Commands run against the service pause the scan. Not scanning: closed down for a command, or
    // waiting to open the database again after one.
    PauseServer pause;
    bool scanning = true;
    QTimer reconnect;
    reconnect.setSingleShot(true);
    reconnect.setInterval(1000);
    const auto closeDownSoon = [&engine] {
        QTimer::singleShot(0, &engine, [&engine] { engine.CloseDownSoon(); });
    };
    const auto connectAgain = [&] {
        if (host.terminate || scanning || pause.pauseWanted())
            return;
        // The command's own lock on a database server may outlive it for a moment.
        if (!database.reopen()) {
            if (!reconnect.isActive())
                qWarning().noquote() << db::ExplainFailure(database.kind(), database.lastError());
            reconnect.start();
            return;
        }
        scanning = true;
        manager.status(QStringLiteral("scanning again after a command"));
        qInfo("scanning again after a command");
        engine.StartScan();
    };
    QObject::connect(&reconnect, &QTimer::timeout, &engine, connectAgain);
    host.pauseWanted = [&pause] { return pause.pauseWanted(); };
    host.closedDown = [&] {
        scanning = false;
        pause.scanClosedDown();
    };
    pause.onCloseDown = [&] {
        qInfo("a command asks for the scan: closing down after this step");
        if (scanning) {
            closeDownSoon();
            return;
        }
        reconnect.stop();
        pause.scanClosedDown();
    };
    pause.onRelease = [&] {
        databaseLock.release(database);
        database.close();
        manager.status(QStringLiteral("paused for a command"));
        qInfo("paused for a command");
    };
    pause.onResume = [&] { QTimer::singleShot(0, &engine, connectAgain); };
    QObject::connect(&engine, &scan::ScanEngine::cycleFinished, &engine, [&] {
        if (!scanning)
            return;
        manager.status(engine.statusSummary());
        // The step that ended the cycle was its last: the close down is not left for the next one.
        if (pause.pauseWanted())
            closeDownSoon();
    });
    if (QString why; !pause.listen(PauseSocketPath(settings.filePath()), &why))
        qWarning().noquote() << "commands cannot reach this service:" << why;

    // A close forced by the system: the exchange in progress ends now, then the scan closes down.
    SystemSignals signals;
    QObject::connect(&signals, &SystemSignals::closeRequested, &engine, [&] {
        host.terminate = true;
        if (!scanning)
            host.endProcess();
        else
            engine.AbortExchange();
    });

    manager.ready();
    manager.startWatchdog();
    QTimer::singleShot(0, &engine, [&engine] { engine.StartScan(); });
    const int code = QCoreApplication::exec();
    database.close();
    return code;
}

} // namespace app
