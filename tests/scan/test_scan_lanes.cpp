// The scan in lanes: the loggers on different lines served at the same time, each lane in a thread
// of its own with its own connection and channels. What the database holds equals what every logger
// holds, a late answer stays on its line, a logger that hangs holds up only its own lane, a close
// down ends every lane at its step boundary, the terminals' requests are carried out once, and the
// loggers behind one device server are talked to one at a time.
#include "ScanFixture.h"

#include "sim/SimTestSupport.h"
#include "sim/program/RegistrySql.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

Q_DECLARE_METATYPE(ScanFixture::Transport)

namespace {

constexpr quint8 RelayCommand = 6;

bool until(const std::function<bool()>& done, int ms = 60000) {
    return simtest::waitFor(done, ms);
}

// The fixture's database made a PostgreSQL one (before any logger is registered).
bool onPostgres(ScanFixture& f, const QString& name) {
    f.app.db.close();
    return f.app.configurePostgresDatabase(name) && f.app.openDatabase();
}

// Every lane has reported all of its systems on line with nothing left to read.
bool caughtUp(const ScanFixture& f, int systems) {
    return f.engine.statusSummary().startsWith(
        QStringLiteral("%1/%1 systems online, 0 pages to download").arg(systems));
}

// How many steps each system has finished, by its place in the list.
struct StepCount {
    std::map<int, int> steps;
    QMetaObject::Connection hook;
    explicit StepCount(ScanFixture& f) {
        hook = QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, &f.engine,
                                [this](int u) { ++steps[u]; });
    }
    ~StepCount() { QObject::disconnect(hook); }
    int of(int u) const { return steps.count(u) ? steps.at(u) : 0; }
};

// The Records rows of a logger are its memory's first rows, numbered without a gap: whatever a close
// down cut short was stored whole or not at all.
void comparePrefix(ScanFixture& f, const sim::Logger& logger) {
    for (int j = 0; j < logger.sensorCount(); ++j) {
        if (!logger.settings().sensorActive(j))
            continue;
        const QList<history::StoredRecord> rows = history::stored(f, logger.serialNumber(), j + 1);
        const QList<simtest::Sample> held = simtest::heldSamples(logger.records(j));
        QVERIFY(rows.size() <= held.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].number, i + 1);
            QCOMPARE(rows[i].time, held[i].time);
            QCOMPARE(rows[i].value, held[i].value);
        }
    }
}

// A device server's port in front of a logger that counts the requests waiting for an answer at the
// same moment, over all its connections.
class CountingDeviceServer : public QObject {
public:
    explicit CountingDeviceServer(quint16 upstream)
        : upstream_(upstream) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                pipe(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;
    int mostAtOnce = 0; // requests waiting for their answers at the same moment

private:
    void pipe(QTcpSocket* client) {
        auto* logger = new QTcpSocket(client);
        auto asking = std::make_shared<bool>(false);
        ++connections;
        logger->connectToHost(QHostAddress::LocalHost, upstream_);
        QObject::connect(client, &QTcpSocket::readyRead, logger, [this, client, logger, asking] {
            if (!*asking) {
                *asking = true;
                mostAtOnce = std::max(mostAtOnce, ++waiting_);
            }
            logger->write(client->readAll());
        });
        const auto answered = [this, asking] {
            if (*asking) {
                *asking = false;
                --waiting_;
            }
        };
        QObject::connect(logger, &QTcpSocket::readyRead, client, [client, logger, answered] {
            answered();
            client->write(logger->readAll());
        });
        QObject::connect(client, &QTcpSocket::disconnected, this, [client, answered] {
            answered();
            client->deleteLater();
        });
    }

    QTcpServer server_;
    quint16 upstream_;
    int waiting_ = 0;
};

} // namespace

class TestScanLanes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Six loggers with a backlog on six lines in four lanes (two of them take two lines): the
    // database ends up holding every logger's memory, row for row, and no lane ever reports the
    // database file's lock as a failure.
    void everyLoggerRowForRow_data() {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::newRow("sqlite, tcp") << false << ScanFixture::Tcp;
        QTest::newRow("sqlite, serial") << false << ScanFixture::Pty;
        QTest::newRow("postgresql, tcp") << true << ScanFixture::Tcp;
        QTest::newRow("postgresql, serial") << true << ScanFixture::Pty;
    }
    void everyLoggerRowForRow() {
        QFETCH(bool, postgres);
        QFETCH(ScanFixture::Transport, transport);
        ScanFixture f;
        if (postgres && !testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        if (postgres)
            QVERIFY(onPostgres(f, QStringLiteral("vc_lanes")));
        f.engine.setLaneLimit(4);
        for (int i = 0; i < 6; ++i) {
            auto& entry =
                f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("LN-%1").arg(i)), transport);
            entry.logger->preloadBacklog(2 + i % 2);
        }
        f.connect();
        QCOMPARE(f.engine.lanes(), 4);
        QVERIFY2(until([&] { return caughtUp(f, 6); }, 120000), qPrintable(f.engine.statusSummary()));
        for (const auto& entry : f.loggers) {
            history::compareRecords(f, *entry->logger);
            history::compareEvents(f, *entry->logger);
        }
        QVERIFY2(!f.engine.statusSummary().contains(QStringLiteral("database error")),
                 qPrintable(f.engine.statusSummary()));
        QCOMPARE(f.window.statusLabel()->text(), QString());
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 6);
        f.disconnect();
        QVERIFY(until([&] { return !f.window.ScanActive; }));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 6);
        QCOMPARE(f.onlineCell(0), QString());
    }

    // A logger whose answers come after its transaction has ended: nothing of it is stored, least of
    // all under the logger served meanwhile on another line.
    void lateAnswersStayOnTheirLine_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::newRow("tcp") << ScanFixture::Tcp;
        QTest::newRow("serial") << ScanFixture::Pty;
    }
    void lateAnswersStayOnTheirLine() {
        QFETCH(ScanFixture::Transport, transport);
        ScanFixture f;
        f.engine.setLaneLimit(8);
        auto& late = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("LATE")), transport);
        auto& meanwhile = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("MEANWHILE")), transport);
        late.logger->setSensorFaults(0xFF);
        late.logger->setSystemFaults(1u << 3);
        late.logger->preloadBacklog(2);
        meanwhile.logger->preloadBacklog(1);
        const devlink::LinkTimings& t = f.link.timings();
        const int transaction = t.attempts * t.replyTimeoutMs + (t.attempts - 1) * t.blockRetryWaitMs;
        answerLate(late.layer(), transaction + 100);
        answerLate(meanwhile.layer(), t.replyTimeoutMs - 80);
        f.connect();
        for (int cycle = 0; cycle < 3; ++cycle)
            f.cycle();
        QCOMPARE(f.engine.lanes(), 2);
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΝΑΙ"));
        history::nothingStored(f, QStringLiteral("LATE"));
        QCOMPARE(f.count("Systems_Faults"), 0); // the late logger's faults reached nobody
        QVERIFY(until([&] { return f.engine.statusSummary().startsWith("1/2 systems online, 0 pages"); }));
        history::compareRecords(f, *meanwhile.logger);
        history::compareEvents(f, *meanwhile.logger);
    }

    // A logger that takes its time over every answer holds up its own lane only: the others go on
    // with their steps meanwhile.
    void hungLoggerHoldsUpItsLaneOnly() {
        ScanFixture f;
        f.engine.setLaneLimit(8);
        devlink::LinkTimings slow = f.link.timings();
        slow.replyTimeoutMs = 1500; // three attempts: four and a half seconds in one exchange
        f.link.setTimings(slow);
        auto& hung = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("HUNG")), ScanFixture::Tcp);
        for (quint8 command : ScanCommands)
            hung.layer().injectFault(command, sim::Fault::Silent, sim::Always);
        for (int i = 0; i < 3; ++i)
            f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("GO-%1").arg(i)), ScanFixture::Tcp)
                .logger->preloadBacklog(2);
        const StepCount count(f);
        f.connect();
        QVERIFY(until([&] { return count.of(1) >= 3 && count.of(2) >= 3 && count.of(3) >= 3; }, 20000));
        QCOMPARE(count.of(0), 0); // still waiting for its first answer
        QVERIFY(until([&] { return count.of(0) >= 1; }, 20000));
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΝΑΙ"));
    }

    // Disconnect, and the close forced by the system, while every lane downloads: each lane ends
    // the step it is in and no other, its systems go off line, and what it stored is whole.
    void closeDownWhileEveryLaneIsMidStep_data() {
        QTest::addColumn<bool>("forced");
        QTest::newRow("disconnect") << false;
        QTest::newRow("forced close") << true;
    }
    void closeDownWhileEveryLaneIsMidStep() {
        QFETCH(bool, forced);
        ScanFixture f;
        f.engine.setLaneLimit(8);
        for (int i = 0; i < 5; ++i)
            f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("CD-%1").arg(i)),
                        i % 2 ? ScanFixture::Pty : ScanFixture::Tcp)
                .logger->preloadBacklog(6);
        StepCount count(f);
        f.connect();
        QVERIFY(until([&] {
            for (int u = 0; u < 5; ++u)
                if (count.of(u) < 2)
                    return false;
            return true;
        }));
        const std::map<int, int> before = count.steps;
        if (forced) {
            f.window.ForcedClose();
            QVERIFY(until([&] { return f.app.process.ended(); }, 10000));
            QVERIFY(f.app.openDatabase());
        } else {
            f.disconnect();
            QVERIFY(until([&] { return !f.window.ScanActive; }, 10000));
            QCOMPARE(f.window.statusLabel()->text(), QString());
        }
        for (int u = 0; u < 5; ++u)
            QVERIFY2(count.of(u) - before.at(u) <= 1, qPrintable(QStringLiteral("system %1").arg(u)));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 5);
        for (const auto& entry : f.loggers)
            comparePrefix(f, *entry->logger);
        if (forced)
            return;
        // Connected again, the lanes go on where they stopped: nothing twice, nothing missing.
        f.connect();
        QVERIFY2(until([&] { return caughtUp(f, 5); }, 120000), qPrintable(f.engine.statusSummary()));
        for (const auto& entry : f.loggers) {
            history::compareRecords(f, *entry->logger);
            history::compareEvents(f, *entry->logger);
        }
    }

    // Requests for systems of every lane, more than one step takes, and for a serial number no
    // system has: each carried out once by the lane of its system, the stranger answered once.
    void requestsCarriedOutOnce() {
        scan::ScanTimings timings;
        timings.requestPollMs = 20;
        ScanFixture f(timings);
        f.engine.setLaneLimit(8);
        for (int i = 0; i < 4; ++i)
            f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("RQ-%1").arg(i)), ScanFixture::Tcp);
        f.connect();
        QVERIFY(until([&] { return caughtUp(f, 4); }));
        const QString insert = QStringLiteral(
            "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, TrmReq_Attributes, "
            "TrmReq_Requestcompleted) VALUES ('%1', 2, '1234;1', 0)");
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 4; ++i)
                QVERIFY(f.app.exec(insert.arg(QStringLiteral("RQ-%1").arg(i))));
        QVERIFY(f.app.exec(insert.arg(QStringLiteral("NOBODY"))));
        QVERIFY(until([&] { return f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=0") == 0; }));
        f.cycle();
        f.cycle();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.frames(i, RelayCommand), 3);
        QCOMPARE(f.count("Terminal_Requests WHERE TrmReq_Requestreply=1"), 12);
        QCOMPARE(
            f.count("Terminal_Requests WHERE TrmReq_SyI_Serialnumber='NOBODY' AND TrmReq_Requestreply=3"), 1);
        QCOMPARE(f.count("Terminal_Requests"), 13);
    }

    // Three systems registered behind one device server share its lane: one request at a time,
    // while the loggers on other lines are served beside them.
    void oneDeviceServerOneConnectionAtATime() {
        ScanFixture f;
        f.engine.setLaneLimit(8);
        auto& behind =
            f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("DS-1")), ScanFixture::Tcp, false);
        behind.logger->preloadBacklog(2);
        CountingDeviceServer server(behind.tcpPort);
        const QString aux = QStringLiteral("127.0.0.1:%1-115200").arg(server.port());
        QVERIFY(f.registerSystem(*behind.logger, 0, aux));
        for (const QString& serial : {QStringLiteral("DS-2"), QStringLiteral("DS-3")})
            QVERIFY(f.registerSystem(sim::Logger(sim::LoggerSetup::EightSensor(serial), f.clock.t), 0, aux));
        for (int i = 0; i < 2; ++i)
            f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("OT-%1").arg(i)), ScanFixture::Tcp)
                .logger->preloadBacklog(2);
        f.connect();
        QCOMPARE(f.engine.lanes(), 3);
        for (int cycle = 0; cycle < 6; ++cycle)
            f.cycle();
        QVERIFY(server.connections >= 4);
        QCOMPARE(server.mostAtOnce, 1);
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΟΧΙ red")); // another logger answers on its line
    }
};

QTEST_MAIN(TestScanLanes)
#include "test_scan_lanes.moc"
