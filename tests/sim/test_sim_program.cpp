// valcorin-loggersim as a program: scenarios, the lines it prints, the registry rows it offers for
// the server's database, and its end on a signal.
#include "SimTestSupport.h"

#include "codec/Commands.h"
#include "codec/ValueDecoders.h"
#include "devlink/DeviceLink.h"
#include "devlink/LinkFixture.h"
#include "sim/program/Scenario.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace simtest;

namespace {

// Every Run and each option check below starts this built binary, whose path the test environment
// resolves.
QString program() {
    return testenv::binaryPath(QStringLiteral("sim/program/valcorin-loggersim"));
}

// Starts the program and reads its output up to the line READY.
struct Run {
    QProcess process;
    // The standard-output lines that start read, split at newlines with empty ones dropped.
    // withPrefix filters only these, so the INSERT and LOGGER lines the tests need must come
    // before READY.
    QStringList lines;

    // Output is gathered across polls because one read can end in the middle of a line. ready
    // alone is not enough: the predicate also turns true when the process stops, so the READY line
    // itself is checked after the split.
    bool start(const QStringList& arguments) {
        process.start(program(), arguments);
        if (!process.waitForStarted())
            return false;
        QByteArray out;
        const bool ready = waitFor(
            [&] {
                out += process.readAllStandardOutput();
                return out.contains("READY\n") || process.state() == QProcess::NotRunning;
            },
            10000);
        lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return ready && lines.contains(QStringLiteral("READY"));
    }
    QStringList withPrefix(const QString& prefix) const {
        return lines.filter(QRegularExpression(QLatin1Char('^') + prefix));
    }
    // Ends the program with a signal; true when it exits by itself with code 0.
    // Sends one command line on the program's standard input and waits for its one-line answer.
    QString command(const QString& line) {
        // Only the first complete line after the write is taken, and a line that trims to empty
        // keeps the loop waiting. An empty result means no answer came within 5 s or the program
        // stopped.
        process.write((line + QLatin1Char('\n')).toUtf8());
        QString answer;
        waitFor(
            [&] {
                // The 50 ms bound keeps each predicate call short, so the state check below runs
                // often.
                if (!process.canReadLine())
                    process.waitForReadyRead(50);
                if (process.canReadLine())
                    answer = QString::fromUtf8(process.readLine()).trimmed();
                return !answer.isEmpty() || process.state() == QProcess::NotRunning;
            },
            5000);
        return answer;
    }
    // A program that dies of an unhandled signal ends with QProcess::CrashExit, so true means the
    // program handled the signal and exited normally.
    bool stop(int signal) {
        ::kill(pid_t(process.processId()), signal);
        return waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

} // namespace

class TestSimProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a scenario text that ParseScenario must reject with a word its error must
    // contain. The empty complaint for malformed JSON only asks for some error, since every string
    // contains an empty one.
    void badScenarios_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("not JSON") << QByteArray("{ loggers: ") << QString();
        QTest::newRow("no loggers") << QByteArray(R"({"speedup": 2})") << QStringLiteral("no loggers");
        QTest::newRow("unknown key") << QByteArray(R"({"loggers": [{"seriall": "X"}]})")
                                     << QStringLiteral("seriall");
        QTest::newRow("sensor 9 of eight")
            << QByteArray(R"({"loggers": [{"model": "VALCORIN-2", "sensors": [{"number": 9}]}]})")
            << QStringLiteral("number");
        QTest::newRow("analog type on a digital input")
            << QByteArray(R"({"loggers": [{"sensors": [{"number": 1, "type": 5}]}]})")
            << QStringLiteral("type 5");
        QTest::newRow("COM 17") << QByteArray(R"({"loggers": [{"pty": true, "com": 17}]})")
                                << QStringLiteral("com");
        QTest::newRow("serial twice")
            << QByteArray(R"({"loggers": [{"serial": "A"}, {"serial": "A"}]})") << QStringLiteral("twice");
        QTest::newRow("bad clock") << QByteArray(R"({"loggers": [{"clock": "yesterday"}]})")
                                   << QStringLiteral("clock");
    }
    void badScenarios() {
        QFETCH(QByteArray, json);
        QFETCH(QString, complaint);
        QString error;
        QVERIFY(!sim::ParseScenario(json, &error));
        // This is what really tests the "not JSON" row, for which the contains check below always
        // passes.
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(complaint), qPrintable(error));
    }

    void demoScenario() {
        QFile file(testenv::sourcePath(QStringLiteral("sim/scenarios/demo.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const std::optional<sim::Scenario> scenario = sim::ParseScenario(file.readAll(), &error);
        QVERIFY2(scenario, qPrintable(error));
        // The demo must cover both layouts (any model whose layout is not TwentySensor counts as
        // eight-sensor), both transports, and at least one logger with five or more backlog pages.
        bool twenty = false, eight = false, tcp = false, pty = false, backlog = false;
        for (const sim::ScenarioLogger& l : scenario->loggers) {
            const bool isTwenty = registry::LayoutOfModel(l.setup.model) == registry::Layout::TwentySensor;
            twenty |= isTwenty;
            eight |= !isTwenty;
            tcp |= l.transport == sim::ScenarioLogger::Tcp;
            pty |= l.transport == sim::ScenarioLogger::Pty;
            backlog |= l.backlogPages >= 5;
        }
        QVERIFY(twenty && eight && tcp && pty && backlog);
        QVERIFY(!scenario->loggers[1].setup.sensors[8].active);
    }

    void runsAScenarioAndRegistersItsLoggers() {
        QTemporaryDir dir;
        const QString scenario = dir.filePath(QStringLiteral("s.json"));
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // NET-1 goes over TCP with a 40 ms round trip and a late-reply fault on command 21. SER-2
        // is on a pseudo-terminal announced as COM 4 with power mode 0. The system name has Greek
        // letters and apostrophes, which the printed SQL must quote.
        file.write(R"({"speedup": 0, "rttMs": 40, "loggers": [
            {"serial": "NET-1", "model": "VALCORIN-1G", "backlogPages": 2, "systemName": "ΨΥΓΕΙΟ 'Α'",
             "faults": {"lateReplies": [{"command": 21, "ms": 2000, "times": -1}]}},
            {"serial": "SER-2", "model": "VALCORIN-2", "pty": true, "com": 4, "powerMode": 0}]})");
        file.close();
        Run run;
        // --registry-sql makes the program print the INSERT statements that are run against the
        // database further down.
        QVERIFY(run.start({QStringLiteral("--scenario"), scenario, QStringLiteral("--registry-sql")}));
        const QStringList loggers = run.withPrefix(QStringLiteral("LOGGER "));
        QCOMPARE(loggers.size(), 2);
        // The program picks the TCP port itself, so the test captures it. The LOGGER lines are
        // expected in scenario order.
        const QRegularExpressionMatch net =
            QRegularExpression(
                QStringLiteral("^LOGGER serial=NET-1 model=VALCORIN-1G tcp=127\\.0\\.0\\.1:(\\d+)$"))
                .match(loggers[0]);
        QVERIFY2(net.hasMatch(), qPrintable(loggers[0]));
        const QRegularExpressionMatch ser =
            QRegularExpression(QStringLiteral("^LOGGER serial=SER-2 model=VALCORIN-2 pty=(\\S+) com=4$"))
                .match(loggers[1]);
        QVERIFY2(ser.hasMatch(), qPrintable(loggers[1]));
        // The printed pty path must exist, since the link opens it as COM 4.
        QVERIFY(QFile::exists(ser.captured(1)));

        // The logger answers at the printed port.
        devlink::DeviceLink link([&](int) { return ser.captured(1); }, shrunkTimings());
        QCOMPARE(link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), net.captured(1).toInt(), 15), 7);
        QByteArray request = frame(7);
        QByteArray response(devlink::ResponseBufferSize, '\0');
        QElapsedTimer roundTrip;
        roundTrip.start();
        // frame(7) is answered with the logger's serial number as a C string at offset 16 of the
        // response.
        QCOMPARE(link.LoggerTransaction(request, response, 1, devlink::BlockMode, 0, 0), devlink::Success);
        QVERIFY(roundTrip.elapsed() >= 40); // the device server's round trip
        QCOMPARE(devlink::ReadCString(response, 16), QStringLiteral("NET-1"));
        QByteArray status = frame(21);
        // Command 21 is the one the scenario answers 2000 ms late, and with the shrunk timings the
        // test expects NoAnswer.
        QCOMPARE(link.LoggerTransaction(status, response, 1, devlink::BlockMode, 0, 0), devlink::NoAnswer);
        QVERIFY(link.OpenSerialChannel(0, 4, 115200));
        QCOMPARE(link.LoggerTransaction(request, response, 1, devlink::BlockMode, 1, 0), devlink::Success);
        QCOMPARE(devlink::ReadCString(response, 16), QStringLiteral("SER-2"));

        // The registry statements fill the server's tables.
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QString error;
        // The tables exist before any INSERT runs, so a statement that names an unknown table or
        // column fails the test.
        QVERIFY2(testenv::createSqliteDatabase(path, &error), qPrintable(error));
        {
            // A named connection leaves the default one alone. The inner block ends db's life
            // before removeDatabase, because Qt warns when a connection is removed while a
            // QSqlDatabase still refers to it.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("registry"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            // Each printed INSERT line is run as it stands, and a failing statement is shown in
            // the failure message.
            for (const QString& statement : run.withPrefix(QStringLiteral("INSERT INTO "))) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(statement), qPrintable(statement));
            }
            QSqlQuery q(db);
            // There is no ORDER BY: the rows are expected in insertion order, NET-1 first.
            QVERIFY(q.exec(
                QStringLiteral("SELECT SyI_Serialnumber, SyI_Commport, SyI_Aux1, SyI_Used, SyI_Online, "
                               "SyI_Systemname, SyI_EventsTable_Lastpagesn FROM Systems_Info")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("NET-1"));
            // For the TCP logger Commport is 0 and Aux1 holds "host:port-115200" with the captured
            // port.
            QCOMPARE(q.value(1).toInt(), 0);
            QCOMPARE(q.value(2).toString(), QStringLiteral("127.0.0.1:%1-115200").arg(net.captured(1)));
            QCOMPARE(q.value(3).toInt(), 1);
            QCOMPARE(q.value(4).toInt(), 0);
            QCOMPARE(q.value(5).toString(), QStringLiteral("ΨΥΓΕΙΟ 'Α'"));
            QCOMPARE(q.value(6).toInt(), 0);
            QVERIFY(q.next());
            // SER-2 keeps its COM number in Commport, and Aux1 holds only "4-115200".
            QCOMPARE(q.value(1).toInt(), 1);
            QCOMPARE(q.value(2).toString(), QStringLiteral("4-115200"));
            QVERIFY(q.exec(
                QStringLiteral("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_SyI_Serialnumber='SER-2'")));
            QVERIFY(q.next());
            // A VALCORIN-2 registers eight sensor rows even though the scenario lists no sensors
            // for it.
            QCOMPARE(q.value(0).toInt(), 8);
            // The scenario gives NET-1 no sensors, so the type, name and limits of sensor 12 come
            // from the program itself for a VALCORIN-1G.
            QVERIFY(q.exec(QStringLiteral(
                "SELECT SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimitused "
                "FROM Sensors_Info WHERE SeI_SyI_Serialnumber='NET-1' AND SeI_Sensornumber=12")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1); // %RH
            QCOMPARE(q.value(1).toString(), QStringLiteral("ΑΙΘΟΥΣΑ"));
            QCOMPARE(q.value(2).toDouble(), 66.0);
            QCOMPARE(q.value(3).toInt(), 1);
            QVERIFY(q.exec(
                QStringLiteral("SELECT PmI_Powernumber, PmI_Used, PmI_Powername FROM Powermonitoring_Info "
                               "WHERE PmI_SyI_Serialnumber='SER-2'")));
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toInt(), 1); // the supply is always monitored
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toInt(), 0); // power mode 0
            QCOMPARE(q.value(2).toString(), QStringLiteral("ΚΤΗΡΙΟ"));
            QVERIFY(!q.next());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("registry"));
        link.CloseSerialChannel(0);
        link.DisconnectDeviceServer(0);
        QVERIFY(run.stop(SIGTERM));
    }

    // A running logger is steered from the standard input: a reading held at a value shows in the
    // live status a server reads, and what a terminal's request changed is reported back.
    void controlledWhileRunning() {
        Run run;
        // Without a scenario the options define a single logger. Port 0 lets the system pick a
        // free port, which the LOGGER line reports.
        QVERIFY(run.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial"),
                           QStringLiteral("CTL-1"), QStringLiteral("--speedup"), QStringLiteral("0")}));
        const QRegularExpressionMatch net = QRegularExpression(QStringLiteral("tcp=127\\.0\\.0\\.1:(\\d+)"))
                                                .match(run.withPrefix(QStringLiteral("LOGGER ")).value(0));
        QVERIFY(net.hasMatch());
        // This link never opens a serial channel, so its COM lookup returns an empty path.
        devlink::DeviceLink link([](int) { return QString(); }, shrunkTimings());
        QCOMPARE(link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), net.captured(1).toInt(), 15), 7);
        QByteArray response(devlink::ResponseBufferSize, '\0');
        // Reads the live status and decodes the sensor's value from 3-byte slots starting at
        // offset 0: sensor 2 is at offset 3 and sensor 20 at offset 57. A failed transaction gives
        // nullopt.
        auto reading = [&](int sensor) -> std::optional<float> {
            QByteArray status = frame(devlink::command::ReadStatus);
            if (link.LoggerTransaction(status, response, 1, devlink::BlockMode, 0, 0) != devlink::Success)
                return std::nullopt;
            return devlink::ReadTenths(response, 3 * (sensor - 1));
        };

        // Each command line gets exactly one answer line. Sensors 20 and 2 are accepted while 0
        // and 21 are refused, a value must be a number, an unknown logger is named in the error,
        // and any other verb, or state without a serial, gets the usage line.
        for (const auto& [line, answer] : QList<std::pair<const char*, const char*>>{
                 {"level CTL-1 2 37.5", "OK"},
                 {"level CTL-1 20 -4", "OK"},
                 {"level CTL-1 21 1", "ERROR no sensor 21"},
                 {"level CTL-1 0 1", "ERROR no sensor 0"},
                 {"level CTL-1 2 warm", "ERROR not a number: warm"},
                 {"level XX-9 2 1", "ERROR no logger XX-9"},
                 {"jump CTL-1", "ERROR usage: level SERIAL SENSOR VALUE | state SERIAL"},
                 {"state", "ERROR usage: level SERIAL SENSOR VALUE | state SERIAL"}})
            QCOMPARE(run.command(QLatin1String(line)), QLatin1String(answer));
        // The held values show up unchanged in the status the server reads.
        QCOMPARE(reading(2), std::optional<float>(37.5f));
        QCOMPARE(reading(20), std::optional<float>(-4.0f));

        // What the terminals' requests change is what the state line tells (sensors may be in
        // alarm from the backlog already: the request switches on one that is not).
        const QString before = run.command(QStringLiteral("state CTL-1"));
        // Before any request the line shows alarm 0 and relayB 0, then sensorAlarms as a
        // comma-separated list of sensor numbers, which may be empty.
        QVERIFY2(before.startsWith(QLatin1String("STATE serial=CTL-1 alarm=0 relayB=0 sensorAlarms=")),
                 qPrintable(before));
        QList<int> alarms;
        // section(-1) keeps the text after the last '='. For example, "sensorAlarms=3,5" gives [3,
        // 5], and an empty list gives none.
        for (const QString& n :
             before.section(QLatin1Char('='), -1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            alarms << n.toInt();
        // Picks the lowest sensor number not already in alarm, so the request visibly adds one:
        // with [1, 2] it picks 3. The list is then sorted to match the ascending order of the
        // state line.
        int sensor = 1;
        while (alarms.contains(sensor))
            ++sensor;
        alarms << sensor;
        std::sort(alarms.begin(), alarms.end());
        // Each request carries code "1234" and then two bytes: 7 for the system alarm, 255 for
        // relay B, and the zero-based sensor index with 1 for the sensor alarm. Each must be
        // answered with 0xFF in the first byte.
        for (const auto& [command, parameter, extra] :
             QList<std::tuple<quint8, char, char>>{{devlink::command::SetSystemAlarm, 7, 0},
                                                   {devlink::command::SwitchRelayB, char(255), 0},
                                                   {devlink::command::SetSensorAlarm, char(sensor - 1), 1}}) {
            QByteArray request = frame(
                command, withCode(QStringLiteral("1234"), QByteArray(1, parameter) + QByteArray(1, extra)));
            QCOMPARE(link.LoggerTransaction(request, response, 12, devlink::BlockMode, 0, 0),
                     devlink::Success);
            QCOMPARE(quint8(response[0]), quint8(0xFF));
        }
        QStringList expected;
        for (const int n : alarms)
            expected << QString::number(n);
        // The whole state line is compared: alarm 7, relayB 1, and the earlier alarms plus the
        // chosen sensor.
        QCOMPARE(run.command(QStringLiteral("state CTL-1")),
                 QStringLiteral("STATE serial=CTL-1 alarm=7 relayB=1 sensorAlarms=") +
                     expected.join(QLatin1Char(',')));
        link.DisconnectDeviceServer(0);

        // The end of the input (a program started in the background reads /dev/null) ends only the
        // commands: the loggers go on until the signal.
        run.process.closeWriteChannel();
        // Connecting again shows the logger still serves after standard input closed, and the held
        // level 37.5 is still there.
        QCOMPARE(link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), net.captured(1).toInt(), 15), 7);
        QCOMPARE(reading(2), std::optional<float>(37.5f));
        link.DisconnectDeviceServer(0);
        QVERIFY(run.stop(SIGTERM));
    }

    // The logger is built only from the options, with the given model.
    void defaultLoggerFromOptions() {
        Run run;
        QVERIFY(
            run.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial"),
                       QStringLiteral("OPT-9"), QStringLiteral("--model"), QStringLiteral("VALCORIN-2")}));
        QCOMPARE(run.withPrefix(QStringLiteral("LOGGER serial=OPT-9 model=VALCORIN-2 tcp=127.0.0.1:")).size(),
                 1);
        // Without --registry-sql no INSERT lines are printed.
        QVERIFY(run.withPrefix(QStringLiteral("INSERT")).isEmpty());
        // SIGINT must end the program with code 0, just as SIGTERM does.
        QVERIFY(run.stop(SIGINT));

        QProcess bad;
        bad.start(program(), {QStringLiteral("--tcp"), QStringLiteral("10.0.0.1:4001")});
        QVERIFY(bad.waitForFinished());
        QCOMPARE(bad.exitCode(), 2);
        QProcess help;
        help.start(program(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished());
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // The help text must name each of these options.
        for (const char* option :
             {"--scenario", "--tcp", "--pty", "--backlog", "--speedup", "--registry-sql"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
    }
};

QTEST_GUILESS_MAIN(TestSimProgram)
#include "test_sim_program.moc"
