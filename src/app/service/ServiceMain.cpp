#include "app/service/ServiceMain.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "app/server/Server.h"
#include "app/server/SystemSignals.h"
#include "app/service/ServicePause.h"
#include "app/service/SystemdNotifier.h"
#include "base/EventWait.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/FileBackup.h"
#include "registry/SystemRows.h"
#include "scan/ScanEngine.h"
#include "ui/ConsoleWindowSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>

namespace app {

namespace {

using namespace std::chrono_literals;

// The scan's window without a window: the flags of closing down, the status line written to the
// log and to the service manager's status.
class ServiceHost final : public scan::ScanHost {
public:
    explicit ServiceHost(SystemdNotifier& notifier)
        : notifier_(notifier) {}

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
        notifier_.stopping();
        QCoreApplication::exit(0);
    }

private:
    SystemdNotifier& notifier_;
};

// The scan paused for the commands run against the service (ServicePause.h): closed down after its
// step, the database let go of, and connected again when the command's connection closes.
class PausableScan {
public:
    PausableScan(scan::ScanEngine& engine, ServiceHost& host, db::DbConnection& database, DatabaseLock& lock,
                 SystemdNotifier& notifier)
        : engine_(engine)
        , host_(host)
        , database_(database)
        , lock_(lock)
        , notifier_(notifier) {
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
    // Said after every status line from now on (a database without the audit trail).
    void setStatusNote(const QString& note) { note_ = note; }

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
        status(QStringLiteral("paused for a command"));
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
        status(QStringLiteral("scanning again after a command"));
        qInfo("scanning again after a command");
        engine_.StartScan();
    }
    void cycleFinished() {
        if (!scanning_)
            return;
        status(engine_.statusSummary());
        // The step that ended the cycle was its last: the close down is not left for the next one.
        if (pause_.pauseWanted())
            closeDownSoon();
    }

    void status(const QString& line) {
        notifier_.status(note_.isEmpty() ? line : line + QStringLiteral("; ") + note_);
    }

    scan::ScanEngine& engine_;
    ServiceHost& host_;
    db::DbConnection& database_;
    DatabaseLock& lock_;
    SystemdNotifier& notifier_;
    PauseServer pause_;
    QTimer reconnect_;
    QString note_;
    bool scanning_ = true;
};

// The start-up backup and compaction of a database file, in a thread of its own: it grows with the
// file, and meanwhile the service manager is told that start-up goes on.
void careForFile(const QString& path, SystemdNotifier& notifier) {
    notifier.status(QStringLiteral("backing up and compacting ") + QFileInfo(path).fileName());
    auto done = std::async(std::launch::async, [path] { db::BackupAndCompact(path); });
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++ticks % 50 == 1)
            notifier.extendStartTimeout(30s); // every 5 s, half a minute more
    });
    poll.start(100);
    base::waitUntil([&] { return done.wait_for(0s) == std::future_status::ready; });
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

    Server server(settingsFile, audit::program::Service);
    // A refused start is a failure to the service manager, so that it shows and says why; one the
    // site must mend is not retried.
    if (const std::optional<Refusal> refusal = server.refusalWithoutWindow())
        return fail(refusal->text, refusal->setupMissing ? ExitNotConfigured : 1);

    SystemdNotifier notifier;
    const db::ConnectionParameters parameters = server.databaseParameters();
    if (const std::optional<QString> file = FileToCareFor(parameters))
        careForFile(*file, notifier);
    notifier.status(QStringLiteral("opening the database"));
    server.lockDatabase();
    db::DbConnection& database = server.database;
    if (!server.openDatabase())
        return fail(db::ExplainFailure(database.kind(), database.lastError()));
    db::DbError error;
    if (!ResetLiveState(database, server.settings, &error))
        return fail(db::ExplainFailure(database.kind(), error));
    RecordStart(server.trail, database);
    // A database from before the trail: in the log, in Greek, and on every status line.
    if (server.trail.missing())
        windows.message(ui::Icon::Warning, ui::Buttons::Ok, Title, text::NoAuditTrail);

    server.makeLink(windows);
    startLine(windows, database, parameters, CollectorFrom(server.settings));
    ServiceHost host(notifier);
    scan::ScanEngine& engine = server.makeScan(host);
    PausableScan pausable(engine, host, database, server.lock(), notifier);
    pausable.listen(server.settings.filePath());
    if (server.trail.missing())
        pausable.setStatusNote(text::NoAuditTrail);

    // A close forced by the system: the exchange in progress ends now, then the scan closes down.
    SystemSignals signals;
    QObject::connect(&signals, &SystemSignals::closeRequested, &engine, [&] {
        host.terminate = true;
        if (!pausable.scanning())
            host.endProcess();
        else
            engine.AbortExchange();
    });

    notifier.ready();
    notifier.startWatchdog();
    QTimer::singleShot(0, &engine, [&engine] { engine.StartScan(); });
    const int code = QCoreApplication::exec();
    // Paused for a command when the end came, the database is the command's: the stop goes unrecorded.
    if (database.isOpen())
        RecordStop(server.trail, database);
    server.closeDatabase();
    windows.printLine(VersionText() + QStringLiteral(" stopped (exit code %1)").arg(code));
    return code;
}

} // namespace app
