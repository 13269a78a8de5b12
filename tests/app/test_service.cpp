// The server as an unattended service: the service manager's notify socket, its failures, its
// watchdog, and a new database file made from the command line.
#include "app/SettingsStore.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"
#include "support/NotifySocket.h"
#include "support/ServerInstall.h"

#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started by a service manager: ready once started, alive while it scans, a status line, and
    // SIGTERM ends it with the scan closed down.
    void runsUnattended() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        sim::Logger logger(sim::LoggerSetup::EightSensor(QStringLiteral("SVC-1")), base::SystemClock().now());
        logger.preloadBacklog(3);
        sim::TcpFrameServer endpoint(logger);
        QVERIFY(endpoint.listen());
        QVERIFY(install.registerTcpLogger(logger, endpoint.port()));

        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QVERIFY(manager.bound());
        QProcess server;
        install.prepareEnvironment(server);
        asService(server, manager, 100);
        server.setProgram(install.program());
        server.setArguments({QStringLiteral("--service")});
        server.start();
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("READY=1")) == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(install.scalar(QStringLiteral("SELECT count(*) FROM Records")) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("WATCHDOG=1")) >= 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.any(QStringLiteral("STATUS=1/1 systems online")), 20000);
        QCOMPARE(install.scalar(QStringLiteral("SELECT SyI_Online FROM Systems_Info")), 1);

        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(install.scalar(QStringLiteral("SELECT SyI_Online FROM Systems_Info")), 0);
        QTRY_COMPARE(manager.count(QStringLiteral("STOPPING=1")), 1);
    }

    // What would ask the operator is written to the log in Greek, and the service ends non-zero.
    void failuresEndTheService_data() {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("logged");
        QTest::newRow("database file missing")
            << QStringLiteral("database") << QStringLiteral("unable to open database file");
        QTest::newRow("settings not confirmed")
            << QStringLiteral("settings") << QStringLiteral("δεν μπορεί να ξεκινήσει εάν δεν καθοριστούν");
        QTest::newRow("another server runs")
            << QStringLiteral("instance") << QStringLiteral("εκτελείται ήδη");
    }
    void failuresEndTheService() {
        QFETCH(QString, broken);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        QLockFile otherServer(dir.filePath(QStringLiteral("run/valcorin-server.lock")));
        if (broken == QLatin1String("database"))
            QVERIFY(QFile::remove(install.database));
        else if (broken == QLatin1String("instance"))
            QVERIFY(otherServer.tryLock(0));
        else
            QVERIFY(app::SettingsStore(install.settingsPath())
                        .WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"),
                                      QStringLiteral("0")));
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QProcess server;
        install.prepareEnvironment(server);
        asService(server, manager, 0);
        server.setProgram(install.program());
        server.setArguments({QStringLiteral("--service")});
        server.start();
        QVERIFY(server.waitForFinished(20000));
        QVERIFY(server.exitCode() != 0);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(logged) && log.contains(QStringLiteral("[Σφάλμα]")), qPrintable(log));
        QCOMPARE(manager.count(QStringLiteral("READY=1")), 0);
        if (broken == QLatin1String("database"))
            QVERIFY(!QFile::exists(install.database)); // never made by the server
    }

    // A loop that hangs stops pinging the watchdog, so the service manager restarts it.
    void hungLoopStopsTheWatchdog() {
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QProcess server;
        install.prepareEnvironment(server);
        asService(server, manager, 50);
        QProcessEnvironment env = server.processEnvironment();
        env.insert(QStringLiteral("VALCORIN_TEST_HANG_AFTER_CYCLES"), QStringLiteral("2"));
        server.setProcessEnvironment(env);
        server.setProgram(install.program());
        server.setArguments({QStringLiteral("--service")});
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(manager.count(QStringLiteral("WATCHDOG=1")) >= 2, 20000);
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += QString::fromUtf8(server.readAllStandardError())).contains(QStringLiteral("hanging")),
            30000);
        // Ten watchdog intervals after the hang: not one ping more.
        QTest::qWait(50);
        const int pings = manager.count(QStringLiteral("WATCHDOG=1"));
        QTest::qWait(500);
        QCOMPARE(manager.count(QStringLiteral("WATCHDOG=1")), pings);
        server.kill();
        server.waitForFinished();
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
        db::DbConnection db;
        db::ConnectionParameters p;
        p.file = path;
        QVERIFY(db.open(p));
        QSqlQuery tables(db.database());
        QVERIFY(tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")) &&
                tables.next());
        QCOMPARE(tables.value(0).toInt(), 13);
        tables.finish();
        db.close();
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
