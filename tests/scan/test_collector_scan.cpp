// Several collectors on one PostgreSQL database, each a real scan: every system served by exactly one
// of them, the records exact, the requests answered once, and a collector that goes away replaced.
#include "ScanFixture.h"

#include "app/server/DatabaseLock.h"
#include "app/server/GeneralSettings.h"
#include "app/window/Mainfrm.h"
#include "app/window/Startup.h"
#include "db/ErrorExplanation.h"
#include "scan/Claims.h"
#include "support/TestEnv.h"

#include <QTest>

namespace {

const QString Database = QStringLiteral("vc_collectors");

// A fixture's scan as the collector `name` of the shared database (made anew by the first one).
bool joinAsCollector(ScanFixture& f, const QString& name, bool create) {
    f.app.db.close();
    if (!(create ? f.app.configurePostgresDatabase(Database) : f.app.usePostgresDatabase(Database)) ||
        !f.app.becomeCollector(name) || !f.app.openDatabase())
        return false;
    f.engine.setCollector(app::CollectorFrom(f.app.settings));
    return true;
}

const scan::ScanSystem& systemOf(const ScanFixture& f, const QString& serial) {
    for (const scan::ScanSystem& s : f.engine.systems()) {
        if (s.SerialNumber == serial)
            return s;
    }
    qFatal("no system %s", qPrintable(serial));
}

bool pending(const ScanFixture& f) {
    for (const scan::ScanSystem& s : f.engine.systems()) {
        if (s.Claimed && s.MorePending)
            return true;
    }
    return false;
}

void drainBoth(ScanFixture& a, ScanFixture& b) {
    for (int i = 0; i < 500 && (pending(a) || pending(b)); ++i) {
        a.cycle();
        b.cycle();
    }
}

} // namespace

class TestCollectorScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
    }

    void twoCollectorsShareTheSystems() {
        ScanFixture a;
        QVERIFY(joinAsCollector(a, QStringLiteral("A"), true));
        QList<sim::Logger*> loggers;
        for (int i = 0; i < 6; ++i) {
            auto& entry =
                a.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("NET-%1").arg(i)), ScanFixture::Tcp);
            entry.logger->preloadBacklog(2);
            loggers.append(entry.logger.get());
        }
        // A serial system: only a collector whose [Ports] names its COM port may serve it.
        auto& serial = a.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("SER-1")), ScanFixture::Pty);
        serial.logger->preloadBacklog(2);
        loggers.append(serial.logger.get());
        QVERIFY(a.app.settings.WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM1"), a.ptyPaths[1]));
        QVERIFY(joinAsCollector(a, QStringLiteral("A"), false));

        ScanFixture b;
        QVERIFY(joinAsCollector(b, QStringLiteral("B"), false));
        a.connect();
        b.connect();
        a.cycle(); // A now sees B as well
        drainBoth(a, b);

        int servedByB = 0;
        for (const sim::Logger* logger : loggers) {
            const QString s = logger->serialNumber();
            QVERIFY2(systemOf(a, s).Claimed != systemOf(b, s).Claimed, qPrintable(s));
            servedByB += systemOf(b, s).Claimed ? 1 : 0;
            QCOMPARE(systemOf(b, s).Health.collector,
                     systemOf(a, s).Claimed ? QStringLiteral("A") : QStringLiteral("B"));
            history::compareRecords(a, *logger);
            history::compareEvents(a, *logger);
        }
        QVERIFY(servedByB > 0 && servedByB < loggers.size());
        QVERIFY(systemOf(a, QStringLiteral("SER-1")).Claimed);

        // A request for every system, and one for a system nobody knows: each answered once.
        for (const sim::Logger* logger : loggers)
            QVERIFY(
                a.app.exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                                          "TrmReq_Requesttype, TrmReq_Attributes, TrmReq_Requestcompleted) "
                                          "VALUES ('%1', 2, '1234;1', 0)")
                               .arg(logger->serialNumber())));
        QVERIFY(a.app.exec(
            QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                           "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES ('NOBODY', 2, '1234;1', 0)")));
        for (int i = 0; i < 4; ++i) {
            a.cycle();
            b.cycle();
        }
        QCOMPARE(a.count("Terminal_Requests WHERE TrmReq_Requestcompleted=1 AND TrmReq_Requestreply=1"),
                 int(loggers.size()));
        QCOMPARE(
            a.count("Terminal_Requests WHERE TrmReq_SyI_Serialnumber='NOBODY' AND TrmReq_Requestreply=3"), 1);
        for (int i = 0; i < loggers.size(); ++i)
            QCOMPARE(a.frames(i, 6), 1);

        // A collector that starts while A and B run leaves their live rows and online states alone.
        const int liveRows = a.count("Sensors_Current_Condition");
        QVERIFY(liveRows > 0);
        {
            AppFixture c;
            QVERIFY(c.usePostgresDatabase(Database) && c.becomeCollector(QStringLiteral("C")));
            app::Mainfrm window(c.context);
            QVERIFY(app::RunStartup(c.context, window));
            QCOMPARE(a.count("Sensors_Current_Condition"), liveRows);
            QCOMPARE(a.count("Systems_Current_Condition"), int(loggers.size()));
            QCOMPARE(a.count("Systems_Info WHERE SyI_Online=1"), int(loggers.size()));
        }

        // B goes away: its session, and with it its claims, end. A takes its systems at its next
        // cycle and goes on where B left off.
        b.app.db.close();
        QTRY_COMPARE(a.count("pg_stat_activity WHERE application_name LIKE 'valcorin:%:B:%'"), 0);
        for (sim::Logger* logger : loggers)
            logger->advanceSeconds(6 * 3600);
        a.cycle();
        for (const sim::Logger* logger : loggers)
            QVERIFY(systemOf(a, logger->serialNumber()).Claimed);
        a.drain();
        for (const sim::Logger* logger : loggers) {
            history::compareRecords(a, *logger);
            history::compareEvents(a, *logger);
        }
    }

    // A collector that starts while another is in the middle of a cycle: the other lets go of the
    // newcomer's share at its next look within that cycle, and the newcomer, which found its share
    // still held, asks again at the pending pace instead of a whole cycle spacing later.
    void aCollectorThatJoinsGetsItsShareWithinACycle() {
        scan::ScanTimings timings;
        timings.collectorsLookMs = 0; // the fixture's clock stands still: look before every step
        ScanFixture a(timings);
        QVERIFY(joinAsCollector(a, QStringLiteral("A"), true));
        QList<sim::Logger*> loggers;
        for (int i = 0; i < 6; ++i) {
            auto& entry = a.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("JOIN-%1").arg(i)),
                                      ScanFixture::Tcp);
            entry.logger->preloadBacklog(2);
            loggers.append(entry.logger.get());
        }
        QVERIFY(joinAsCollector(a, QStringLiteral("A"), false));
        a.connect();
        for (const sim::Logger* logger : loggers)
            QVERIFY(systemOf(a, logger->serialNumber()).Claimed);
        QVERIFY(a.engine.statusSummary().startsWith(QStringLiteral("6/6 systems online")));

        ScanFixture b(timings);
        QVERIFY(joinAsCollector(b, QStringLiteral("B"), false));
        b.connect();
        const scan::Claims* bClaims = b.engine.claims();
        QVERIFY(bClaims->waiting() > 0);
        QCOMPARE(b.engine.lastInterval(), timings.pendingIntervalMs);
        const int share = bClaims->waiting();

        a.cycle(); // lets go at its first step, visits only its own
        int keptByA = 0;
        for (const sim::Logger* logger : loggers)
            keptByA += systemOf(a, logger->serialNumber()).Claimed ? 1 : 0;
        QCOMPARE(keptByA, int(loggers.size()) - share);
        QVERIFY2(a.engine.statusSummary().startsWith(QStringLiteral("%1/%1 systems online").arg(keptByA)) &&
                     a.engine.statusSummary().endsWith(
                         QStringLiteral("; %1 systems not claimed by this collector").arg(share)),
                 qPrintable(a.engine.statusSummary()));

        b.cycle();
        QCOMPARE(bClaims->waiting(), 0);
        drainBoth(a, b);
        for (const sim::Logger* logger : loggers) {
            const QString s = logger->serialNumber();
            QVERIFY2(systemOf(a, s).Claimed != systemOf(b, s).Claimed, qPrintable(s));
            history::compareRecords(a, *logger);
            history::compareEvents(a, *logger);
        }
    }

    // A server without a collector name holds the database alone: a second one, or a collector, is
    // refused and told who holds it; collectors share it.
    void serversAndCollectorsOnOneDatabase() {
        AppFixture first;
        QVERIFY(first.configurePostgresDatabase(QStringLiteral("vc_lock")));
        app::DatabaseLock alone(std::nullopt);
        first.db.setOnOpen([&](db::DbConnection& db, db::DbError* e) { return alone.take(db, e); });
        QVERIFY(first.openDatabase());

        AppFixture second;
        QVERIFY(second.usePostgresDatabase(QStringLiteral("vc_lock")));
        for (const std::optional<QString>& name :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("C"))}) {
            if (name)
                QVERIFY(second.becomeCollector(*name));
            app::DatabaseLock lock(app::CollectorFrom(second.settings));
            second.db.setOnOpen([&](db::DbConnection& db, db::DbError* e) { return lock.take(db, e); });
            QVERIFY(!second.openDatabase());
            const QString explained = db::ExplainFailure(db::DbKind::PostgreSql, second.db.lastError());
            QVERIFY2(explained.startsWith(db::DatabaseHeld) &&
                         explained.contains(QSysInfo::machineHostName()) &&
                         explained.contains(QString::number(QCoreApplication::applicationPid())),
                     qPrintable(explained));
        }
        // Collectors share it, and a server alone is refused while one holds it.
        first.db.close();
        app::DatabaseLock collectorC(app::CollectorFrom(second.settings));
        second.db.setOnOpen([&](db::DbConnection& db, db::DbError* e) { return collectorC.take(db, e); });
        QVERIFY(second.openDatabase());
        AppFixture third;
        QVERIFY(third.usePostgresDatabase(QStringLiteral("vc_lock")) &&
                third.becomeCollector(QStringLiteral("D")));
        app::DatabaseLock collectorD(app::CollectorFrom(third.settings));
        third.db.setOnOpen([&](db::DbConnection& db, db::DbError* e) { return collectorD.take(db, e); });
        QVERIFY(third.openDatabase());
        QVERIFY(!first.openDatabase());
        QVERIFY(first.db.lastError().holder.contains(QStringLiteral("συλλέκτης")));
    }
};

QTEST_MAIN(TestCollectorScan)
#include "test_collector_scan.moc"
