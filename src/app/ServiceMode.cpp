#include "app/ServiceMode.h"

#include "app/AppInfo.h"
#include "app/DatabaseLock.h"
#include "app/GeneralSettings.h"
#include "app/ServiceManager.h"
#include "app/SettingsStore.h"
#include "app/SingleInstance.h"
#include "app/SystemSignals.h"
#include "app/Texts.h"
#include "base/Clock.h"
#include "base/EventWait.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/FileBackup.h"
#include "link/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/ScanEngine.h"
#include "ui/ConsoleWindowSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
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

    bool disconnectRequested() const override { return false; }
    bool terminateRequested() const override { return terminate; }
    void setSystemRows(const QList<QStringList>&) override {}
    void setOnlineCell(int, scan::LinkState) override {}
    void setSystemHealth(int, const scan::SystemHealth&) override {}
    void clearOnlineColumn() override {}
    void setStatusText(const QString& text) override {
        if (!text.isEmpty())
            qWarning().noquote() << text;
    }
    void restoreIdle() override { endProcess(); }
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
    if (settings.ReadSetting(QLatin1String(key::AppSettings), QLatin1String(key::Init),
                             QStringLiteral("0")) != QLatin1String("1"))
        return text::CannotStart1 + Title + text::CannotStart2;
    return std::nullopt;
}

int RunService(QIODevice& log) {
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
    const SettingsStore settings;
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

    db::DbError error;
    if (!scan::ResetLiveState(database, collector.has_value(), &error))
        return fail(db::ExplainFailure(database.kind(), error));

    base::SystemClock clock;
    devlink::DeviceLink link(PortPathsFrom(settings));
    link.setUnknownCommandHandler([&windows](quint8) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::UnknownCommand);
    });
    ServiceHost host(manager);
    scan::ScanEngine engine(database, link, host, clock);
    engine.setCollector(collector);
    QObject::connect(&engine, &scan::ScanEngine::cycleFinished, &engine,
                     [&] { manager.status(engine.statusSummary()); });
    hangForTests(engine);

    // A close forced by the system: the exchange in progress ends now, then the scan closes down.
    SystemSignals signals;
    QObject::connect(&signals, &SystemSignals::closeRequested, &engine, [&] {
        host.terminate = true;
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
