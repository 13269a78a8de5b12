// Commands run while the service scans: the pause rule on its own, then real processes — the
// service scanning stand-in loggers, and commands run against it as a site's administrator would.
#include "app/server/SettingsStore.h"
#include "app/service/ServicePause.h"
#include "base/Clock.h"
#include "sim/SimTestSupport.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"
#include "support/NotifySocket.h"
#include "support/ServerInstall.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An action of the rule as a short text: "close", "2<paused", "release", "resume", joined by blanks.
QString describe(const app::PauseRule::Action& action) {
    QStringList parts;
    if (action.closeDown)
        parts << QStringLiteral("close");
    if (action.release)
        parts << QStringLiteral("release");
    if (action.client >= 0)
        parts << QString::number(action.client) + u'<' + QString::fromLatin1(action.answer);
    if (action.resume)
        parts << QStringLiteral("resume");
    return parts.join(u' ');
}

// A stand-in logger with a backlog behind a device server of its own.
struct NetworkLogger {
    explicit NetworkLogger(const QString& serial, int backlogPages = 0)
        : logger(sim::LoggerSetup::EightSensor(serial), base::SystemClock().now())
        , endpoint(logger) {
        logger.preloadBacklog(backlogPages);
    }
    int heldRecords() const {
        int held = 0;
        for (int j = 0; j < logger.sensorCount(); ++j)
            held += int(simtest::heldSamples(logger.records(j)).size());
        return held;
    }
    sim::Logger logger;
    sim::TcpFrameServer endpoint;
};

} // namespace

class TestServiceCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    ServerInstall install_;
    std::unique_ptr<NotifySocket> manager_;
    QProcess service_;
    std::vector<std::unique_ptr<NetworkLogger>> loggers_;
    int installs_ = 0;

    // Loggers registered and scanned by the service, which is started on a fresh installation.
    bool startService(int loggers, int backlogPages) {
        // Short: the socket beside the settings file must fit a socket address.
        const QString folder = dir_.filePath(QString::number(++installs_));
        if (!install_.prepare(folder))
            return false;
        for (int i = 0; i < loggers; ++i) {
            loggers_.push_back(
                std::make_unique<NetworkLogger>(QStringLiteral("SC-%1").arg(i + 1), backlogPages));
            if (!loggers_.back()->endpoint.listen() ||
                !install_.registerTcpLogger(loggers_.back()->logger, loggers_.back()->endpoint.port()))
                return false;
        }
        manager_ = std::make_unique<NotifySocket>(QDir(folder).filePath(QStringLiteral("notify")));
        install_.prepareEnvironment(service_);
        asService(service_, *manager_, 0);
        service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service_.start(ServerInstall::program(), {QStringLiteral("--service")});
        return manager_->bound() && service_.waitForStarted();
    }
    int scalar(const QString& sql) const { return install_.scalar(sql); }
    int records() const { return scalar(QStringLiteral("SELECT count(*) FROM Records")); }
    int online() const {
        return scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online=1"));
    }

    // A command as an administrator runs it for the service: another environment than the
    // service's (no runtime folder of its own, no display), its settings named by --settings.
    void startCommand(QProcess& command, const QStringList& arguments) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QDir(install_.folder).filePath(QStringLiteral("elsewhere")));
        command.setProcessEnvironment(env);
        command.setProcessChannelMode(QProcess::MergedChannels);
        command.start(ServerInstall::program(),
                      QStringList{QStringLiteral("--settings"), install_.settingsPath()} + arguments);
        command.closeWriteChannel();
    }
    // Runs the command to its end while the loggers answer from this event loop; its exit code.
    int runCommand(const QStringList& arguments, QString* output = nullptr) {
        QProcess command;
        startCommand(command, arguments);
        const bool ended = simtest::waitFor([&] { return command.state() == QProcess::NotRunning; }, 60000);
        if (output)
            *output = QString::fromUtf8(command.readAll());
        return ended && command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    }
    // Per sensor of every system: running numbers 1..n, none twice, and the bookkeeping at n.
    int sensorsOutOfStep() const {
        return scalar(QStringLiteral(
            "SELECT count(*) FROM Sensors_Info s WHERE "
            "(SELECT count(*) FROM Records r WHERE r.Rec_SyI_Serialnumber=s.SeI_SyI_Serialnumber AND "
            "r.Rec_SeI_Sensornumber=s.SeI_Sensornumber) <> s.SeI_RecordsTable_LastrecSN OR "
            "(SELECT count(DISTINCT r.Rec_SensRecSN) FROM Records r WHERE "
            "r.Rec_SyI_Serialnumber=s.SeI_SyI_Serialnumber AND r.Rec_SeI_Sensornumber=s.SeI_Sensornumber) "
            "<> s.SeI_RecordsTable_LastrecSN OR "
            "(SELECT coalesce(max(r.Rec_SensRecSN), 0) FROM Records r WHERE "
            "r.Rec_SyI_Serialnumber=s.SeI_SyI_Serialnumber AND r.Rec_SeI_Sensornumber=s.SeI_Sensornumber) "
            "<> s.SeI_RecordsTable_LastrecSN"));
    }
    int heldRecords() const {
        int held = 0;
        for (const auto& l : loggers_)
            held += l->heldRecords();
        return held;
    }

private Q_SLOTS:
    void cleanup() {
        if (service_.state() != QProcess::NotRunning) {
            ::kill(pid_t(service_.processId()), SIGTERM);
            service_.waitForFinished(10000);
        }
        loggers_.clear();
        manager_.reset();
    }

    // The rule on its own: events in order (client and line, "closed" for the scan's close down,
    // "N gone" for a dropped connection) and what each one makes the service do.
    void pauseRule_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("paused, then the command ends") << QStringList{"1 pause", "closed", "1 gone"}
                                                       << QStringList{"close", "release 1<paused", "resume"};
        QTest::newRow("resume said, then the connection closes")
            << QStringList{"1 pause", "closed", "1 resume", "1 gone"}
            << QStringList{"close", "release 1<paused", "resume", ""};
        QTest::newRow("a second command meanwhile is busy")
            << QStringList{"1 pause", "2 pause", "closed", "2 gone", "1 gone"}
            << QStringList{"close", "2<busy", "release 1<paused", "", "resume"};
        QTest::newRow("gone while the scan closes down: it connects again once closed")
            << QStringList{"1 pause", "1 gone", "closed"} << QStringList{"close", "", "resume"};
        QTest::newRow("a new command while the old close down ends gets it")
            << QStringList{"1 pause", "1 gone", "2 pause", "closed", "2 gone"}
            << QStringList{"close", "", "close", "release 2<paused", "resume"};
        QTest::newRow("pause asked twice, other words ignored")
            << QStringList{"1 pause", "1 pause", "1 hello", "2 resume", "closed"}
            << QStringList{"close", "", "", "", "release 1<paused"};
        QTest::newRow("after a pause, the next command pauses again")
            << QStringList{"1 pause", "closed", "1 gone", "2 pause", "closed"}
            << QStringList{"close", "release 1<paused", "resume", "close", "release 2<paused"};
    }
    void pauseRule() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, actions);
        app::PauseRule rule;
        QStringList done;
        for (const QString& event : events) {
            const QStringList words = event.split(u' ');
            if (event == QLatin1String("closed"))
                done << describe(rule.closedDown());
            else if (words[1] == QLatin1String("gone"))
                done << describe(rule.gone(words[0].toInt()));
            else
                done << describe(rule.line(words[0].toInt(), words[1].toLatin1()));
        }
        QCOMPARE(done, actions);
        QCOMPARE(rule.pauseWanted(), rule.paused());
    }

    // A list runs beside the scanning service and disturbs nothing.
    void listBesideTheService() {
        QVERIFY(startService(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(online(), 1, 30000);
        QString output;
        QCOMPARE(runCommand({QStringLiteral("--list-systems")}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("\nSC-1\tVALCORIN-2\t")), qPrintable(output));
        QVERIFY(!manager_->any(QStringLiteral("STATUS=paused")));
        QCOMPARE(service_.state(), QProcess::Running);
    }

    // A logger registered while the service downloads two others: the service pauses for the
    // command's duration only, the other systems' records go on where they stopped, and the new
    // system is scanned too. Only the service's user may reach its socket.
    void registerWhileTheServiceScans() {
        QVERIFY(startService(2, 3));
        const int held = heldRecords();
        QTRY_VERIFY_WITH_TIMEOUT(records() > held / 4, 60000);
        QVERIFY(records() < held);
        struct stat socket {};
        QCOMPARE(
            ::stat(QFile::encodeName(app::PauseSocketPath(install_.settingsPath())).constData(), &socket), 0);
        QCOMPARE(socket.st_mode & 0777, 0600u);

        NetworkLogger added(QStringLiteral("SC-NEW"));
        QVERIFY(added.endpoint.listen());
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        QString output;
        QCOMPARE(runCommand({QStringLiteral("--register"),
                             QStringLiteral("127.0.0.1:%1").arg(added.endpoint.port()),
                             QStringLiteral("--code"), QStringLiteral("1234")},
                            &output),
                 0);
        const qint64 ended = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(output.contains(QStringLiteral("SC-NEW")), qPrintable(output));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Serialnumber='SC-NEW'")),
                 1);

        QTRY_VERIFY_WITH_TIMEOUT(
            manager_->arrival(QStringLiteral("STATUS=scanning again after a command")) > 0, 10000);
        const qint64 paused = manager_->arrival(QStringLiteral("STATUS=paused for a command"));
        const qint64 resumed = manager_->arrival(QStringLiteral("STATUS=scanning again after a command"));
        qInfo("command %lld ms, service paused %lld ms", ended - started, resumed - paused);
        // Paused within the command's run, and scanning again as soon as it ended: not at a later
        // cycle (10 s on), whatever the load (the command's end reaches the service over its socket
        // before this test has seen the process finish).
        QVERIFY2(paused >= started && paused <= ended && resumed > paused && resumed - ended < 5000,
                 qPrintable(QStringLiteral("command %1..%2, paused %3..%4")
                                .arg(started)
                                .arg(ended)
                                .arg(paused)
                                .arg(resumed)));

        QTRY_COMPARE_WITH_TIMEOUT(online(), 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(records(), held, 120000);
        QCOMPARE(sensorsOutOfStep(), 0);
    }

    // --register's address and its COM port's device are checked before the service is asked to
    // pause: a wrong one is told what is wrong (the port missing, the device named with where it
    // comes from and what to write into [Ports]) and the service scans on, never paused.
    void registerCheckedBeforeThePause_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ports"); // a [Ports] line for the target, "FILE": a plain file
        QTest::addColumn<QStringList>("said");
        QTest::newRow("port forgotten")
            << QStringLiteral("10.0.0.5") << QString()
            << QStringList{"Λείπει το port της διεύθυνσης 10.0.0.5: ", "HOST:PORT"};
        QTest::newRow("port not a number")
            << QStringLiteral("10.0.0.5:http") << QString()
            << QStringList{"Το port «http» της διεύθυνσης 10.0.0.5:http δεν είναι έγκυρο", "HOST:PORT"};
        QTest::newRow("no such COM port")
            << QStringLiteral("COM17") << QString()
            << QStringList{"Η σειριακή θύρα COM17 δεν υπάρχει: δώστε COM1 έως COM16."};
        QTest::newRow("the default device, not there")
            << QStringLiteral("COM5") << QString()
            << QStringList{
                   "Η σειριακή θύρα COM5 δεν μπορεί να χρησιμοποιηθεί: η συσκευή της /dev/ttyS4 δεν υπάρχει.",
                   "δεν έχει γραμμή COM5: ισχύει η προεπιλογή /dev/ttyS4.", "COM5=/dev/ttyUSB0"};
        QTest::newRow("[Ports] names a plain file")
            << QStringLiteral("COM6") << QStringLiteral("FILE")
            << QStringList{"η συσκευή της %1 δεν είναι συσκευή σειριακής θύρας.",
                           "γραμμή COM6=%1 του [Ports]"};
    }
    void registerCheckedBeforeThePause() {
        QFETCH(QString, target);
        QFETCH(QString, ports);
        QFETCH(QStringList, said);
        QVERIFY(startService(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(online(), 1, 30000);
        const QString file = QDir(install_.folder).filePath(QStringLiteral("not-a-port"));
        if (ports == QLatin1String("FILE")) {
            QFile plain(file);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            QVERIFY(app::SettingsStore(install_.settingsPath())
                        .WriteSetting(QStringLiteral("Ports"), target, file));
        }
        QString output;
        QCOMPARE(runCommand(
                     {QStringLiteral("--register"), target, QStringLiteral("--code"), QStringLiteral("1234")},
                     &output),
                 1);
        for (const QString& part : said)
            QVERIFY2(output.contains(QString(part).replace(QLatin1String("%1"), file)), qPrintable(output));
        QVERIFY2(output.startsWith(QStringLiteral("VALCORIN Server [Σφάλμα] ")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Η υπηρεσία διακόπτει")), qPrintable(output));
        QVERIFY(!manager_->any(QStringLiteral("STATUS=paused")));
        QCOMPARE(service_.state(), QProcess::Running);
    }

    // A COM port whose device another program holds open: found once the service has let go of
    // its devices, told with the device, and the service scans on after the command.
    void registerOnABusyDevice() {
        QVERIFY(startService(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(online(), 1, 30000);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        const QString device = QString::fromLocal8Bit(::ptsname(master));
        QSerialPort holder(device);
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QVERIFY(app::SettingsStore(install_.settingsPath())
                    .WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM3"), device));
        QString output;
        QCOMPARE(runCommand({QStringLiteral("--register"), QStringLiteral("COM3"), QStringLiteral("--code"),
                             QStringLiteral("1234")},
                            &output),
                 1);
        QVERIFY2(
            output.contains(
                QStringLiteral("η συσκευή της %1 χρησιμοποιείται ήδη από άλλο πρόγραμμα.").arg(device)) &&
                output.contains(QStringLiteral("γραμμή COM3=%1 του [Ports]").arg(device)),
            qPrintable(output));
        QTRY_VERIFY_WITH_TIMEOUT(manager_->any(QStringLiteral("STATUS=scanning again after a command")),
                                 10000);
        QCOMPARE(service_.state(), QProcess::Running);
    }

    // A command that dies while it holds the pause (killed while it waits for a logger that never
    // answers) leaves the service scanning again; a second command meanwhile is told it is busy.
    void killedCommandLeavesTheServiceScanning() {
        QVERIFY(startService(1, 3));
        const int held = heldRecords();
        QTRY_VERIFY_WITH_TIMEOUT(records() > 0, 60000);
        QTcpServer silent; // a device server whose logger never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        std::vector<std::unique_ptr<QTcpSocket>> held_;
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection())
                held_.emplace_back(s);
        });
        QProcess command;
        startCommand(command,
                     {QStringLiteral("--register"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()),
                      QStringLiteral("--code"), QStringLiteral("1234")});
        QTRY_VERIFY_WITH_TIMEOUT(manager_->any(QStringLiteral("STATUS=paused for a command")), 30000);
        QString output;
        QCOMPARE(
            runCommand({QStringLiteral("--remove-system"), QStringLiteral("SC-1"), QStringLiteral("--yes")},
                       &output),
            1);
        QVERIFY2(output.contains(QStringLiteral("εκτελεί ήδη άλλη εντολή")), qPrintable(output));
        QCOMPARE(command.state(), QProcess::Running);
        const int before = records();

        ::kill(pid_t(command.processId()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(manager_->any(QStringLiteral("STATUS=scanning again after a command")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(records() > before, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(records(), held, 120000);
        QCOMPARE(sensorsOutOfStep(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Used=1")), 1);
    }
};

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "test_service_commands.moc"
