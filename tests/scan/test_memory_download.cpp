// The loggers' history reaching the database: records, event log, event slots, over the real
// scan and link, against the simulator's memory.
#include "ScanFixture.h"

#include "registry/SettingsImageLayout.h"
#include "scan/EventLog.h"
#include "sim/SimTestSupport.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QTest>

Q_DECLARE_METATYPE(ScanFixture::Transport)

namespace {

struct StoredRecord {
    QDateTime time;
    float value = 0;
    int type = 0;
    int number = 0;
};

QList<StoredRecord> stored(ScanFixture& f, const QString& serial, int sensor) {
    QList<StoredRecord> out;
    QSqlQuery query(f.app.db.database());
    query.prepare(
        QStringLiteral("SELECT Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN FROM Records "
                       "WHERE Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=? ORDER BY Rec_SensRecSN"));
    query.addBindValue(serial);
    query.addBindValue(sensor);
    query.exec();
    while (query.next())
        out.append({db::toDateTime(query.value(0)), query.value(1).toFloat(), query.value(2).toInt(),
                    query.value(3).toInt()});
    return out;
}

// The Records rows of every active sensor equal, row for row, what the logger holds; the running
// numbers go 1, 2, 3, … without a gap. With rolledOut, the logger may since have overwritten pages
// that were read: those rows come first.
void compareRecords(ScanFixture& f, const sim::Logger& logger, bool rolledOut = false) {
    for (int j = 0; j < logger.sensorCount(); ++j) {
        const QList<StoredRecord> rows = stored(f, logger.serialNumber(), j + 1);
        if (!logger.settings().sensorActive(j)) {
            QVERIFY(rows.isEmpty());
            continue;
        }
        const QList<simtest::Sample> held = simtest::heldSamples(logger.records(j));
        // Pages that left the ring since they were read stay in the database, before the rest.
        const qsizetype gone = rows.size() - held.size();
        QVERIFY(gone >= 0 && (gone == 0 || rolledOut));
        const int type = registry::DbSensorType(logger.settings().sensorType(j));
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].number, i + 1);
            QCOMPARE(rows[i].type, type);
            if (i >= gone) {
                QCOMPARE(rows[i].time, held[i - gone].time);
                QCOMPARE(rows[i].value, held[i - gone].value);
            }
        }
    }
}

void compareEvents(ScanFixture& f, const sim::Logger& logger) {
    const QList<QByteArray> held = simtest::eventLogSlots(logger.eventLog());
    QSqlQuery query(f.app.db.database());
    query.prepare(QStringLiteral(
        "SELECT Event_EventSource, Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, "
        "Event_Info1, Event_Ack, Event_SystemEventSN FROM Events_1 WHERE Event_SyI_Serialnumber=? "
        "ORDER BY Event_SystemEventSN"));
    query.addBindValue(logger.serialNumber());
    QVERIFY(query.exec());
    int i = 0;
    while (query.next()) {
        QVERIFY(i < held.size());
        const scan::LoggedEvent e = scan::DecodeEventSlot(held[i], 0);
        QCOMPARE(query.value(0).toInt(), e.source);
        QCOMPARE(db::toDateTime(query.value(1)), e.time);
        QCOMPARE(query.value(7).toInt(), i + 1);
        QCOMPARE(query.value(6).toInt(), 0);
        if (e.source <= 20) {
            QCOMPARE(query.value(2).toFloat(), e.value.value_or(0));
            QCOMPARE(query.value(3).toInt(), e.condition);
            QCOMPARE(query.value(4).toInt(),
                     int(registry::DbSensorType(logger.settings().sensorType(e.source - 1))));
            QVERIFY(query.value(5).isNull());
        } else if (e.source == 21) {
            QCOMPARE(query.value(3).toInt(), e.condition);
            QVERIFY(query.value(2).isNull() && query.value(4).isNull() && query.value(5).isNull());
        } else {
            QCOMPARE(query.value(5).toString(), e.info);
            QVERIFY(query.value(2).isNull() && query.value(3).isNull());
        }
        ++i;
    }
    QCOMPARE(i, held.size());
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
