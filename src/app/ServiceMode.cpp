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
#include "db/Purge.h"
#include "link/DeviceLink.h"
#include "registry/SystemRows.h"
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

// What a site looks for first in the log: which program, on which database, with how many systems.
void startLine(ui::ConsoleWindowSystem& log, db::DbConnection& database,
               const db::ConnectionParameters& parameters, const std::optional<scan::Collector>& collector) {
    const std::optional<QList<QStringList>> systems = registry::RegisteredSystems(database);
    QString line = VersionText() + QStringLiteral(" started: ") + DatabasePlace(parameters) +
                   QStringLiteral(", registered systems: ") +
                   (systems ? QString::number(systems->size()) : QStringLiteral("unknown"));
    if (collector)
        line += QStringLiteral(", collector ") + collector->name;
    log.printLine(line);
}

} // namespace

QString DatabasePlace(const db::ConnectionParameters& p) {
    if (p.kind == db::DbKind::File)
        return QStringLiteral("SQLite database ") + QFileInfo(p.file).absoluteFilePath();
    const QString kind =
        p.kind == db::DbKind::PostgreSql ? QStringLiteral("PostgreSQL") : QStringLiteral("Oracle");
    // A libpq service names the server and the database in its own file.
    if (p.kind == db::DbKind::PostgreSql && !p.pgService.isEmpty())
        return kind + QStringLiteral(" service ") + p.pgService;
    const QString where =
        p.serverIp.isEmpty() ? QStringLiteral("this computer") : p.serverIp + u':' + p.serverPort;
    return kind + QStringLiteral(" database ") + p.dataSource + QStringLiteral(" on ") + where;
}

std::optional<Refusal> RefusalWithoutWindow(SingleInstance& instance, const SettingsStore& settings) {
    if (!instance.acquire())
        return Refusal{text::AlreadyRunning1 + Title + text::AlreadyRunning2};
    const auto missing = [](const QString& text) { return Refusal{text, true}; };
    const QString settingsFile = QFileInfo(settings.filePath()).absoluteFilePath();
    if (!QFileInfo::exists(settingsFile))
        return missing(text::SettingsFileMissing + settingsFile);
    if (settings.ReadSetting(QLatin1String(key::AppSettings), QLatin1String(key::Init),
                             QStringLiteral("0")) != QLatin1String("1"))
        return missing(text::CannotStart1 + Title + text::CannotStart2);
    // The server never makes a database file of its own: the site makes it, and is told how.
    const db::ConnectionParameters parameters = ConnectionParametersFrom(settings, false);
    if (parameters.kind != db::DbKind::File)
        return std::nullopt;
    if (parameters.file.isEmpty())
        return missing(text::DatabaseFileNotSet + settingsFile);
    const QString file = QFileInfo(parameters.file).absoluteFilePath();
    if (!QFileInfo::exists(file))
        return missing(text::DatabaseFileMissing + file + QLatin1String(ui::CrLf) + text::DatabaseFileHint +
                       QStringLiteral("valcorin-server --init-database ") + file);
    return std::nullopt;
}

int RunService(QIODevice& log) {
    // The scan's verdicts, resynchronisations and blocked memories belong in a service's log.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("valcorin.scan.info=true\nvalcorin.db.info=true"));
    ui::ConsoleWindowSystem windows(log, -1);
    windows.setAnswer(false); // nobody to ask: what would lose data is not done
    const auto fail = [&windows](const QString& text, int code = 1) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text);
        return code;
    };

    SingleInstance instance;
    const SettingsStore settings;
    // A refused start is a failure to the service manager, so that it shows and says why; one the
    // site must mend is not retried.
    if (const std::optional<Refusal> refusal = RefusalWithoutWindow(instance, settings))
        return fail(refusal->text, refusal->setupMissing ? ExitNotConfigured : 1);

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
    startLine(windows, database, parameters, collector);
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
    windows.printLine(VersionText() + QStringLiteral(" stopped (exit code %1)").arg(code));
    return code;
}

} // namespace app
