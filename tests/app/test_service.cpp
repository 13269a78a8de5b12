// The server as an unattended service: the service manager's notify socket, its failures, its
// watchdog, and a new database file made from the command line.
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/SettingsStore.h"
#include "app/service/ServiceMain.h"
#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"
#include "support/NotifySocket.h"
#include "support/ServerInstall.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// The installation's server started as the service manager starts it, with its notify socket.
void startService(QProcess& server, const ServerInstall& install, const NotifySocket& manager,
                  int watchdogMs) {
    install.prepareEnvironment(server);
    asService(server, manager, watchdogMs);
    server.setProgram(install.program());
    server.setArguments({QStringLiteral("--service")});
    server.start();
}

} // namespace

class TestService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started by a service manager: ready once started, alive while it scans, a status line, and
    // SIGTERM ends it with the scan closed down. Its run and its scan are recorded in the audit trail;
    // on a database from before the trail it runs the same, and its log says once that nothing is.
    void runsUnattended_data() {
        QTest::addColumn<bool>("trail");
        QTest::newRow("with the audit trail") << true;
        QTest::newRow("a database from before the trail") << false;
    }
    void runsUnattended() {
        QFETCH(bool, trail);
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        QVERIFY(trail || QSqlQuery(install.probe()).exec(QStringLiteral("DROP TABLE Audit_Trail")));
        sim::Logger logger(sim::LoggerSetup::EightSensor(QStringLiteral("SVC-1")), base::SystemClock().now());
        logger.preloadBacklog(3);
        sim::TcpFrameServer endpoint(logger);
        QVERIFY(endpoint.listen());
        QVERIFY(install.registerTcpLogger(logger, endpoint.port()));

        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QVERIFY(manager.bound());
        QProcess server;
        startService(server, install, manager, 100);
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("READY=1")) == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(install.scalar(QStringLiteral("SELECT count(*) FROM Records")) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("WATCHDOG=1")) >= 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.any(QStringLiteral("STATUS=1/1 systems online")), 20000);
        QCOMPARE(install.scalar(QStringLiteral("SELECT SyI_Online FROM Systems_Info")), 1);
        const QString status = manager.messages.filter(QStringLiteral("STATUS=1/1 systems online")).last();
        QVERIFY2(status.endsWith(QStringLiteral("; ") + app::text::NoAuditTrail) == !trail,
                 qPrintable(status));

        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(install.scalar(QStringLiteral("SELECT SyI_Online FROM Systems_Info")), 0);
        // The log says what ran on which database, then that it stopped.
        const QStringList log = QString::fromUtf8(server.readAllStandardError()).split(u'\n');
        const qsizetype started =
            log.indexOf(app::VersionText() + QStringLiteral(" started: SQLite database ") + install.database +
                        QStringLiteral(", registered systems: 1"));
        const qsizetype stopped = log.indexOf(app::VersionText() + QStringLiteral(" stopped (exit code 0)"));
        QVERIFY2(started >= 0 && stopped > started, qPrintable(log.join(u'\n')));
        QTRY_COMPARE(manager.count(QStringLiteral("STOPPING=1")), 1);
        // A database without the trail: said once in the log in Greek, and on every status line.
        QCOMPARE(
            log.filter(QStringLiteral("VALCORIN Server [Προειδοποίηση] ") + app::text::NoAuditTrail).size(),
            trail ? 0 : 1);

        QStringList recorded;
        QSqlQuery entries(install.probe());
        if (entries.exec(QStringLiteral("SELECT AT_Action FROM Audit_Trail WHERE AT_Program='service' "
                                        "ORDER BY AT_Seq")))
            while (entries.next())
                recorded << entries.value(0).toString();
        using namespace audit::action;
        const QStringList run{Start, Connect, Disconnect, Stop};
        QCOMPARE(recorded, trail ? run : QStringList());
    }

    // Loggers on lines of their own are served in lanes at once; SIGTERM while every lane downloads
    // ends the service at once, each lane after the exchange it is in: its systems off line, what
    // it stored whole, the disconnect recorded after the lanes.
    void sigtermEndsEveryLane() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        std::vector<std::unique_ptr<sim::Logger>> loggers;
        std::vector<std::unique_ptr<sim::TcpFrameServer>> endpoints;
        for (int i = 0; i < 6; ++i) {
            loggers.push_back(std::make_unique<sim::Logger>(
                sim::LoggerSetup::TwentySensor(QStringLiteral("LANE-%1").arg(i)), base::SystemClock().now()));
            loggers.back()->preloadBacklog(8);
            endpoints.push_back(std::make_unique<sim::TcpFrameServer>(*loggers.back()));
            QVERIFY(endpoints.back()->listen());
            QVERIFY(install.registerTcpLogger(*loggers.back(), endpoints.back()->port()));
        }
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QVERIFY(manager.bound());
        QProcess server;
        startService(server, install, manager, 0);
        QTRY_VERIFY_WITH_TIMEOUT(manager.any(QStringLiteral("STATUS=6/6 systems online")), 30000);
        const QString downloading = QStringLiteral(
            "SELECT count(DISTINCT Rec_SyI_Serialnumber) FROM Records WHERE Rec_SensRecSN > 300");
        QTRY_COMPARE_WITH_TIMEOUT(install.scalar(downloading), 6, 30000);
        const qint64 stored = install.scalar(QStringLiteral("SELECT count(*) FROM Records"));
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(install.scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online=0")), 6);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("6 systems on 6 lanes")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("database is locked")), qPrintable(log));
        QVERIFY(install.scalar(QStringLiteral("SELECT count(*) FROM Records")) >= stored);
        // Whole pages only: every sensor's rows numbered 1, 2, 3 ... without a gap.
        QCOMPARE(
            install.scalar(QStringLiteral(
                "SELECT count(*) FROM (SELECT Rec_SyI_Serialnumber, Rec_SeI_Sensornumber FROM Records "
                "GROUP BY Rec_SyI_Serialnumber, Rec_SeI_Sensornumber "
                "HAVING max(Rec_SensRecSN) <> count(*) OR count(DISTINCT Rec_SensRecSN) <> count(*)) AS g")),
            0);
        QStringList recorded;
        QSqlQuery entries(install.probe());
        QVERIFY(entries.exec(QStringLiteral("SELECT AT_Action FROM Audit_Trail ORDER BY AT_Seq")));
        while (entries.next())
            recorded << entries.value(0).toString();
        using namespace audit::action;
        QCOMPARE(recorded, (QStringList{Start, Connect, Disconnect, Stop}));
    }

    // What would ask the operator is written to the log in Greek, and the service ends non-zero:
    // what the site has still to set up with the code the service manager does not restart on,
    // naming what is missing and how to make it; anything else with 1, to be tried again.
    void failuresEndTheService_data() {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("logged"); // %1 the database file, %2 the settings file
        QTest::addColumn<int>("code");
        QTest::newRow("database file missing")
            << QStringLiteral("database")
            << QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: %1\n    Δημιουργήστε το με την εντολή: "
                              "valcorin-server --init-database %1\n")
            << app::ExitNotConfigured;
        QTest::newRow("settings file missing")
            << QStringLiteral("settings file")
            << QStringLiteral("Δεν βρέθηκε το αρχείο παραμέτρων της εφαρμογής: %2\n")
            << app::ExitNotConfigured;
        QTest::newRow("settings not confirmed")
            << QStringLiteral("settings")
            << QStringLiteral(
                   "δεν μπορεί να ξεκινήσει εάν δεν καθοριστούν οι παράμετροι λειτουργίας της.\n    "
                   "Λείπει η γραμμή Init=1 στην ενότητα [AppSettings] του αρχείου %2:")
            << app::ExitNotConfigured;
        QTest::newRow("settings file a folder")
            << QStringLiteral("settings folder")
            << QStringLiteral("Το αρχείο παραμέτρων της εφαρμογής %2 είναι φάκελος")
            << app::ExitNotConfigured;
        QTest::newRow("another server runs on these settings")
            << QStringLiteral("instance")
            << QStringLiteral("εκτελείται ήδη με αυτές τις παραμέτρους (αρχείο %2, διεργασία %3)") << 1;
        QTest::newRow("database server not there")
            << QStringLiteral("server") << QStringLiteral("Πιθανά αίτια και προτεινόμενες λύσεις") << 1;
    }
    void failuresEndTheService() {
        QFETCH(QString, broken);
        QFETCH(QString, logged);
        QFETCH(int, code);
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        QLockFile otherServer(install.instanceLockPath());
        app::SettingsStore settings(install.settingsPath());
        const auto set = [&settings](const char* key, const QString& value) {
            QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QLatin1String(key), value));
        };
        if (broken == QLatin1String("database")) {
            QVERIFY(QFile::remove(install.database));
        } else if (broken == QLatin1String("instance")) {
            QVERIFY(otherServer.tryLock(0));
        } else if (broken == QLatin1String("settings file")) {
            QVERIFY(QFile::remove(install.settingsPath()));
        } else if (broken == QLatin1String("settings folder")) {
            QVERIFY(QFile::remove(install.settingsPath()) && QDir().mkpath(install.settingsPath()));
        } else if (broken == QLatin1String("server")) {
            QTcpServer closed; // a port nobody listens on once it is closed
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString port = QString::number(closed.serverPort());
            closed.close();
            set("DBType", QStringLiteral("2"));
            set("DBDataSource", QStringLiteral("vcdb"));
            set("DBServerIP", QStringLiteral("127.0.0.1"));
            set("DBServerPORT", port);
        } else {
            set("Init", QStringLiteral("0"));
        }
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QProcess server;
        startService(server, install, manager, 0);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), code);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(logged.replace(QLatin1String("%1"), install.database)
                                  .replace(QLatin1String("%2"), install.settingsPath())
                                  .replace(QLatin1String("%3"),
                                           QString::number(QCoreApplication::applicationPid()))) &&
                     log.contains(QStringLiteral("[Σφάλμα]")),
                 qPrintable(log));
        QCOMPARE(manager.count(QStringLiteral("READY=1")), 0);
        if (broken == QLatin1String("database"))
            QVERIFY(!QFile::exists(install.database)); // never made by the server
    }

    // A second server on settings of its own is told what holds it back, in this order: its own
    // settings (not there, a folder, not confirmed: the file and the key), then the server that
    // holds the database (host and process); never that it runs "with these settings". On a
    // database of its own it runs beside the first.
    void secondServerOnOtherSettings() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QProcess first;
        startService(first, install, manager, 0);
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("READY=1")) == 1, 20000);
        const QString other = dir.filePath(QStringLiteral("other.ini"));
        const auto second = [&](int expected, const QString& logged) {
            QProcess server;
            install.prepareEnvironment(server);
            server.start(install.program(),
                         {QStringLiteral("--service"), QStringLiteral("--settings"), other});
            QVERIFY(server.waitForFinished(20000));
            const QString log = QString::fromUtf8(server.readAllStandardError());
            QCOMPARE(server.exitCode(), expected);
            QVERIFY2(log.contains(logged) && !log.contains(QStringLiteral("με αυτές τις παραμέτρους")),
                     qPrintable(log));
        };
        second(app::ExitNotConfigured,
               QStringLiteral("Δεν βρέθηκε το αρχείο παραμέτρων της εφαρμογής: ") + other);
        QVERIFY(QDir().mkdir(other));
        second(app::ExitNotConfigured,
               QStringLiteral("Το αρχείο παραμέτρων της εφαρμογής %1 είναι φάκελος").arg(other));
        QVERIFY(QDir().rmdir(other) && QFile::copy(install.settingsPath(), other));
        app::SettingsStore settings(other);
        QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"),
                                      QStringLiteral("0")));
        second(app::ExitNotConfigured,
               QStringLiteral("Λείπει η γραμμή Init=1 στην ενότητα [AppSettings] του αρχείου ") + other);
        QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"),
                                      QStringLiteral("1")));
        second(1, db::DatabaseHeld + QSysInfo::machineHostName() +
                      QStringLiteral(", διεργασία %1).").arg(first.processId()));
        QCOMPARE(first.state(), QProcess::Running);

        // Its own database: it starts.
        const QString own = dir.filePath(QStringLiteral("own.db"));
        QVERIFY(testenv::createSqliteDatabase(own));
        QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("DBFile"), own));
        QProcess beside;
        install.prepareEnvironment(beside);
        beside.start(install.program(), {QStringLiteral("--service"), QStringLiteral("--settings"), other});
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(beside.readAllStandardError()))
                                     .contains(QStringLiteral(" started: SQLite database ") + own),
                                 20000);
        for (QProcess* server : {&beside, &first}) {
            ::kill(pid_t(server->processId()), SIGTERM);
            QVERIFY(server->waitForFinished(10000));
            QCOMPARE(server->exitCode(), 0);
        }
    }

    // The log names the database without credentials.
    void databasePlace_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("place");
        QTest::newRow("server") << 2 << QString() << QStringLiteral("10.0.0.7")
                                << QStringLiteral("PostgreSQL database vcdb on 10.0.0.7:5433");
        QTest::newRow("local socket")
            << 2 << QString() << QString() << QStringLiteral("PostgreSQL database vcdb on this computer");
        QTest::newRow("libpq service") << 2 << QStringLiteral("vc") << QStringLiteral("10.0.0.7")
                                       << QStringLiteral("PostgreSQL service vc");
        QTest::newRow("oracle") << 1 << QString() << QStringLiteral("10.0.0.8")
                                << QStringLiteral("Oracle database vcdb on 10.0.0.8:5433");
    }
    void databasePlace() {
        QFETCH(int, kind);
        QFETCH(QString, service);
        QFETCH(QString, ip);
        QFETCH(QString, place);
        db::ConnectionParameters p;
        p.kind = db::dbKindFromSetting(QString::number(kind));
        p.dataSource = QStringLiteral("vcdb");
        p.serverIp = ip;
        p.serverPort = QStringLiteral("5433");
        p.pgService = service;
        p.pgPassFile = QStringLiteral("/etc/valcorin/pgpass");
        QCOMPARE(app::DatabasePlace(p), place);
    }

    // The pings come from the running service: stopped from outside, it pings no more (and the
    // service manager would restart it); let go on, it pings again.
    void stoppedServiceStopsTheWatchdog() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QProcess server;
        startService(server, install, manager, 50);
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("WATCHDOG=1")) >= 2, 20000);
        const pid_t pid = pid_t(server.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // Ten watchdog intervals after the stop: not one ping more.
        QTest::qWait(50);
        const int pings = manager.count(QStringLiteral("WATCHDOG=1"));
        QTest::qWait(500);
        QCOMPARE(manager.count(QStringLiteral("WATCHDOG=1")), pings);
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("WATCHDOG=1")) > pings, 10000);
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QVERIFY(server.waitForFinished(10000));
    }

    // A new database file from the command line, which the server then opens; an existing file is
    // refused and left as it is.
    void initDatabase() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        const QString path = dir.filePath(QStringLiteral("new.db"));
        QProcess make;
        install.prepareEnvironment(make);
        make.start(install.program(), {QStringLiteral("--init-database"), path});
        QVERIFY(make.waitForFinished(20000));
        QCOMPARE(make.exitCode(), 0);
        // The shared ones, the station's three, the trail, the alarms' two, the notifications' seven.
        QCOMPARE(testenv::sqliteTableCount(path), 13 + 4 + 2 + 7);
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        make.start(install.program(), {QStringLiteral("--init-database"), path});
        QVERIFY(make.waitForFinished(20000));
        QCOMPARE(make.exitCode(), 1);
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
