// The server killed in the middle of a download, then started again: every record arrives once,
// numbered without a gap, because each half page is committed with the bookkeeping for it.
#include "base/Clock.h"
#include "sim/SimTestSupport.h"
#include "sim/link/TcpFrameServer.h"
#include "support/ServerInstall.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs the real server as a child process against a simulated TCP logger, ends it by signal and
// checks the database it left; dir_ and install_ serve killedMidDownload, while the SIGTERM test
// sets up its own.
class TestDownloadRestart : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    ServerInstall install_;

    // Row-returning queries go through install_.probe(); scalar() is for single values.
    QSqlDatabase db() { return install_.probe(); }
    int scalar(const QString& sql) { return install_.scalar(sql); }

    // Per sensor: running numbers 1..n without a gap or a twin, and the bookkeeping at n.
    void checkConsistent(const QString& serial) {
        // For each sensor, the stored last number must equal its row count, its count of distinct
        // numbers and its highest number. Only numbers 1..n without a gap or twin satisfy all
        // three: numbers 1, 2, 4 give a count of 3 but a maximum of 4.
        QSqlQuery query(db());
        QVERIFY(query.exec(
            QStringLiteral(
                "SELECT SeI_Sensornumber, SeI_RecordsTable_LastrecSN, "
                "(SELECT count(*) FROM Records WHERE Rec_SyI_Serialnumber=SeI_SyI_Serialnumber AND "
                "Rec_SeI_Sensornumber=SeI_Sensornumber), "
                "(SELECT count(DISTINCT Rec_SensRecSN) FROM Records WHERE "
                "Rec_SyI_Serialnumber=SeI_SyI_Serialnumber AND "
                "Rec_SeI_Sensornumber=SeI_Sensornumber), "
                "(SELECT max(Rec_SensRecSN) FROM Records WHERE Rec_SyI_Serialnumber=SeI_SyI_Serialnumber AND "
                "Rec_SeI_Sensornumber=SeI_Sensornumber) FROM Sensors_Info WHERE SeI_SyI_Serialnumber='") +
            serial + u'\''));
        while (query.next()) {
            const int kept = query.value(1).toInt();
            QCOMPARE(query.value(2).toInt(), kept);
            QCOMPARE(query.value(3).toInt(), kept);
            QCOMPARE(query.value(4).toInt(), kept);
        }
        // The event queries have no serial filter, so they rely on the database holding this one
        // system.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Events_1")),
                 scalar(QStringLiteral("SELECT SyI_EventsTable_LastrecSN FROM Systems_Info")));
        QCOMPARE(scalar(QStringLiteral("SELECT count(DISTINCT Event_SystemEventSN) FROM Events_1")),
                 scalar(QStringLiteral("SELECT count(*) FROM Events_1")));
    }

private Q_SLOTS:
    // A close forced by the system while a half page is overdue (the logger holds its answer) ends
    // the wait at once: the process is gone within two seconds, with nothing half stored.
    void sigtermWhileAHalfPageIsOverdue_data() {
        // Each case runs twice, once as the window program and once with --service, since both
        // must end at once on SIGTERM.
        QTest::addColumn<bool>("service");
        QTest::newRow("window") << false;
        QTest::newRow("service") << true;
    }
    void sigtermWhileAHalfPageIsOverdue() {
        QFETCH(bool, service);
        QTemporaryDir dir;
        ServerInstall install;
        QVERIFY(install.prepare(dir.path(), true));
        sim::Logger logger(sim::LoggerSetup::EightSensor(QStringLiteral("T1")), base::SystemClock().now());
        logger.preloadBacklog(3);
        sim::TcpFrameServer endpoint(logger);
        QVERIFY(endpoint.listen());
        QVERIFY(install.registerTcpLogger(logger, endpoint.port()));
        // The logger delays its answer to half-page requests (frames whose first byte is 3) by
        // 600000, every time, so the server is still waiting when the signal comes.
        endpoint.layer().injectLateReply(3, 600000, sim::Always);
        QProcess server;
        install.start(server, service ? QStringList{QStringLiteral("--service")} : QStringList());
        QVERIFY(server.waitForStarted());
        // Scans the frames the endpoint has received, so the signal is sent only after a half page
        // has been asked for.
        const auto halfPageAsked = [&] {
            for (const QByteArray& frame : endpoint.layer().frames()) {
                if (quint8(frame[0]) == 3)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(halfPageAsked(), 30000);
        ::kill(pid_t(server.processId()), SIGTERM);
        // The 2000 ms limit is far shorter than the held reply, so the overdue wait must end
        // because of the signal.
        QVERIFY(server.waitForFinished(2000));
        QCOMPARE(server.exitCode(), 0);
        // No records stored, no system on line and no bookkeeping advanced: the half page being
        // waited on left nothing behind.
        QCOMPARE(install.scalar(QStringLiteral("SELECT count(*) FROM Records")), 0);
        QCOMPARE(install.scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online<>0")), 0);
        QCOMPARE(install.scalar(QStringLiteral("SELECT max(SeI_RecordsTable_LastrecSN) FROM Sensors_Info")),
                 0);
    }

    void killedMidDownload() {
        QVERIFY(install_.prepare(dir_.path(), true));
        sim::Logger logger(sim::LoggerSetup::TwentySensor(QStringLiteral("K1")), base::SystemClock().now());
        logger.preloadBacklog(5);
        sim::TcpFrameServer endpoint(logger);
        QVERIFY(endpoint.listen());
        QVERIFY(install_.registerTcpLogger(logger, endpoint.port()));

        // The totals of records and event slots the logger holds, used to tell when the restarted
        // server has fetched them all.
        int total = 0;
        for (int j = 0; j < logger.sensorCount(); ++j)
            total += int(simtest::heldSamples(logger.records(j)).size());
        const int events = int(simtest::eventLogSlots(logger.eventLog()).size());

        QProcess server;
        install_.start(server);
        QVERIFY(server.waitForStarted());
        // Killed once part of the backlog is stored, whatever it was doing at that moment.
        QTRY_VERIFY_WITH_TIMEOUT(scalar(QStringLiteral("SELECT count(*) FROM Records")) > total / 3, 60000);
        ::kill(pid_t(server.processId()), SIGKILL);
        // SIGKILL lets the server do no closing work, so the consistency checked next must come
        // from what was already committed.
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 10000);
        const int before = scalar(QStringLiteral("SELECT count(*) FROM Records"));
        // Proves the kill came before the download finished; otherwise the restart would have
        // nothing left to fetch.
        QVERIFY(before < total);
        checkConsistent(logger.serialNumber());

        QProcess again;
        install_.start(again);
        QVERIFY(again.waitForStarted());
        // The restart must bring the count to exactly total; a half page stored twice would leave
        // a twin that checkConsistent then finds.
        QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("SELECT count(*) FROM Records")), total, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("SELECT count(*) FROM Events_1")), events, 60000);
        ::kill(pid_t(again.processId()), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(again.state(), QProcess::NotRunning, 30000);
        QCOMPARE(again.exitCode(), 0);
        // Ended in the middle of its scan: closed down first, every system marked off line.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Systems_Info WHERE SyI_Online<>0")), 0);
        checkConsistent(logger.serialNumber());

        // Row for row what the logger holds.
        for (int j = 0; j < logger.sensorCount(); ++j) {
            // Rows are compared in record-number order, the time to the second and the value as a
            // float, and no extra row may follow.
            const QList<simtest::Sample> held = simtest::heldSamples(logger.records(j));
            QSqlQuery rows(db());
            QVERIFY(rows.exec(
                QStringLiteral("SELECT Rec_Datetime, Rec_Value FROM Records WHERE Rec_SeI_Sensornumber=%1 "
                               "ORDER BY Rec_SensRecSN")
                    .arg(j + 1)));
            for (const simtest::Sample& sample : held) {
                QVERIFY(rows.next());
                QCOMPARE(rows.value(0).toString(),
                         sample.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                QCOMPARE(rows.value(1).toFloat(), sample.value);
            }
            QVERIFY(!rows.next());
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadRestart)
#include "test_download_restart.moc"
