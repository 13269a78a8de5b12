#include "ScanFixture.h"

#include "support/TestEnv.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

Q_DECLARE_METATYPE(ScanFixture::Transport)
Q_DECLARE_METATYPE(scan::ScanCounts)

namespace {

void transports() {
    QTest::addColumn<ScanFixture::Transport>("transport");
    QTest::newRow("tcp") << ScanFixture::Tcp;
    QTest::newRow("serial") << ScanFixture::Pty;
}

sim::LoggerSetup twenty(const QString& serial) {
    return sim::LoggerSetup::TwentySensor(serial);
}

} // namespace

class TestScanCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Offline systems: how often they are asked who they are, and what the grid shows.
    void linkCheck_data() { transports(); }
    void linkCheck() {
        QFETCH(ScanFixture::Transport, transport);
        ScanFixture f;
        auto& silent = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("SILENT")), transport);
        silent.layer().injectFault(7, sim::Fault::Silent, sim::Always);
        auto& other = f.addLogger(twenty(QStringLiteral("REGISTERED")), transport);
        other.logger->faults().reportedSerial = QStringLiteral("ANOTHER");
        auto& busy = f.addLogger(twenty(QStringLiteral("BUSY")), transport);
        busy.logger->faults().keypadBusyUntil = QDeadlineTimer(QDeadlineTimer::Forever);

        QList<int> silentContacts, otherContacts;
        f.connect();
        for (int cycle = 1; cycle <= 7; ++cycle) {
            if (cycle > 1)
                f.cycle();
            silentContacts.append(f.frames(0, 7));
            otherContacts.append(f.frames(1, 7));
            if (cycle == 1) {
                QCOMPARE(f.onlineCell(2), QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ red"));
                QCOMPARE(f.value("SELECT SyI_Online FROM Systems_Info WHERE SyI_Serialnumber='BUSY'").toInt(),
                         2);
                QCOMPARE(f.count("Systems_Current_Condition"), 0);
                busy.logger->faults().keypadBusyUntil = QDeadlineTimer();
            }
            if (cycle == 2) {
                // Asked again at once, and scanned in the same step when it answers.
                QCOMPARE(f.onlineCell(2), QStringLiteral("ΝΑΙ"));
                QCOMPARE(f.count("Systems_Current_Condition WHERE SyCC_SyI_Serialnumber='BUSY'"), 1);
            }
        }
        // Three attempts per contact; a silent system every second cycle, another logger every third.
        QCOMPARE(silentContacts, (QList<int>{3, 3, 6, 6, 9, 9, 12}));
        QCOMPARE(otherContacts, (QList<int>{1, 1, 1, 2, 2, 2, 3}));
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 2);
        QCOMPARE(f.value("SELECT SyI_Online FROM Systems_Info WHERE SyI_Serialnumber='BUSY'").toInt(), 1);
    }

    void unreachableDeviceServer() {
        ScanFixture f;
        f.addUnreachableSystem(QStringLiteral("GONE"));
        f.connect();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.engine.systems()[0].SkipCycles, 1);
        f.cycle();
        QCOMPARE(f.engine.systems()[0].SkipCycles, 0);
        QCOMPARE(f.value("SELECT SyI_Online FROM Systems_Info").toInt(), 0);
    }

    // An online logger mirrored: faults, live condition, sensors and mains channels in use.
    void liveConditionAndFaults_data() { transports(); }
    void liveConditionAndFaults() {
        QFETCH(ScanFixture::Transport, transport);
        ScanFixture f;
        auto& entry = f.addLogger(twenty(QStringLiteral("VC1")), transport);
        sim::Logger& logger = *entry.logger;
        logger.setSystemFaults((1 << 2) | (1 << 4));
        logger.setSensorFaults(1u << 11);
        f.connect();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ"));
        f.cycle();
        QCOMPARE(f.count("Systems_Faults"), 3);
        for (const char* fault :
             {"SyF_Faulttype=0 AND SyF_Faultinfo='2'", "SyF_Faulttype=0 AND SyF_Faultinfo='4'",
              "SyF_Faulttype=1 AND SyF_Faultinfo='12'"})
            QCOMPARE(f.count(QStringLiteral("Systems_Faults WHERE SyF_SyI_Serialnumber='VC1' AND ") + fault),
                     1);
        QVERIFY(f.value("SELECT SyCC_Rtc FROM Systems_Current_Condition").isNull());
        QVERIFY(f.engine.memoryBlocked()[0]);

        // Sensors in use, and only those, with the values and state bits of the status answer.
        int used = 0;
        for (int j = 0; j < logger.sensorCount(); ++j) {
            const QString where =
                QStringLiteral(" FROM Sensors_Current_Condition WHERE SeCC_Sensornumber=%1").arg(j + 1);
            if (!logger.settings().sensorActive(j)) {
                QCOMPARE(
                    f.count(
                        QStringLiteral("Sensors_Current_Condition WHERE SeCC_Sensornumber=%1").arg(j + 1)),
                    0);
                continue;
            }
            ++used;
            const quint8 state = logger.sensorState(j);
            QCOMPARE(f.value(QStringLiteral("SELECT SeCC_Currvalue") + where).toDouble(),
                     std::round(logger.liveValue(j) * 10) / 10);
            QCOMPARE(f.value(QStringLiteral("SELECT SeCC_Notpowered") + where).toInt(), (state & 1) ? 0 : 1);
            QCOMPARE(f.value(QStringLiteral("SELECT SeCC_Outofbounds") + where).toInt(), (state & 2) ? 1 : 0);
            QCOMPARE(f.value(QStringLiteral("SELECT SeCC_Alarmcondition") + where).toInt(),
                     (state & 4) ? 1 : 0);
        }
        QCOMPARE(f.count("Sensors_Current_Condition"), used);
        const quint8 mains = logger.mainsByte();
        for (int p = 1; p <= 4; ++p) {
            const QString where =
                QStringLiteral(" FROM Powermonitoring_Current_Condit WHERE PmCC_Powernumber=%1").arg(p);
            if (p - 1 > logger.settings().powerMode()) {
                QCOMPARE(
                    f.count(
                        QStringLiteral("Powermonitoring_Current_Condit WHERE PmCC_Powernumber=%1").arg(p)),
                    0);
                continue;
            }
            QCOMPARE(f.value(QStringLiteral("SELECT PmCC_Powercondition") + where).toInt(),
                     (mains >> (p - 1)) & 1);
            QCOMPARE(f.value(QStringLiteral("SELECT PmCC_Powerfault") + where).toInt(),
                     (mains >> (p + 3)) & 1);
        }

        // Faults go when the logger no longer reports them; what a terminal wrote is set right.
        QVERIFY(f.app.exec(QStringLiteral("UPDATE Systems_Current_Condition SET SyCC_Inacall=1")));
        logger.setSystemFaults(0);
        logger.setSensorFaults(0);
        f.cycle();
        QCOMPARE(f.count("Systems_Faults"), 0);
        QVERIFY(!f.engine.memoryBlocked()[0]);
        QCOMPARE(f.value("SELECT SyCC_Inacall FROM Systems_Current_Condition").toInt(), 0);
        QCOMPARE(f.value("SELECT SyCC_Alarmcondition FROM Systems_Current_Condition").toInt(),
                 int(logger.systemAlarm()));
        QCOMPARE(db::toDateTime(f.value("SELECT SyCC_Rtc FROM Systems_Current_Condition")),
                 logger.clock().wall());
        QCOMPARE(f.count("Systems_Current_Condition"), 1);
    }

    // A logger that stops answering in the middle of its sections goes offline; what was written stays.
    void failureInTheSections() {
        ScanFixture f;
        auto& entry = f.addLogger(twenty(QStringLiteral("VC1")), ScanFixture::Tcp);
        f.connect();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ"));
        entry.layer().injectFault(21, sim::Fault::LocalProgramming);
        f.cycle();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ red"));
        f.cycle();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ"));
        entry.layer().injectFault(21, sim::Fault::Silent, sim::Always);
        f.cycle();
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.engine.systems()[0].SkipCycles, 1);
        QCOMPARE(f.count("Systems_Current_Condition"), 1);
    }

    // Three systems, serial, network, serial: their channels and grid rows.
    void connectSetupAndDisconnectMidCycle() {
        ScanFixture f;
        f.addLogger(twenty(QStringLiteral("S1")), ScanFixture::Pty);
        auto& network = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("N2")), ScanFixture::Tcp);
        f.addLogger(twenty(QStringLiteral("S3")), ScanFixture::Pty);
        f.connect();
        const auto& systems = f.engine.systems();
        QCOMPARE(systems[0].Channel.index(), 0);
        QVERIFY(!systems[1].Channel.serial());
        QCOMPARE(systems[1].Channel.address().tcpPort, int(network.tcpPort));
        QCOMPARE(systems[2].Channel.index(), 1);
        QVERIFY(f.link.IsSerialChannelOpen(0) && f.link.IsSerialChannelOpen(1));
        QCOMPARE(f.window.grid()->item(0, 4)->text(), QStringLiteral("COM1"));
        QCOMPARE(f.window.grid()->item(1, 4)->text(), QStringLiteral("127.0.0.1:%1").arg(network.tcpPort));
        QCOMPARE(f.window.grid()->item(2, 4)->text(), QStringLiteral("COM2"));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 3);

        // Disconnect confirmed while the first system is served: the cycle stops before the next.
        const auto hook =
            QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, &f.engine, [&](int u) {
                if (u == 0)
                    f.disconnect();
            });
        QSignalSpy steps(&f.engine, &scan::ScanEngine::systemStepFinished);
        f.cycle();
        QObject::disconnect(hook);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 3);
        QCOMPARE(f.onlineCell(0), QString());
        QCOMPARE(f.onlineCell(2), QString());
        QVERIFY(!f.window.ScanActive && !f.engine.systemsLoaded());
        QCOMPARE(f.window.connectButton()->text(), QStringLiteral("Σύνδεση"));
        QVERIFY(f.window.connectButton()->isEnabled());
        QVERIFY(f.window.findChild<QAction*>(QStringLiteral("AddRemoveSystems"))->isEnabled());
        QCOMPARE(f.window.statusLabel()->text(), QString());
        QVERIFY(!f.engine.systemScanTimer().isActive() && !f.engine.pingTimer().isActive() &&
                !f.engine.requestCheckTimer().isActive());
        QVERIFY(!f.link.IsSerialChannelOpen(0) && !(f.link.VCcomm(1) != nullptr));

        // Connect again: the list is built anew.
        f.connect();
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 3);
        QVERIFY((f.link.VCcomm(1) != nullptr));
    }

    void exitMidCycle() {
        ScanFixture f;
        f.addLogger(twenty(QStringLiteral("S1")), ScanFixture::Tcp);
        f.addLogger(twenty(QStringLiteral("S2")), ScanFixture::Pty);
        f.connect();
        QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, &f.engine, [&](int u) {
            if (u == 0 && !f.window.TerminateRequested) {
                f.app.windows.answers.append(ui::Answer::Yes);
                f.window.ExitCommand();
                QCOMPARE(f.window.statusLabel()->text(), QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
            }
        });
        f.cycle();
        QVERIFY(f.app.process.ended());
        QVERIFY(!f.app.db.isOpen());
        QVERIFY(f.app.openDatabase());
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 2);
    }

    // The interval to the next cycle, by the injected clock.
    void pacing() {
        ScanFixture f;
        f.addLogger(twenty(QStringLiteral("S1")), ScanFixture::Tcp);
        qint64 advance = 0;
        QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, &f.engine,
                         [&] { f.clock.t = f.clock.t.addMSecs(advance); });
        f.connect();
        f.drain();
        QCOMPARE(f.engine.lastInterval(), 10000);
        QVERIFY(f.engine.systemScanTimer().isActive() && f.engine.requestCheckTimer().isActive());
        advance = 3000;
        f.cycle();
        QCOMPARE(f.engine.lastInterval(), 7000);
        advance = 25000;
        f.cycle();
        QCOMPARE(f.engine.lastInterval(), 1000);
        QVERIFY(!f.engine.requestCheckTimer().isActive()); // not armed for waits of a second or less
        advance = -3600 * 1000;
        f.cycle();
        QCOMPARE(f.engine.lastInterval(), 10000);
        advance = 0;
        // Three requests for one system: two are carried out, one is left pending.
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.app.exec(
                QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                               "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES ('S1', 2, '1234;1', 0)")));
        f.cycle();
        QCOMPARE(f.engine.lastInterval(), 500);
        QVERIFY(f.engine.systemScanTimer().isActive());
        QCOMPARE(f.engine.systemScanTimer().interval(), 500);
    }

    // While the scan waits, a new terminal request starts the next cycle at once.
    void requestStartsACycleEarly() {
        scan::ScanTimings timings;
        timings.requestPollMs = 20;
        ScanFixture f(timings);
        f.addLogger(twenty(QStringLiteral("S1")), ScanFixture::Tcp);
        f.connect();
        f.drain();
        QCOMPARE(f.engine.lastInterval(), 10000);
        QSignalSpy cycles(&f.engine, &scan::ScanEngine::cycleFinished);
        QVERIFY(f.app.exec(
            QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                           "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES ('S1', 1, '1234;2', 0)")));
        QVERIFY(cycles.wait(5000));
        QCOMPARE(f.value("SELECT TrmReq_Requestreply FROM Terminal_Requests").toInt(), 1);
        QCOMPARE(f.engine.lastInterval(), 10000);
    }

    // The database failing in a step: the step ends, the operator reads why, the scan goes on.
    void databaseTroubleDuringAScan() {
        ScanFixture f;
        f.addLogger(twenty(QStringLiteral("S1")), ScanFixture::Tcp);
        f.addLogger(twenty(QStringLiteral("S2")), ScanFixture::Pty);
        f.connect();
        QVERIFY(f.app.exec(QStringLiteral("ALTER TABLE Sensors_Current_Condition RENAME TO Parked")));
        f.cycle();
        QVERIFY(f.window.statusLabel()->text().startsWith(QStringLiteral("Σφάλμα βάσης δεδομένων: ")));
        QVERIFY(f.engine.statusSummary().contains(QStringLiteral("; last database error: ")));
        QVERIFY(!f.engine.systems()[0].Health.lastDatabaseError.isEmpty());
        QVERIFY(f.engine.systemScanTimer().isActive());
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ")); // the logger is fine
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΝΑΙ"));
        QCOMPARE(f.count("Systems_Faults"), 0);
        QVERIFY(f.app.exec(QStringLiteral("ALTER TABLE Parked RENAME TO Sensors_Current_Condition")));
        f.cycle();
        QCOMPARE(f.window.statusLabel()->text(), QString());
        QVERIFY(f.count("Sensors_Current_Condition") > 0);
        // The database works again: the error is over for the service's summary and the system.
        QVERIFY2(!f.engine.statusSummary().contains(QStringLiteral("database error")),
                 qPrintable(f.engine.statusSummary()));
        QCOMPARE(f.engine.systems()[0].Health.lastDatabaseError, QString());
    }

    // The service's summary line from the counts of the systems.
    void summaryLine_data() {
        QTest::addColumn<scan::ScanCounts>("counts");
        QTest::addColumn<QString>("line");
        const auto counts = [](int online, int served, int notRead, qint64 pages, int others,
                               const char* error) {
            scan::ScanCounts c;
            c.online = online;
            c.served = served;
            c.notRead = notRead;
            c.pages = pages;
            c.others = others;
            c.cycleMs = 3140;
            c.lastDatabaseError = QString::fromUtf8(error);
            return c;
        };
        QTest::newRow("all read") << counts(4, 4, 0, 120, 0, "")
                                  << QStringLiteral("4/4 systems online, 120 pages to download, cycle 3.1 s");
        QTest::newRow("never read: not counted as no pages")
            << counts(0, 8, 8, 0, 0, "")
            << QStringLiteral("0/8 systems online, 0 pages to download, 8 systems not read yet, cycle 3.1 s");
        QTest::newRow("a collector, a database error")
            << counts(2, 3, 1, 7, 5, "too many clients")
            << QStringLiteral(
                   "2/3 systems online, 7 pages to download, 1 systems not read yet, cycle 3.1 s; "
                   "5 systems not claimed by this collector; last database error: too many clients");
        scan::ScanCounts lanes = counts(1, 2, 1, 5, 0, "too many clients");
        lanes.add(counts(2, 2, 0, 3, 0, ""));
        QTest::newRow("lanes added") << lanes
                                     << QStringLiteral(
                                            "3/4 systems online, 8 pages to download, 1 systems not "
                                            "read yet, cycle 3.1 s; last database error: too many "
                                            "clients");
    }
    void summaryLine() {
        QFETCH(scan::ScanCounts, counts);
        QFETCH(QString, line);
        QCOMPARE(counts.summary(), line);
    }

    // A system whose device server never answered has no memory read: the summary says so until it
    // is read, rather than counting its pages as none.
    void systemsNotReadYet() {
        ScanFixture f;
        auto& away = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("AWAY")), ScanFixture::Tcp);
        f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("HERE")), ScanFixture::Tcp);
        const quint16 port = away.tcpPort;
        away.peer.reset();
        f.connect();
        QVERIFY2(f.engine.statusSummary().startsWith(
                     QStringLiteral("1/2 systems online, 0 pages to download, 1 systems not read yet, ")),
                 qPrintable(f.engine.statusSummary()));
        QVERIFY(f.window.grid()->item(0, 0)->toolTip().contains(
            QStringLiteral("Σελίδες μνήμης προς λήψη: η μνήμη δεν έχει διαβαστεί ακόμη")));
        sim::TcpFrameServer back(*away.logger);
        QVERIFY(back.listen(port));
        for (int cycle = 0; cycle < 3; ++cycle)
            f.cycle();
        QVERIFY2(QRegularExpression(QStringLiteral("^2/2 systems online, \\d+ pages to download, cycle"))
                     .match(f.engine.statusSummary())
                     .hasMatch(),
                 qPrintable(f.engine.statusSummary()));
        QVERIFY(!f.window.grid()->item(0, 0)->toolTip().contains(QStringLiteral("δεν έχει διαβαστεί")));
    }

    // A logger whose answers come after its wait has ended counts as not answering, and its late
    // answers never pass for the answers of the logger served meanwhile.
    void lateAnswersStayWithTheirLogger_data() { transports(); }
    void lateAnswersStayWithTheirLogger() {
        QFETCH(ScanFixture::Transport, transport);
        ScanFixture f;
        auto& late = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("LATE")), transport);
        auto& meanwhile = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("MEANWHILE")), transport);
        late.logger->setSensorFaults(0xFF);
        late.logger->setSystemFaults(1u << 3);
        late.logger->preloadBacklog(2);
        meanwhile.logger->preloadBacklog(1);
        // The late logger answers well after its whole transaction (three attempts) has ended; the
        // other one slowly but in time, so that the late answers arrive while it is being served.
        const devlink::LinkTimings& t = f.link.timings();
        const int transaction = t.attempts * t.replyTimeoutMs + (t.attempts - 1) * t.blockRetryWaitMs;
        answerLate(late.layer(), transaction + 100);
        answerLate(meanwhile.layer(), t.replyTimeoutMs - 80);
        int lateAnswersSeen = 0;
        QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, [&](int system) {
            if (system == 1 && transport == ScanFixture::Pty)
                lateAnswersSeen +=
                    f.link.VCcomm(0)->dataReady() || f.link.VCcomm(0)->port().bytesAvailable() > 0;
        });
        f.connect();
        for (int cycle = 0; cycle < 3; ++cycle)
            f.cycle();
        if (transport == ScanFixture::Pty)
            QVERIFY(lateAnswersSeen > 0); // they did arrive, on their own port
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΝΑΙ"));
        history::nothingStored(f, QStringLiteral("LATE"));
        QCOMPARE(f.count("Systems_Faults"), 0); // the late logger's faults reached nobody
        for (int j = 0; j < meanwhile.logger->sensorCount(); ++j) {
            if (!meanwhile.logger->settings().sensorActive(j))
                continue;
            QCOMPARE(f.value(QStringLiteral("SELECT SeCC_Currvalue FROM Sensors_Current_Condition WHERE "
                                            "SeCC_SyI_Serialnumber='MEANWHILE' AND SeCC_Sensornumber=%1")
                                 .arg(j + 1))
                         .toFloat(),
                     float(std::round(meanwhile.logger->liveValue(j) * 10) / 10));
        }
        history::compareRecords(f, *meanwhile.logger);
        history::compareEvents(f, *meanwhile.logger);
    }

    // How each system is doing, as the operator reads it on its grid row, follows a logger that goes
    // away and comes back.
    void healthFollowsTheLogger() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("H1")), ScanFixture::Tcp);
        entry.logger->preloadBacklog(3);
        f.connect();
        const scan::SystemHealth& health = f.engine.systems()[0].Health;
        QCOMPARE(health.verdict, scan::LinkVerdict::Online);
        QCOMPARE(health.lastContact, f.clock.t);
        QVERIFY(health.pagesPending > 0);
        QVERIFY(f.window.grid()->item(0, 0)->toolTip().contains(
            QStringLiteral("Κατάσταση σύνδεσης: σε σύνδεση")));
        f.window.grid()->setCurrentCell(0, 0);
        QVERIFY(f.window.healthLabel()->text().startsWith(QStringLiteral("H1: σε σύνδεση")));
        const qint64 pagesBefore = health.pagesPending;
        f.cycle();
        QVERIFY(health.pagesPending < pagesBefore);

        // The device server goes away: the logger is asked every second cycle.
        const QDateTime seen = f.clock.t;
        const quint16 port = entry.tcpPort;
        entry.peer.reset();
        for (int cycle = 0; cycle < 4; ++cycle) {
            f.clock.t = f.clock.t.addSecs(10);
            f.cycle();
        }
        QCOMPARE(health.verdict, scan::LinkVerdict::DeviceServerDown); // nothing to connect to
        QCOMPARE(health.failedSteps, 2);
        QCOMPARE(health.lastContact, seen);
        QVERIFY(f.window.grid()->item(0, 3)->toolTip().contains(
            QStringLiteral("Διαδοχικά βήματα χωρίς απάντηση: 2")));
        QVERIFY(f.window.healthLabel()->text().contains(QStringLiteral("ο μετατροπέας δικτύου δεν απαντά")));

        // It comes back on the same port.
        sim::TcpFrameServer back(*entry.logger);
        QVERIFY(back.listen(port));
        f.cycle();
        f.cycle();
        QCOMPARE(health.verdict, scan::LinkVerdict::Online);
        QCOMPARE(health.failedSteps, 0);
        QCOMPARE(health.lastContact, f.clock.t);
        QVERIFY(f.engine.statusSummary().startsWith(QStringLiteral("1/1 systems online")));
        f.disconnect();
        f.cycle();
        QCOMPARE(f.window.healthLabel()->text(), QString());
    }

    // An address that cannot be used is never contacted: a TCP port beyond 65535 does not wrap.
    // The log says why each such system stays offline, a serial port that cannot be opened too.
    void unusableAddressStaysOffline() {
        ScanFixture f;
        auto& entry = f.addLogger(twenty(QStringLiteral("WRAP")), ScanFixture::Tcp, false);
        QVERIFY(f.registerSystem(*entry.logger, 0,
                                 QStringLiteral("127.0.0.1:%1-115200").arg(entry.tcpPort + 65536)));
        QVERIFY(
            f.app.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                                      "SyI_Used) VALUES ('COM0', 1, '0-115200', 1)")));
        QVERIFY(
            f.app.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                                      "SyI_Used) VALUES ('COM9', 1, '9-115200', 1)")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^WRAP has the address .* it stays offline$")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^COM0 has the address .* it stays offline$")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^COM9 on COM9 cannot be opened: .* it stays offline$")));
        f.connect();
        f.cycle();
        f.cycle();
        QCOMPARE(entry.peer->tcp->connections(), 0);
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(1), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.onlineCell(2), QStringLiteral("ΟΧΙ red"));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online<>0"), 0);
        QCOMPARE(f.count("Records"), 0);
    }

    // A second Systems_Info row for one serial number (a terminal's mistake) is left out of the scan.
    void duplicateRegistryRowIsSkipped() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("TWICE")), ScanFixture::Tcp);
        QVERIFY(f.app.exec(QStringLiteral("INSERT INTO Systems_Info SELECT * FROM Systems_Info")));
        entry.logger->preloadBacklog(2);
        QTest::ignoreMessage(QtWarningMsg, "a second Systems_Info row for TWICE is skipped");
        f.connect();
        f.drain();
        QCOMPARE(f.engine.systems().size(), size_t(1));
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 2);
        history::compareEvents(f, *entry.logger);
        history::compareRecords(f, *entry.logger);
    }

    // The database file removed or replaced under the running server: the operator reads so, and
    // the file at the path is opened again; while nothing is there, nothing is written anywhere.
    void databaseFileRemovedOrReplaced() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("F1")), ScanFixture::Tcp);
        f.connect();
        const QString path = f.app.path(QStringLiteral("db.db"));
        const QString moved = f.app.path(QStringLiteral("moved.db"));
        QVERIFY(QFile::rename(path, moved));
        f.cycle();
        QVERIFY(f.window.statusLabel()->text().contains(QStringLiteral("δεν βρέθηκε")));
        QVERIFY(!f.app.db.isOpen());
        entry.logger->setSensorFaults(1u << 5);
        f.cycle();
        // A copy is put in place: the scan writes into it from the next cycle on.
        QVERIFY(QFile::copy(moved, path));
        f.cycle();
        QVERIFY(f.window.statusLabel()->text().contains(QStringLiteral("αντικαταστάθηκε")));
        QVERIFY(f.app.db.isOpen());
        QCOMPARE(f.count("Systems_Faults WHERE SyF_Faultinfo='6'"), 1);
        f.cycle();
        QCOMPARE(f.window.statusLabel()->text(), QString());
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("moved"));
        old.setDatabaseName(moved);
        QVERIFY(old.open());
        QSqlQuery query(old);
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM Systems_Faults")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0); // nothing went into the file that was moved away
        query = QSqlQuery();
        old.close();
        old = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("moved"));
    }

    // A database file put in place of the one being written, while the old file's write-ahead log
    // still lies at the path: none of the old log goes into the new file, which is sound and is
    // downloaded from its own bookkeeping (here: from the first record).
    void replacedFileKeepsNothingOfTheOldLog() {
        ScanFixture f;
        auto& entry = f.addLogger(twenty(QStringLiteral("WAL1")), ScanFixture::Tcp);
        entry.logger->preloadBacklog(6);
        const QString path = f.app.path(QStringLiteral("db.db"));
        const QString fresh = f.app.path(QStringLiteral("fresh.db"));
        QVERIFY(f.app.exec(QStringLiteral("VACUUM INTO '%1'").arg(fresh)));
        // A terminal keeps the file open, so the log outlives the server's connection to the old file.
        QSqlDatabase terminal =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("terminal"));
        terminal.setDatabaseName(path);
        QVERIFY(terminal.open());
        QVERIFY(QSqlQuery(terminal).exec(QStringLiteral("SELECT count(*) FROM Systems_Info")));
        f.connect();
        for (int i = 0; i < 4; ++i)
            f.cycle();
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        QVERIFY(f.count("Records") > 0);
        QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
        f.drain();
        QVERIFY(f.window.statusLabel()->text().isEmpty());
        QCOMPARE(f.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        history::compareRecords(f, *entry.logger);
        history::compareEvents(f, *entry.logger);
        terminal.close();
        terminal = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("terminal"));
    }

    // A PostgreSQL connection that is lost ends the cycle with the step that found it gone, and is
    // opened again soon after; one found lost by the requests' poll while the scan waits, at once.
    // A server that refuses the connection is asked again at the usual pace. The scan goes on.
    void lostServerConnection() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        scan::ScanTimings timings;
        timings.requestPollMs = 20;
        timings.cycleSpacingMs = 600000; // no cycle comes of the spacing while the test waits
        ScanFixture f(timings);
        f.app.db.close();
        QVERIFY(f.app.configurePostgresDatabase(QStringLiteral("vc_reconnect")));
        QVERIFY(f.app.openDatabase());
        auto& entry = f.addLogger(twenty(QStringLiteral("PG1")), ScanFixture::Tcp);
        f.addLogger(twenty(QStringLiteral("PG2")), ScanFixture::Tcp);
        f.connect();
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 2);
        AppFixture other;
        QVERIFY(other.configurePostgresDatabase(QStringLiteral("vc_reconnect_other")));
        QVERIFY(other.openDatabase());
        const auto cut = [&] {
            const int backend = f.value("SELECT pg_backend_pid()").toInt();
            QSqlQuery terminate(other.db.database());
            terminate.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
            terminate.addBindValue(backend);
            return terminate.exec();
        };
        QVERIFY(cut());
        QSignalSpy steps(&f.engine, &scan::ScanEngine::systemStepFinished);
        f.cycle();
        QVERIFY(f.window.statusLabel()->text().startsWith(QStringLiteral("Σφάλμα βάσης δεδομένων: ")));
        QVERIFY(f.app.db.connectionLost());
        QCOMPARE(steps.size(), 1);
        QVERIFY(f.engine.systemScanTimer().isActive());
        QCOMPARE(f.engine.lastInterval(), timings.pendingIntervalMs);
        // While the server refuses the connection, the status line says why, and keeps saying it
        // when the terminals' requests are polled meanwhile.
        {
            AppFixture admin;
            QVERIFY(admin.configurePostgresDatabase(QStringLiteral("vc_reconnect_admin")));
            QVERIFY(admin.openDatabase());
            QSqlQuery alter(admin.db.database()); // not a statement PostgreSQL prepares
            QVERIFY(alter.exec(QStringLiteral("ALTER DATABASE vc_reconnect CONNECTION LIMIT 0")));
            f.cycle();
            const QString refused = f.window.statusLabel()->text();
            QVERIFY2(refused.contains(QStringLiteral("too many connections")), qPrintable(refused));
            QCOMPARE(f.engine.lastInterval(), timings.cycleSpacingMs);
            QTest::qWait(1); // the request poll may run
            QTRY_COMPARE_WITH_TIMEOUT(f.window.statusLabel()->text(), refused, 50);
            QVERIFY(alter.exec(QStringLiteral("ALTER DATABASE vc_reconnect CONNECTION LIMIT -1")));
        }
        entry.logger->setSensorFaults(1u << 2);
        f.cycle();
        QVERIFY(f.app.db.isOpen() && !f.app.db.connectionLost());
        QCOMPARE(f.window.statusLabel()->text(), QString());
        QCOMPARE(f.count("Systems_Faults WHERE SyF_Faultinfo='3'"), 1);
        QCOMPARE(f.onlineCell(0), QStringLiteral("ΝΑΙ"));
        QCOMPARE(f.engine.lastInterval(), timings.cycleSpacingMs);
        QVERIFY(f.engine.requestCheckTimer().isActive());
        QSignalSpy cycles(&f.engine, &scan::ScanEngine::cycleFinished);
        QVERIFY(cut());
        QVERIFY(cycles.wait(60000));
        QVERIFY(f.app.db.isOpen() && !f.app.db.connectionLost());
        QCOMPARE(f.window.statusLabel()->text(), QString());
    }

    void onPostgresql() {
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        ScanFixture f;
        f.app.db.close();
        QVERIFY(f.app.configurePostgresDatabase(QStringLiteral("vc_scan")));
        QVERIFY(f.app.openDatabase());
        auto& entry = f.addLogger(twenty(QStringLiteral("PG1")), ScanFixture::Tcp);
        f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("PG2")), ScanFixture::Pty);
        entry.logger->setSensorFaults(1u << 4);
        f.connect();
        f.cycle();
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=1"), 2);
        QCOMPARE(f.count("Systems_Faults WHERE SyF_Faultinfo='5'"), 1);
        QCOMPARE(f.count("Systems_Current_Condition"), 2);
        QVERIFY(f.count("Sensors_Current_Condition") > 8);
        QCOMPARE(f.window.statusLabel()->text(), QString());
        f.disconnect();
        f.cycle();
        QCOMPARE(f.count("Systems_Info WHERE SyI_Online=0"), 2);
    }
};

QTEST_MAIN(TestScanCycle)
#include "test_scan_cycle.moc"
