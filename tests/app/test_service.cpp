// The server as an unattended service: the service manager's notify socket, its failures, its
// watchdog, and a new database file made from the command line.
#include "app/SettingsStore.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"
#include "sim/program/RegistrySql.h"
#include "support/ServerInstall.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of the notify socket: every datagram the server sends, in order.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                messages.append(QString::fromUtf8(buffer, int(n)).split(u'\n', Qt::SkipEmptyParts));
        });
    }
    ~NotifySocket() {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }
    const QString& path() const { return path_; }
    int count(const QString& message) const { return int(messages.count(message)); }
    bool any(const QString& prefix) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return m.startsWith(prefix); });
    }

    QStringList messages;

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The environment of a service: no display at all, the manager's socket, its watchdog.
void asService(QProcess& process, const NotifySocket& socket, int watchdogMs) {
    QProcessEnvironment env = process.processEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
    env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(watchdogMs * 1000));
    process.setProcessEnvironment(env);
}

} // namespace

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
        for (const QString& statement :
             sim::RegistryInserts(logger, 0, QStringLiteral("127.0.0.1:%1-115200").arg(endpoint.port())))
            QVERIFY(QSqlQuery(install.probe()).exec(statement));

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
    }
    void failuresEndTheService() {
        QFETCH(QString, broken);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path()));
        if (broken == QLatin1String("database"))
            QVERIFY(QFile::remove(install.database));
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
