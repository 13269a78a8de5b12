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

// The scan paused for the commands run against the service (ServicePause.h): closed down after its
// step, the database let go of, and connected again when the command's connection closes.
class PausableScan {
public:
    PausableScan(scan::ScanEngine& engine, ServiceHost& host, db::DbConnection& database, DatabaseLock& lock,
                 ServiceManager& manager)
        : engine_(engine)
        , host_(host)
        , database_(database)
        , lock_(lock)
        , manager_(manager) {
        reconnect_.setSingleShot(true);
        reconnect_.setInterval(1000);
        QObject::connect(&reconnect_, &QTimer::timeout, &engine_, [this] { connectAgain(); });
        host_.pauseWanted = [this] { return pause_.pauseWanted(); };
        host_.closedDown = [this] {
            scanning_ = false;
            pause_.scanClosedDown();
        };
        pause_.onCloseDown = [this] { closeDown(); };
        pause_.onRelease = [this] { release(); };
        pause_.onResume = [this] { QTimer::singleShot(0, &engine_, [this] { connectAgain(); }); };
        QObject::connect(&engine_, &scan::ScanEngine::cycleFinished, &engine_, [this] { cycleFinished(); });
    }

    void listen(const QString& settingsFile) {
        if (QString why; !pause_.listen(PauseSocketPath(settingsFile), &why))
            qWarning().noquote() << "commands cannot reach this service:" << why;
    }
    // False while closed down for a command, or waiting to open the database again after one.
    bool scanning() const { return scanning_; }

private:
    void closeDownSoon() {
        QTimer::singleShot(0, &engine_, [this] { engine_.CloseDownSoon(); });
    }
    void closeDown() {
        qInfo("a command asks for the scan: closing down after this step");
        if (scanning_) {
            closeDownSoon();
            return;
        }
        reconnect_.stop();
        pause_.scanClosedDown();
    }
    void release() {
        lock_.release(database_);
        database_.close();
        manager_.status(QStringLiteral("paused for a command"));
        qInfo("paused for a command");
    }
    void connectAgain() {
        if (host_.terminate || scanning_ || pause_.pauseWanted())
            return;
        // The command's own lock on a database server may outlive it for a moment.
        if (!database_.reopen()) {
            if (!reconnect_.isActive())
                qWarning().noquote() << db::ExplainFailure(database_.kind(), database_.lastError());
            reconnect_.start();
            return;
        }
        scanning_ = true;
        manager_.status(QStringLiteral("scanning again after a command"));
        qInfo("scanning again after a command");
        engine_.StartScan();
    }
    void cycleFinished() {
        if (!scanning_)
            return;
        manager_.status(engine_.statusSummary());
        // The step that ended the cycle was its last: the close down is not left for the next one.
        if (pause_.pauseWanted())
            closeDownSoon();
    }

    scan::ScanEngine& engine_;
    ServiceHost& host_;
    db::DbConnection& database_;
    DatabaseLock& lock_;
    ServiceManager& manager_;
    PauseServer pause_;
    QTimer reconnect_;
    bool scanning_ = true;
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
    return MissingSetup(settings);
}

std::optional<Refusal> MissingSetup(const SettingsStore& settings) {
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

int RunService(QIODevice& log, const QString& settingsFile) {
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
    const SettingsStore settings(settingsFile);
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

    db::DbError error;
    if (!scan::ResetLiveState(database, collector.has_value(), &error))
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
    hangForTests(engine);

    PausableScan pausable(engine, host, database, databaseLock, manager);
    pausable.listen(settings.filePath());

    // A close forced by the system: the exchange in progress ends now, then the scan closes down.
    SystemSignals signals;
    QObject::connect(&signals, &SystemSignals::closeRequested, &engine, [&] {
        host.terminate = true;
        if (!pausable.scanning())
            host.endProcess();
        else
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
