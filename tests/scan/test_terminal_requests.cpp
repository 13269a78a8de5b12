/*
 * Drives terminal requests end to end: each test registers simulated loggers in a ScanFixture,
 * writes rows into Terminal_Requests or Terminal_Ping_Requests with plain SQL and runs scan
 * cycles. It then checks the replies stored in the rows, the frames each simulated logger received
 * and the state the requests changed. insert builds a pending request row, and residentBytes
 * samples the process's resident memory for the oversized-row test. Most tests connect before
 * inserting and then cycle until no row is left with TrmReq_Requestcompleted=0.
 */
#include "ScanFixture.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

namespace {

// Values go into the text as they are, with the type unquoted; callers double any single quote in
// the attributes themselves.
QString insert(const QString& serial, int type, const QString& attributes) {
    return QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                          "TrmReq_Attributes, "
                          "TrmReq_Requestcompleted) VALUES ('%1', %2, '%3', 0)")
        .arg(serial)
        .arg(type)
        .arg(attributes);
}

// The memory the process holds now (resident set).
qint64 residentBytes() {
    // The second statm field is the resident set in pages, scaled here by 4096; an unreadable file
    // gives 0.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

} // namespace

class TestTerminalRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every kind of request and its reply, on both transports.
    void requestsAndReplies() {
        ScanFixture f;
        auto& network = f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("NET")), ScanFixture::Tcp);
        auto& serial = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("SER")), ScanFixture::Pty);
        f.addUnreachableSystem(QStringLiteral("OFF"));
        f.connect();
        QCOMPARE(
            f.count("Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber='NET' AND SeCC_Sensornumber=5"),
            1);
        // Every sensor's alarm condition is set to 1 first, so the 0 read back for NET sensor 5
        // can only come from the type 3 request.
        QVERIFY(f.app.exec(QStringLiteral("UPDATE Sensors_Current_Condition SET SeCC_Alarmcondition=1")));
        struct Case {
            QString serial;
            int type;
            QString attributes;
            int reply;
        };
        // Expected replies: 1 carried out, 2 declined by the logger (code 9999, or 12'34), 3 for
        // an unknown serial number or an unreachable system, 6 for an unknown type or malformed
        // attributes such as sensor 21 or a missing field.
        const QList<Case> cases = {
            {"NET", 1, "1234;3", 1},    {"NET", 2, "1234;1", 1}, {"NET", 3, "1234;5;0", 1},
            {"SER", 2, "9999;1", 2},    {"SER", 1, "1234;7", 1}, {"NET", 7, "1234;1", 6},
            {"NOBODY", 1, "1234;1", 3}, {"OFF", 1, "1234;1", 3}, {"SER", 3, "1234;21;1", 6},
            {"SER", 1, "1234", 6},      {"SER", 2, ";1", 6},     {"SER", 3, "1234;5", 6},
            {"SER", 1, "12'34;1", 2},
        };
        // Quotes are doubled so the row stores 12'34 as written.
        for (const Case& c : cases)
            QVERIFY(f.app.exec(
                insert(c.serial, c.type, QString(c.attributes).replace(u'\'', QStringLiteral("''")))));
        for (int i = 0; i < 6 && f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=0") > 0; ++i)
            f.cycle();
        // From here the serial logger answers relay commands as busy at its keypad, so the next
        // request gets reply 4.
        serial.layer().injectFault(6, sim::Fault::LocalProgramming);
        QVERIFY(f.app.exec(insert(QStringLiteral("SER"), 2, QStringLiteral("1234;0"))));
        f.cycle();
        QCOMPARE(f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=0"), 0);
        QList<int> replies;
        QSqlQuery query(f.app.db.database());
        // rowid gives insertion order, matching cases followed by the keypad row.
        QVERIFY(
            query.exec(QStringLiteral("SELECT TrmReq_Requestreply FROM Terminal_Requests ORDER BY rowid")));
        while (query.next())
            replies.append(query.value(0).toInt());
        QList<int> expected;
        for (const Case& c : cases)
            expected.append(c.reply);
        expected.append(4); // the logger was busy at its keypad
        QCOMPARE(replies, expected);

        // What the carried-out requests changed, in the loggers and in the database.
        QCOMPARE(network.logger->systemAlarm(), quint8(3));
        // Request 1234;3 left NET's system alarm at 3 in the logger and in
        // Systems_Current_Condition alike.
        QCOMPARE(f.value("SELECT SyCC_Alarmcondition FROM Systems_Current_Condition WHERE "
                         "SyCC_SyI_Serialnumber='NET'")
                     .toInt(),
                 3);
        QCOMPARE(f.value("SELECT SyCC_RelayBcondition FROM Systems_Current_Condition WHERE "
                         "SyCC_SyI_Serialnumber='NET'")
                     .toInt(),
                 int(network.logger->relayB()));
        QCOMPARE(f.value("SELECT SeCC_Alarmcondition FROM Sensors_Current_Condition WHERE "
                         "SeCC_SyI_Serialnumber='NET' AND "
                         "SeCC_Sensornumber=5")
                     .toInt(),
                 0);
        // The sensor alarm frame: command 32, the code and its 0, sensor 5 as 4, flag 0.
        QByteArray alarmFrame;
        // The last frame with command 32 is the sensor alarm request.
        for (const QByteArray& frame : network.layer().frames()) {
            if (quint8(frame[0]) == 32)
                alarmFrame = frame;
        }
        QCOMPARE(alarmFrame.left(12), QByteArray("\x20"
                                                 "1234\0\0\0\0\0\x04\x00",
                                                 12));
        // Byte 14 is the XOR checksum of the 14 bytes before it.
        QCOMPARE(quint8(alarmFrame[14]), devlink::XorChecksum(alarmFrame.left(14)));
        // Unrecognised and malformed requests sent nothing: 6 sent requests in all, plus the scan's own.
        int requestFrames = 0;
        // Commands 9, 6 and 32 are the alarm state, relay and sensor alarm requests, counted over
        // both loggers.
        for (const auto* layer : {&network.layer(), &serial.layer()}) {
            for (const QByteArray& frame : layer->frames())
                requestFrames += QList<int>{9, 6, 32}.contains(quint8(frame[0])) ? 1 : 0;
        }
        QCOMPARE(requestFrames, 7);
    }

    // Rows no terminal should write: each is answered 6 and nothing reaches the logger. Only the
    // characters that can matter are read, so oversized rows leave the server's memory as it was.
    void hostileRows() {
        ScanFixture f;
        auto& entry = f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("TGT")), ScanFixture::Tcp);
        f.connect();
        // Written raw into SQL: 'x' is text, NULL a null and 4294967297 an integer whose low 32
        // bits are 1; each must be answered 6.
        const QStringList types = {"0", "4", "-1", "4294967297", "4294967298", "1.9", "'x'", "NULL"};
        for (const QString& type : types)
            QVERIFY(
                f.app.exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                                          "TrmReq_Requesttype, TrmReq_Attributes, TrmReq_Requestcompleted) "
                                          "VALUES ('TGT', %1, '1234;7', 0)")
                               .arg(type)));
        // A megabyte of attributes, and the same with a well-formed request at its start.
        const QString megabyte(1 << 20, u'7');
        // Fifty rows of 1 MiB of '7' with no separator, cycling through types 1 to 3, all
        // malformed.
        for (int i = 0; i < 50; ++i)
            QVERIFY(f.app.exec(insert(QStringLiteral("TGT"), 1 + i % 3, megabyte)));
        // A valid relay request at the start makes this row well formed, so it is carried out.
        QVERIFY(f.app.exec(insert(QStringLiteral("TGT"), 2, QStringLiteral("1234;1") + megabyte)));
        // Sampled after the rows are written and before any cycle reads them.
        const qint64 before = residentBytes();
        for (int i = 0; i < 40 && f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=0") > 0; ++i)
            f.cycle();
        QCOMPARE(f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=0"), 0);
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer holds freed blocks back: resident memory tells nothing there
        // 16 << 20 binds before <, so growth must stay under 16 MiB while over 50 MiB of
        // attributes wait.
        QVERIFY2(residentBytes() - before < 16 << 20, qPrintable(QString::number(residentBytes() - before)));
#endif
        QCOMPARE(f.count("Terminal_Requests WHERE TrmReq_Requestreply=6"), int(types.size()) + 50);
        // The one well-formed request among them was carried out.
        QCOMPARE(f.count("Terminal_Requests WHERE TrmReq_Requestreply=1"), 1);
        int sent = 0;
        for (const QByteArray& frame : entry.layer().frames())
            sent += QList<int>{9, 6, 32}.contains(quint8(frame[0])) ? 1 : 0;
        // Only the relay request reached the logger, so the system alarm stays 0.
        QCOMPARE(sent, 1);
        QCOMPARE(entry.logger->systemAlarm(), quint8(0));
    }

    // At most two requests are sent to loggers per system step; unanswerable ones cost nothing.
    void budgetPerStep() {
        ScanFixture f;
        f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("A")), ScanFixture::Tcp);
        f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("B")), ScanFixture::Pty);
        f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("C")), ScanFixture::Tcp);
        f.addUnreachableSystem(QStringLiteral("OFF"));
        f.connect();
        for (const auto& [serial, attributes] : QList<std::pair<QString, QString>>{{"A", "1234;1"},
                                                                                   {"OFF", "1234;1"},
                                                                                   {"B", "1234;1"},
                                                                                   {"C", "1234;1"},
                                                                                   {"A", "1234;0"},
                                                                                   {"B", "1234;0"}})
            QVERIFY(f.app.exec(insert(serial, 2, attributes)));
        QList<int> completedAfterStep;
        // Counts completed rows each time a system finishes its step in the single cycle below.
        QObject::connect(&f.engine, &scan::ScanEngine::systemStepFinished, &f.engine, [&] {
            completedAfterStep.append(f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=1"));
        });
        f.cycle();
        // After the first step three rows are done: two sent requests and OFF's, answered 3
        // without using the budget. The next step adds two, the third adds the last, and the
        // fourth adds none.
        QCOMPARE(completedAfterStep, (QList<int>{3, 5, 6, 6}));
        QCOMPARE(
            f.value("SELECT TrmReq_Requestreply FROM Terminal_Requests WHERE TrmReq_SyI_Serialnumber='OFF'")
                .toInt(),
            3);
    }

    void pingsServedWhileConnected() {
        scan::ScanTimings timings;
        // A 30 ms interval lets three ping rows be served within QTRY_COMPARE's default wait.
        timings.pingMs = 30;
        ScanFixture f(timings);
        f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("A")), ScanFixture::Tcp);
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.app.exec(
                QStringLiteral("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)")));
        // The ping timer runs only while connected: off before connect, on after, off once
        // disconnected and a cycle has run.
        QVERIFY(!f.engine.pingTimer().isActive());
        f.connect();
        QVERIFY(f.engine.pingTimer().isActive());
        QTRY_COMPARE(f.count("Terminal_Ping_Requests WHERE TrmPingReq_Served=1"), 3);
        f.disconnect();
        f.cycle();
        QVERIFY(!f.engine.pingTimer().isActive());
    }

    // A terminal writes requests into the database file from another process while the server
    // scans: every request is answered and neither side ever finds the database locked.
    void terminalInAnotherProcess() {
        scan::ScanTimings timings;
        // Fast request polling and 200 ms cycles keep the server reading and writing the database
        // throughout the terminal's run.
        timings.requestPollMs = 20;
        timings.cycleSpacingMs = 200;
        ScanFixture f(timings);
        f.addLogger(sim::LoggerSetup::TwentySensor(QStringLiteral("A")), ScanFixture::Tcp);
        f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("B")), ScanFixture::Pty);
        f.connect();
        // .timeout is the sqlite3 shell's busy timeout in milliseconds, so the terminal waits up
        // to 5 s on a lock instead of failing.
        QString script = QStringLiteral(".timeout 5000\n");
        for (int i = 0; i < 40; ++i) {
            // Forty type 1 requests alternating between B and A, each followed by a read, so the
            // terminal writes and reads while the scan does.
            script += insert(i % 2 ? QStringLiteral("A") : QStringLiteral("B"), 1,
                             QStringLiteral("1234;%1").arg(i % 10)) +
                      QStringLiteral(
                          ";\nSELECT count(*) FROM Terminal_Requests WHERE TrmReq_Requestcompleted=1;\n");
        }
        QProcess terminal;
        terminal.start(QStringLiteral("sqlite3"), {f.app.path(QStringLiteral("db.db"))});
        QVERIFY(terminal.waitForStarted());
        terminal.write(script.toUtf8());
        // Closing stdin ends the script, letting sqlite3 exit.
        terminal.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(terminal.state() == QProcess::NotRunning, 60000);
        QCOMPARE(terminal.exitCode(), 0);
        // An empty stderr means sqlite3 reported no error, a locked database included.
        QCOMPARE(terminal.readAllStandardError(), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(
            f.count("Terminal_Requests WHERE TrmReq_Requestcompleted=1 AND TrmReq_Requestreply=1"), 40,
            60000);
        // The server's status label must show no error message, which begins with Σφάλμα.
        QVERIFY(!f.window.statusLabel()->text().startsWith(QStringLiteral("Σφάλμα")));
    }
};

QTEST_MAIN(TestTerminalRequests)
#include "test_terminal_requests.moc"
