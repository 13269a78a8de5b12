// The loggers' history reaching the database: records, event log, event slots, over the real
// scan and link, against the simulator's memory.
#include "ScanFixture.h"

#include "codec/SettingsImageLayout.h"
#include "scan/EventLog.h"
#include "sim/SimTestSupport.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ScanFixture::Transport)

using namespace history;

namespace {

// Every stored position and number is one the checks trust again.
void bookkeepingInRange(ScanFixture& f) {
    QCOMPARE(
        f.count("Sensors_Info WHERE SeI_Used=1 AND NOT (SeI_RecordsTable_Pagebyteswrit BETWEEN 0 AND 528 "
                "AND SeI_RecordsTable_Lastpagesn >= 0 AND SeI_RecordsTable_LastrecSN >= 0)"),
        0);
    QCOMPARE(f.count("Systems_Info WHERE NOT (SyI_EventsTable_Pagebyteswritt BETWEEN 0 AND 528 "
                     "AND SyI_EventsTable_Lastpagesn >= 0 AND SyI_EventsTable_LastrecSN >= 0)"),
             0);
}

sim::LoggerSetup firstSensors(sim::LoggerSetup setup, size_t active) {
    for (size_t j = active; j < setup.sensors.size(); ++j)
        setup.sensors[j].active = false;
    return setup;
}

sim::LoggerSetup onlyFirstSensor(sim::LoggerSetup setup) {
    for (size_t j = 1; j < setup.sensors.size(); ++j)
        setup.sensors[j].active = false;
    return setup;
}

} // namespace

class TestMemoryDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void downloadsEverything_data() {
        QTest::addColumn<bool>("twenty");
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<int>("pages");
        QTest::newRow("twenty sensors over tcp, 3 pages") << true << ScanFixture::Tcp << 3;
        QTest::newRow("eight sensors on a serial line, wrapped rings") << false << ScanFixture::Pty << 210;
    }
    void downloadsEverything() {
        QFETCH(bool, twenty);
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(int, pages);
        ScanFixture f;
        auto& entry = f.addLogger(twenty ? sim::LoggerSetup::TwentySensor(QStringLiteral("T1"))
                                         : sim::LoggerSetup::EightSensor(QStringLiteral("E1")),
                                  transport);
        sim::Logger& logger = *entry.logger;
        logger.preloadBacklog(pages);
        f.connect();
        QCOMPARE(f.engine.lastInterval(), 500); // a backlog is worked off every half second
        f.drain();
        QCOMPARE(f.engine.lastInterval(), 10000);
        compareRecords(f, logger);
        compareEvents(f, logger);

        // New samples and events while connected arrive in later cycles, numbered on.
        logger.advanceSeconds(3 * 3600);
        f.cycle();
        f.drain();
        compareRecords(f, logger, pages > sim::SensorRingPages);
        if (pages <= sim::SensorRingPages)
            compareEvents(f, logger);
    }

    // A spoilt block read once is recovered by reading the half page again.
    void spoiltBlockIsReadAgain() {
        ScanFixture f;
        auto& entry = f.addLogger(onlyFirstSensor(sim::LoggerSetup::TwentySensor(QStringLiteral("T1"))),
                                  ScanFixture::Tcp);
        entry.logger->preloadBacklog(3);
        const int oldest = entry.logger->records(0).pointer().oldestPage;
        entry.logger->faults().corruptReads = {{0, oldest, 0, 2, 1}, {0, oldest + 1, 1, -1, 1}};
        f.connect();
        f.drain();
        compareRecords(f, *entry.logger);
        int firstHalfReads = 0;
        for (const QByteArray& frame : entry.layer().frames())
            firstHalfReads += quint8(frame[0]) == 3 && frame[1] == 0 &&
                              devlink::ReadU16(frame, 4) == oldest && frame[2] == 0;
        QCOMPARE(firstHalfReads, 2);
    }

    // A page the logger overwrites while its second half is due: a resynchronisation, never wrong rows.
    void pageOverwrittenDuringTheDownload() {
        ScanFixture f;
        auto& entry = f.addLogger(onlyFirstSensor(sim::LoggerSetup::EightSensor(QStringLiteral("E1"))),
                                  ScanFixture::Tcp);
        sim::Logger& logger = *entry.logger;
        logger.preloadBacklog(205);
        logger.faults().ringAdvanceChannel = 0;
        f.connect();
        f.drain();
        QVERIFY(f.frames(0, 25) > 0); // the oldest page was checked before its second half
        const QList<StoredRecord> rows = stored(f, logger.serialNumber(), 1);
        const QList<simtest::Sample> held = simtest::heldSamples(logger.records(0));
        // At most the half page read before the page was lost, then exactly what the logger holds.
        const qsizetype tail = rows.size() - held.size();
        QVERIFY(tail >= 0 && tail <= 102);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].number, i + 1);
        for (int i = 0; i < held.size(); ++i) {
            QCOMPARE(rows[tail + i].time, held[i].time);
            QCOMPARE(rows[tail + i].value, held[i].value);
        }
    }

    void memoryBlockedSkipsTheMemory() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("E1")), ScanFixture::Tcp);
        entry.logger->preloadBacklog(2);
        entry.logger->setMemoryBlocked(true);
        f.connect();
        f.cycle();
        QCOMPARE(f.frames(0, 24), 0);
        QCOMPARE(f.frames(0, 3), 0);
        QCOMPARE(f.count("Records"), 0);
        QCOMPARE(f.engine.lastInterval(), 10000); // a blocked memory counts as nothing pending
        entry.logger->setMemoryBlocked(false);
        f.cycle();
        QVERIFY(f.count("Records") > 0);
    }

    // The event slots: what the logger holds now, nothing more.
    void eventSlots() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("T1")), ScanFixture::Tcp);
        sim::Logger& logger = *entry.logger;
        // Only the third mains channel is monitored: the power events still belong to the system.
        QVERIFY(f.app.exec(QStringLiteral(
            "UPDATE Powermonitoring_Info SET PmI_Used = CASE WHEN PmI_Powernumber=3 THEN 1 ELSE 0 END")));
        const QDateTime t = base::naive(QDate(2026, 5, 4), QTime(9, 12));
        sim::EventSlot timed{true, true, false, 0, t, 31.4, 0, std::numeric_limits<qint64>::max()};
        sim::EventSlot counted{true, false, true, 77, {}, -2.5, 0, std::numeric_limits<qint64>::max()};
        logger.setSensorEvent(0, 0, counted);
        logger.setSensorEvent(0, 1, timed);
        logger.setSensorEvent(1, 0, timed);
        logger.setSensorEvent(2, 1, timed); // event 2 alone: nothing stored
        sim::EventSlot power = timed;
        power.condition = 5;
        logger.setPowerEvent(0, power);
        f.connect();
        QCOMPARE(f.count("Sensors_Events"), 3);
        QCOMPARE(f.value("SELECT SeE_BeforeCounter FROM Sensors_Events WHERE SeE_Sensornumber=1 AND "
                         "SeE_Eventnumber=1")
                     .toInt(),
                 77);
        QVERIFY(f.value("SELECT SeE_Recordeddatetime FROM Sensors_Events WHERE SeE_Sensornumber=1 AND "
                        "SeE_Eventnumber=1")
                    .isNull());
        QCOMPARE(f.value("SELECT SeE_Recordedvalue FROM Sensors_Events WHERE SeE_Sensornumber=1 AND "
                         "SeE_Eventnumber=1")
                     .toFloat(),
                 -2.5f);
        QVERIFY(f.value("SELECT SeE_BeforeCounter FROM Sensors_Events WHERE SeE_Sensornumber=1 AND "
                        "SeE_Eventnumber=2")
                    .isNull());
        QCOMPARE(db::toDateTime(
                     f.value("SELECT SeE_Recordeddatetime FROM Sensors_Events WHERE SeE_Sensornumber=2")),
                 t);
        QCOMPARE(f.value("SELECT SeE_Eventtype FROM Sensors_Events WHERE SeE_Sensornumber=2").toInt(), 1);
        QCOMPARE(f.count("Powermonitoring_Events WHERE PmE_SyI_Serialnumber='T1' AND PmE_Eventnumber=1 AND "
                         "PmE_Eventpowercondition=5"),
                 1);

        // A terminal lowered the recipients: set back to 15 while the logger holds the event.
        QVERIFY(f.app.exec(QStringLiteral("UPDATE Sensors_Events SET SeE_Recipients=0")));
        logger.setSensorEvent(0, 1, sim::EventSlot{}); // sensor 1 now holds event 1 only
        logger.setPowerEvent(0, sim::EventSlot{});
        f.cycle();
        QCOMPARE(f.count("Sensors_Events"), 2);
        QCOMPARE(f.count("Sensors_Events WHERE SeE_Recipients=15"), 2);
        QCOMPARE(f.count("Sensors_Events WHERE SeE_Sensornumber=1 AND SeE_Eventnumber=2"), 0);
        QCOMPARE(f.count("Powermonitoring_Events"), 0);
    }

    // Bookkeeping that a terminal or a broken tool set out of range is never trusted: the reading
    // starts again from the oldest page, drops what the database holds, numbers on after the highest
    // stored number, and reads nothing outside its buffer. A restart on the way recovers again.
    void outOfRangeBookkeeping_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("restartOnTheWay");
        const auto sensors = [](const char* set) {
            return QStringLiteral("UPDATE Sensors_Info SET ") + QLatin1String(set);
        };
        const auto system = [](const char* set) {
            return QStringLiteral("UPDATE Systems_Info SET ") + QLatin1String(set);
        };
        QTest::newRow("B -100") << sensors("SeI_RecordsTable_Pagebyteswrit=-100") << false;
        QTest::newRow("B 600") << sensors("SeI_RecordsTable_Pagebyteswrit=600") << false;
        QTest::newRow("B 100000") << sensors("SeI_RecordsTable_Pagebyteswrit=100000") << false;
        QTest::newRow("L -5") << sensors("SeI_RecordsTable_Lastpagesn=-5") << false;
        QTest::newRow("L 100000") << sensors("SeI_RecordsTable_Lastpagesn=100000") << false;
        QTest::newRow("N -5") << sensors("SeI_RecordsTable_LastrecSN=-5") << false;
        QTest::newRow("N 2147483640") << sensors("SeI_RecordsTable_LastrecSN=2147483640") << false;
        QTest::newRow("B -100, restarted on the way")
            << sensors("SeI_RecordsTable_Pagebyteswrit=-100") << true;
        QTest::newRow("event log B -100") << system("SyI_EventsTable_Pagebyteswritt=-100") << false;
        QTest::newRow("event log L 100000") << system("SyI_EventsTable_Lastpagesn=100000") << true;
        QTest::newRow("event log N -5") << system("SyI_EventsTable_LastrecSN=-5") << false;
    }
    void outOfRangeBookkeeping() {
        QFETCH(QString, statement);
        QFETCH(bool, restartOnTheWay);
        ScanFixture f;
        auto& entry = f.addLogger(firstSensors(sim::LoggerSetup::TwentySensor(QStringLiteral("T1")), 2),
                                  ScanFixture::Tcp);
        sim::Logger& logger = *entry.logger;
        logger.preloadBacklog(4);
        f.connect();
        f.drain();
        compareRecords(f, logger);
        compareEvents(f, logger);

        QVERIFY(f.app.exec(statement));
        logger.setSensorFaults(1u << 1);
        logger.advanceSeconds(2 * 3600);
        // Connecting again builds the scan anew, as a restart of the server does.
        f.disconnect();
        f.cycle();
        f.connect();
        if (restartOnTheWay) {
            f.cycle();
            f.disconnect();
            f.cycle();
            f.connect();
        }
        f.drain();
        compareRecords(f, logger);
        compareEvents(f, logger);
        bookkeepingInRange(f);
    }

    // The texts of events that name no number are empty, not NULL; a sensor of the layout without
    // a Sensors_Info row has sensor type 0.
    void emptyListsAndSensorsWithoutRows() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("T1")), ScanFixture::Tcp);
        sim::Logger& logger = *entry.logger;
        logger.preloadBacklog(2);
        logger.setSensorFaults(1u << 2);
        logger.setSensorFaults(0);
        logger.setSystemFaults(1u << 3);
        logger.setSystemFaults(0);
        QVERIFY(f.app.exec(QStringLiteral("DELETE FROM Sensors_Info")));
        f.connect();
        f.drain();
        QCOMPARE(f.count("Events_1 WHERE Event_EventSource IN (22, 23) AND Event_Info1=''"), 2);
        QCOMPARE(f.count("Events_1 WHERE Event_EventSource IN (22, 23) AND Event_Info1 IS NULL"), 0);
        QVERIFY(f.count("Events_1 WHERE Event_EventSource <= 20") > 0);
        QCOMPARE(f.count("Events_1 WHERE Event_EventSource <= 20 AND (Event_SeI_Sensortype IS NULL OR "
                         "Event_SeI_Sensortype <> 0)"),
                 0);
    }

    // A terminal's maintenance rewrites the registry tables and vacuums the file while the scan runs:
    // the rowids are renumbered (the tables have no INTEGER PRIMARY KEY), and every system's online
    // state and bookkeeping stay its own.
    void vacuumWhileScanning() {
        ScanFixture f;
        // Rows that go away leave gaps for the VACUUM to close.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.app.exec(
                QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used) VALUES ('GONE', 0)")));
            QVERIFY(f.app.exec(
                QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber) VALUES ('GONE')")));
        }
        auto& a = f.addLogger(firstSensors(sim::LoggerSetup::TwentySensor(QStringLiteral("A1")), 2),
                              ScanFixture::Tcp);
        auto& b = f.addLogger(firstSensors(sim::LoggerSetup::EightSensor(QStringLiteral("B2")), 3),
                              ScanFixture::Pty);
        f.addUnreachableSystem(QStringLiteral("OFF"));
        a.logger->preloadBacklog(3);
        b.logger->preloadBacklog(3);
        QVERIFY(f.app.exec(QStringLiteral("DELETE FROM Systems_Info WHERE SyI_Serialnumber='GONE'")));
        QVERIFY(f.app.exec(QStringLiteral("DELETE FROM Sensors_Info WHERE SeI_SyI_Serialnumber='GONE'")));
        const QString before =
            f.value(QStringLiteral("SELECT group_concat(rowid) FROM Systems_Info")).toString();

        const QString name = QStringLiteral("terminal-maintenance");
        QSqlDatabase terminal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        terminal.setDatabaseName(f.app.path(QStringLiteral("db.db")));
        terminal.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(terminal.open());
        int rewrites = 0;
        const auto rewrite = [&] {
            QSqlQuery q(terminal);
            bool done = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            for (const char* table : {"Systems_Info", "Sensors_Info"}) {
                const QString t = QLatin1String(table);
                done = done && q.exec(QStringLiteral("CREATE TEMP TABLE kept AS SELECT * FROM ") + t) &&
                       q.exec(QStringLiteral("DELETE FROM ") + t) &&
                       q.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM kept").arg(t)) &&
                       q.exec(QStringLiteral("DROP TABLE kept"));
            }
            done = done && q.exec(QStringLiteral("COMMIT")) && q.exec(QStringLiteral("VACUUM"));
            if (!done)
                q.exec(QStringLiteral("ROLLBACK"));
            rewrites += done;
        };
        // Between the scan's statements, while it waits for the loggers.
        QTimer maintenance;
        QObject::connect(&maintenance, &QTimer::timeout, rewrite);
        maintenance.start(25);
        f.connect();
        f.drain();
        maintenance.stop();
        f.cycle();
        QVERIFY(rewrites > 0);
        QVERIFY(f.value(QStringLiteral("SELECT group_concat(rowid) FROM Systems_Info")).toString() != before);
        compareRecords(f, *a.logger);
        compareRecords(f, *b.logger);
        compareEvents(f, *a.logger);
        compareEvents(f, *b.logger);
        for (const char* serial : {"A1", "B2"})
            QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Serialnumber='%1' AND SyI_Online=1")
                                 .arg(QLatin1String(serial))),
                     1);
        QCOMPARE(f.count("Systems_Info WHERE SyI_Serialnumber='OFF' AND SyI_Online=0"), 1);
        terminal.close();
        terminal = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // A terminal's update of a system's row moves its PostgreSQL ctid: the event log goes on.
    void terminalUpdatesTheSystemRowOnPostgresql() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        ScanFixture f;
        f.app.db.close();
        QVERIFY(f.app.configurePostgresDatabase(QStringLiteral("vc_ctid")));
        QVERIFY(f.app.openDatabase());
        auto& entry = f.addLogger(onlyFirstSensor(sim::LoggerSetup::TwentySensor(QStringLiteral("PG1"))),
                                  ScanFixture::Tcp);
        entry.logger->preloadBacklog(3);
        f.connect();
        int cycles = 0;
        do {
            QVERIFY(f.app.exec(
                QStringLiteral("UPDATE Systems_Info SET SyI_Systemname='renamed %1'").arg(cycles)));
            f.cycle();
        } while (f.engine.systems()[0].MorePending && ++cycles < 200);
        QCOMPARE(f.window.statusLabel()->text(), QString());
        compareEvents(f, *entry.logger);
        compareRecords(f, *entry.logger);
    }

    void downloadOnPostgresql() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        ScanFixture f;
        f.app.db.close();
        QVERIFY(f.app.configurePostgresDatabase(QStringLiteral("vc_download")));
        QVERIFY(f.app.openDatabase());
        auto& entry = f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("PG1")), ScanFixture::Tcp);
        entry.logger->preloadBacklog(2);
        f.connect();
        f.drain();
        compareRecords(f, *entry.logger);
        compareEvents(f, *entry.logger);
    }
};

QTEST_MAIN(TestMemoryDownload)
#include "test_memory_download.moc"
