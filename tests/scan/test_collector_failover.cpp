// Collectors as the real server program, as a site runs them: started together, one killed in the
// middle of a download, one whose database connection is cut; the others take over, the records
// stay exact, and the audit trail says who took which systems from whom.
#include "../station/StationFixture.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "base/Clock.h"
#include "scan/Collectors.h"
#include "sim/SimTestSupport.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/program/RegistrySql.h"
#include "support/AppFixture.h"
#include "support/CollectorProcess.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <array>
#include <atomic>
#include <csignal>
#include <memory>

namespace {

const QString Database = QStringLiteral("vc_failover");

struct Fleet {
    std::vector<std::unique_ptr<sim::Logger>> loggers;
    std::vector<std::unique_ptr<sim::TcpFrameServer>> endpoints;
};

} // namespace

class TestCollectorFailover : public QObject {
    Q_OBJECT

    AppFixture probe_;
    Fleet fleet_;

    int count(const QString& sql) {
        QSqlQuery q(probe_.db.database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // Every logger's records and events in the database, exactly.
    void exact() {
        for (const auto& logger : fleet_.loggers) {
            int held = 0;
            for (int j = 0; j < logger->sensorCount(); ++j)
                held += int(simtest::heldSamples(logger->records(j)).size());
            const QString s = logger->serialNumber();
            QCOMPARE(
                count(QStringLiteral("SELECT count(*) FROM Records WHERE Rec_SyI_Serialnumber='%1'").arg(s)),
                held);
            QCOMPARE(
                count(QStringLiteral(
                          "SELECT count(*) FROM (SELECT DISTINCT Rec_SeI_Sensornumber, Rec_Datetime FROM "
                          "Records WHERE Rec_SyI_Serialnumber='%1') t")
                          .arg(s)),
                held);
            QCOMPARE(
                count(QStringLiteral(
                          "SELECT count(*) FROM (SELECT DISTINCT Rec_SeI_Sensornumber, Rec_SensRecSN FROM "
                          "Records WHERE Rec_SyI_Serialnumber='%1') t")
                          .arg(s)),
                held);
            QCOMPARE(
                count(
                    QStringLiteral("SELECT count(*) FROM Events_1 WHERE Event_SyI_Serialnumber='%1'").arg(s)),
                int(simtest::eventLogSlots(logger->eventLog()).size()));
        }
    }

    // A collector connected again, once. The backend that was cut is still listed while it ends,
    // so a bare count could pass on it and fail when looked at again the moment after.
    static bool reconnected(const QSet<qint64>& backends, qint64 cut) {
        return backends.size() == 1 && !backends.contains(cut);
    }

    int records() { return count(QStringLiteral("SELECT count(*) FROM Records")); }
    int total() {
        int n = 0;
        for (const auto& logger : fleet_.loggers)
            for (int j = 0; j < logger->sensorCount(); ++j)
                n += int(simtest::heldSamples(logger->records(j)).size());
        return n;
    }

    // The systems a collector's session holds the claims on.
    QSet<QString> claimedBy(const QString& collector) {
        const QSet<qint64> keys = numbers(
            QStringLiteral("SELECT (l.classid::bigint << 32) | l.objid::bigint FROM pg_locks l JOIN "
                           "pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted "
                           "AND l.objsubid = 1 AND a.application_name LIKE 'valcorin:%:%1:%'")
                .arg(collector));
        QSet<QString> serials;
        for (const auto& logger : fleet_.loggers)
            if (keys.contains(scan::ClaimKey(logger->serialNumber())))
                serials.insert(logger->serialNumber());
        return serials;
    }
    // The systems the audit trail says `by` took from `from`, over all its takeover entries.
    QSet<QString> takenFrom(const QString& by, const QString& from) {
        QSet<QString> serials;
        QSqlQuery q(probe_.db.database());
        q.prepare(QStringLiteral("SELECT AT_Details FROM Audit_Trail WHERE AT_Action = 'takeover' AND "
                                 "AT_Program = ?"));
        q.addBindValue(QStringLiteral("service (%1)").arg(by));
        if (q.exec())
            while (q.next()) {
                const QJsonObject taken = QJsonDocument::fromJson(q.value(0).toByteArray())
                                              .object()[QStringLiteral("from")]
                                              .toObject();
                for (const QJsonValue& serial : taken[from].toArray())
                    serials.insert(serial.toString());
            }
        return serials;
    }

    // The first column of a query's rows: advisory locks as the keys they were taken with, backends.
    QSet<qint64> numbers(const QString& sql) {
        QSet<qint64> values;
        QSqlQuery q(probe_.db.database());
        if (q.exec(sql))
            while (q.next())
                values.insert(q.value(0).toLongLong());
        return values;
    }

private Q_SLOTS:
    void init() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        probe_.db.close();
        QVERIFY(probe_.configurePostgresDatabase(Database));
        QVERIFY(probe_.openDatabase());
        fleet_ = {};
        for (int i = 0; i < 6; ++i) {
            auto logger = std::make_unique<sim::Logger>(
                sim::LoggerSetup::TwentySensor(QStringLiteral("FL-%1").arg(i)), base::SystemClock().now());
            logger->preloadBacklog(4);
            auto endpoint = std::make_unique<sim::TcpFrameServer>(*logger);
            QVERIFY(endpoint->listen());
            for (const QString& statement : sim::RegistryInserts(
                     *logger, 0, QStringLiteral("127.0.0.1:%1-115200").arg(endpoint->port())))
                QVERIFY(probe_.exec(statement));
            fleet_.loggers.push_back(std::move(logger));
            fleet_.endpoints.push_back(std::move(endpoint));
        }
    }
    void cleanup() { fleet_ = {}; }

    // Collectors started in the same moment (a site's power back, a boot), over a database whose
    // every write of a system row takes time, as over a network: each comes up, and together they
    // serve every system, each by one collector. Windows and services alike.
    void startedTogether() {
        QVERIFY(probe_.exec(QStringLiteral("CREATE FUNCTION vc_slow() RETURNS trigger LANGUAGE plpgsql AS "
                                           "$$BEGIN PERFORM pg_sleep(0.005); RETURN NEW; END$$")));
        QVERIFY(
            probe_.exec(QStringLiteral("CREATE TRIGGER vc_slow BEFORE UPDATE ON Systems_Info FOR EACH ROW "
                                       "EXECUTE FUNCTION vc_slow()")));
        QSet<qint64> keys;
        for (const auto& logger : fleet_.loggers)
            keys.insert(scan::ClaimKey(logger->serialNumber()));
        const QString claims = QStringLiteral(
            "SELECT (classid::bigint << 32) | objid::bigint FROM pg_locks WHERE locktype = 'advisory' "
            "AND granted AND objsubid = 1");
        const QString sessions = QStringLiteral(
            "SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'valcorin:%:C_:%'");
        for (int round = 0; round < 20; ++round) {
            const bool windows = round % 2 == 0;
            std::array<CollectorProcess, 3> collectors;
            for (size_t i = 0; i < collectors.size(); ++i)
                QVERIFY(collectors[i].start(QStringLiteral("C%1").arg(i), Database, windows));
            QTRY_COMPARE_WITH_TIMEOUT(count(sessions), 3, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(
                count(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online=1")),
                int(fleet_.loggers.size()), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(numbers(claims) & keys, keys, 30000);
            for (CollectorProcess& c : collectors) {
                QCOMPARE(c.process.state(), QProcess::Running);
                QVERIFY(c.stop(SIGTERM));
                QCOMPARE(c.process.exitCode(), 0);
            }
        }
        exact();
    }

    // One collector killed outright in the middle of the download: the other takes its systems.
    void killedCollector() {
        CollectorProcess a, b;
        QVERIFY(a.start(QStringLiteral("A"), Database) && b.start(QStringLiteral("B"), Database));
        const int all = total();
        QTRY_VERIFY_WITH_TIMEOUT(records() > all / 4, 60000);
        const QSet<QString> ofB = claimedBy(QStringLiteral("B"));
        QVERIFY(!ofB.isEmpty());
        // What A took from B while they shared the systems out at the start.
        const QSet<QString> before = takenFrom(QStringLiteral("A"), QStringLiteral("B"));
        QVERIFY(b.stop(SIGKILL));
        QTRY_COMPARE_WITH_TIMEOUT(records(), all, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(
            count(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online=1")),
            int(fleet_.loggers.size()), 30000);
        exact();
        // A took exactly what B served when it died, and the trail says so.
        QCOMPARE(takenFrom(QStringLiteral("A"), QStringLiteral("B")), before | ofB);
        QVERIFY(a.stop(SIGTERM));
        QCOMPARE(a.process.exitCode(), 0);
    }

    // A collector's database connection cut again and again while it downloads (its open
    // transactions go with it): nothing is stored twice, nothing is lost.
    void connectionCutMidTransaction() {
        CollectorProcess a, b;
        QVERIFY(a.start(QStringLiteral("A"), Database) && b.start(QStringLiteral("B"), Database));
        const int all = total();
        QTRY_VERIFY_WITH_TIMEOUT(records() > all / 5, 60000);
        const QString backendsOfB =
            QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name LIKE 'valcorin:%:B:%'");
        for (int i = 0; i < 5 && records() < all; ++i) {
            const QSet<qint64> before = numbers(backendsOfB);
            QCOMPARE(before.size(), 1);
            const qint64 cut = *before.begin();
            QSqlQuery terminate(probe_.db.database());
            terminate.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
            terminate.addBindValue(cut);
            QVERIFY(terminate.exec());
            // The collector opens its connection again as soon as a step finds it gone; the
            // time-out only bounds a machine under load.
            QTRY_VERIFY_WITH_TIMEOUT(reconnected(numbers(backendsOfB), cut), 90000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(records(), all, 120000);
        exact();
        for (CollectorProcess* c : {&a, &b}) {
            QVERIFY(c->stop(SIGTERM));
        }
    }

    // Two collectors coming and going and a web station whose operator logs in and out, all
    // appending to the audit trail at once for a minute: one chain, unbroken, with every writer's
    // entries in it, interleaved.
    void oneTrailForEveryWriter() {
        std::array<std::unique_ptr<CollectorProcess>, 2> collectors;
        const std::array<QString, 2> names{QStringLiteral("A"), QStringLiteral("B")};
        for (size_t i = 0; i < collectors.size(); ++i) {
            collectors[i] = std::make_unique<CollectorProcess>();
            QVERIFY(collectors[i]->start(names[i], Database));
        }
        // The station on the collectors' database, with settings of its own (a collector's go
        // with it when it is started anew).
        QTemporaryDir stationDir;
        const QString settings = stationDir.filePath(QStringLiteral("settings.ini"));
        QVERIFY(QFile::copy(collectors[0]->install.settingsPath(), settings));
        QProcess addUser;
        addUser.start(stationtest::stationProgram(),
                      {QStringLiteral("--add-user"), QStringLiteral("maria"), QStringLiteral("--role"),
                       QStringLiteral("operator"), QStringLiteral("--settings"), settings});
        QVERIFY(addUser.waitForStarted(10000));
        addUser.write("correct horse\n");
        addUser.closeWriteChannel();
        QVERIFY(addUser.waitForFinished(60000));
        QCOMPARE(addUser.exitCode(), 0);
        QProcess station;
        const quint16 port = stationtest::startStationProgram(station, settings);
        QVERIFY(port != 0);

        // The operator, on a thread of its own so that the station appends while the collectors
        // start and stop.
        std::atomic<bool> stop{false};
        std::atomic<int> sessions{0}, refused{0};
        // Stopped and joined however the test ends: a thread destroyed running would abort the test.
        struct Joined {
            QThread* thread;
            std::atomic<bool>& stop;
            ~Joined() {
                stop = true;
                thread->wait();
                delete thread;
            }
        };
        Joined operatorThread{
            QThread::create([&] {
                stationtest::HttpClient client(port);
                while (!stop) {
                    const bool in =
                        client.login(QStringLiteral("maria"), QStringLiteral("correct horse")).status == 200;
                    const bool out = in && client.post(QStringLiteral("/api/logout")).status == 204;
                    (in && out ? sessions : refused)++;
                }
            }),
            stop};
        operatorThread.thread->start();
        QElapsedTimer minute;
        minute.start();
        for (size_t round = 0; minute.elapsed() < 60000; ++round) {
            std::unique_ptr<CollectorProcess>& c = collectors[round % 2];
            QVERIFY(c->stop(SIGTERM));
            c = std::make_unique<CollectorProcess>();
            QVERIFY(c->start(names[round % 2], Database));
            const int online = int(fleet_.loggers.size());
            QTRY_COMPARE_WITH_TIMEOUT(
                count(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online=1")), online, 30000);
        }
        stop = true;
        QVERIFY(operatorThread.thread->wait(60000));
        for (const std::unique_ptr<CollectorProcess>& c : collectors)
            QVERIFY(c->stop(SIGTERM));
        ::kill(pid_t(station.processId()), SIGTERM);
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(refused.load(), 0);
        QVERIFY(sessions > 0);

        const std::optional<audit::Verdict> verdict = audit::Verify(probe_.db);
        QVERIFY(verdict);
        QVERIFY2(verdict->intact(), qPrintable(audit::VerdictText(*verdict)));
        // Every writer is in the chain, and their entries alternate rather than come in blocks.
        QSqlQuery q(probe_.db.database());
        QVERIFY(q.exec(QStringLiteral("SELECT AT_Program, AT_Action FROM Audit_Trail ORDER BY AT_Seq")));
        QHash<QString, int> perProgram;
        int switches = 0;
        QString last;
        while (q.next()) {
            const QString program = q.value(0).toString();
            ++perProgram[program];
            switches += !last.isEmpty() && program != last;
            last = program;
        }
        QCOMPARE(perProgram.value(QStringLiteral("station")), 2 * sessions + 2); // its start and stop
        QVERIFY(perProgram.value(QStringLiteral("service (A)")) > 4);
        QVERIFY(perProgram.value(QStringLiteral("service (B)")) > 4);
        QVERIFY2(switches > 10, qPrintable(QString::number(switches)));
    }
};

QTEST_GUILESS_MAIN(TestCollectorFailover)
#include "test_collector_failover.moc"
