// valcorin-loggersim: stand-in loggers for commissioning, training, demonstrations and tests.
#include "sim/logger/Logger.h"
#include "sim/program/Control.h"
#include "sim/program/LoggerHost.h"
#include "sim/program/RegistrySql.h"
#include "sim/program/Scenario.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a Unix socket pair, -1 until socketpair succeeds: the signal handler writes to [0]
// and the notifier in the event loop watches [1], so a signal only wakes the loop and the quitting
// happens outside the handler.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte, since write is among the few calls allowed inside a signal
// handler; its result is ignored because the handler has no way to report a failure.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Shown by --help, and also when neither a scenario nor --tcp nor --pty is given, because main
// then calls showHelp(2).
const char* const Description = R"(Runs stand-in loggers that answer the server's requests like real ones.

Without a scenario file one twenty-sensor logger (VALCORIN-1F) runs, with a backlog of a few memory
pages, on a TCP port of 127.0.0.1 (--tcp 127.0.0.1:PORT, as if behind a device server) or on a
pseudo-terminal (--pty). For each logger, once it listens, a line is printed:
  LOGGER serial=<serial number> model=<model> tcp=127.0.0.1:<port>
  LOGGER serial=<serial number> model=<model> pty=<device path> com=<n>
(put COMn=<device path> into [Ports] of the server's settings), then the line READY.

A scenario file (JSON) describes several loggers:
  { "speedup": 60, "baud": 115200, "rttMs": 20,
    "loggers": [
      { "serial": "VC1F-00101", "model": "VALCORIN-1F", "tcp": 40001, "backlogPages": 6,
        "systemNumber": 1, "securityCode": "1234", "systemName": "ΑΠΟΘΗΚΗ",
        "clock": "2024-03-30T12:00:00",
        "sensors": [ { "number": 3, "active": false },
                     { "number": 1, "name": "ΨΥΓΕΙΟ 1", "rate": 5, "max": 8, "min": 0, "level": 4.5 } ],
        "faults": { "programmingWaits": 2, "clockInvalid": true } },
      { "serial": "VC2-00007", "model": "VALCORIN-2", "pty": true, "com": 3 } ] }
Further logger keys: entryCode, voltageNames, softwareVersion, hardwareVersion, powerMode,
outageDelay, firstPageSerial. Sensor keys: type, maxUsed, minUsed, alarmOnOpen, alarmOnClosed,
delay. Fault keys: reportedSerial, keypadBusySeconds, memoryBlocked, systemFaults [bits 0..8],
sensorFaults [1..20], settingsReadErrorPage (16: every page), failStore, acknowledgement ("~" or
"@"), slotHoldMinutes, corruptReads [{channel, ring, half, block, times}], ringAdvanceChannel,
lateReplies [{command, ms, times (-1: always)}].

With --baud (or "baud") every answer takes the time a serial line of that speed takes to carry the
request and the answer (ten bits a byte); --rtt (or "rttMs") adds a device server's round trip.

The loggers' clocks run at the speed-up factor (simulated seconds per real second; 0 stops them).
While the loggers run, commands are read from standard input, one a line, each answered with one
line on standard output:
  level SERIAL SENSOR VALUE   the sensor's reading stays at VALUE from now on   -> OK
  state SERIAL                -> STATE serial=… alarm=<0..9> relayB=<0|1> sensorAlarms=<n,n,…>
and ERROR with a reason for anything else.

SIGINT or SIGTERM ends the program.)";

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the parser processes the arguments and before any
    // notifier or host is created, since they rely on its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("valcorin-loggersim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VALCORIN_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    parser.addVersionOption(); // "valcorin-loggersim 1.0.0", the version of every program
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Runs the loggers of a scenario file."),
                                            QStringLiteral("file"));
    const QCommandLineOption tcpOption(
        QStringLiteral("tcp"),
        QStringLiteral("The default logger listens on 127.0.0.1:PORT (0: any free port)."),
        QStringLiteral("127.0.0.1:PORT"));
    const QCommandLineOption ptyOption(QStringLiteral("pty"),
                                       QStringLiteral("The default logger is on a pseudo-terminal."));
    const QCommandLineOption comOption(
        QStringLiteral("com"),
        QStringLiteral("COM number of the pseudo-terminal in the registry rows (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption backlogOption(
        QStringLiteral("backlog"),
        QStringLiteral("Memory pages per sensor preloaded (default 3; more than 204 wraps the rings)."),
        QStringLiteral("pages"), QStringLiteral("3"));
    const QCommandLineOption speedupOption(
        QStringLiteral("speedup"), QStringLiteral("Clock speed-up factor (default 1, or the scenario's)."),
        QStringLiteral("factor"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("Serial number of the default logger."),
                                          QStringLiteral("text"), QStringLiteral("VC1F-00001"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("Model of the default logger (VALCORIN-1… twenty sensors, others eight)."),
        QStringLiteral("text"), QStringLiteral("VALCORIN-1F"));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"),
        QStringLiteral("Answers take the time of a serial line at this speed (bits per second)."),
        QStringLiteral("bps"));
    const QCommandLineOption rttOption(QStringLiteral("rtt"),
                                       QStringLiteral("A device server's round trip added to every answer."),
                                       QStringLiteral("ms"));
    const QCommandLineOption sqlOption(
        QStringLiteral("registry-sql"),
        QStringLiteral("Prints the INSERT statements that register the loggers in the server's database."));
    parser.addOptions({scenarioOption, tcpOption, ptyOption, comOption, backlogOption, speedupOption,
                       serialOption, modelOption, baudOption, rttOption, sqlOption});
    // Handles --help and --version itself and exits the process on them or on an unknown option,
    // so the code below only sees valid option names.
    parser.process(app);

    sim::Scenario scenario;
    QString error;
    // A scenario file takes precedence: when --scenario is given, --tcp, --pty, --serial, --model,
    // --com and --backlog are ignored, but --speedup, --baud and --rtt below still override the
    // file's values.
    if (parser.isSet(scenarioOption)) {
        QFile file(parser.value(scenarioOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << file.fileName() << Qt::endl;
            // Exit code 2 marks a usage or input error, as opposed to 1 for a failure while
            // starting.
            return 2;
        }
        std::optional<sim::Scenario> parsed = sim::ParseScenario(file.readAll(), &error);
        if (!parsed) {
            err << file.fileName() << ": " << error << Qt::endl;
            return 2;
        }
        scenario = *parsed;
    } else if (parser.isSet(tcpOption) || parser.isSet(ptyOption)) {
        sim::ScenarioLogger l;
        const QString model = parser.value(modelOption);
        const QString serial = parser.value(serialOption);
        // Picks the sensor set from the model text: "VALCORIN-1F" contains "VALCORIN-1" and gets
        // twenty sensors, any model without that text gets eight.
        l.setup = model.contains(QLatin1String("VALCORIN-1")) ? sim::LoggerSetup::TwentySensor(serial, model)
                                                              : sim::LoggerSetup::EightSensor(serial, model);
        // toInt yields 0 for text that is not a number, so a mistyped --backlog silently preloads
        // no pages.
        l.backlogPages = parser.value(backlogOption).toInt();
        if (parser.isSet(ptyOption)) {
            l.transport = sim::ScenarioLogger::Pty;
            l.comNumber = parser.value(comOption).toInt();
        } else {
            const QString address = parser.value(tcpOption);
            const QString host =
                address.contains(QLatin1Char(':')) ? address.section(QLatin1Char(':'), 0, 0) : QString();
            bool ok = false;
            const int port = address.section(QLatin1Char(':'), -1).toInt(&ok);
            if (!ok || port < 0 || port > 65535 || (!host.isEmpty() && host != QLatin1String("127.0.0.1"))) {
                err << "--tcp wants 127.0.0.1:PORT" << Qt::endl;
                return 2;
            }
            l.tcpPort = quint16(port);
        }
        scenario.loggers.append(l);
    } else {
        // Exits with code 2 after printing the help, so control never reaches the code below
        // without at least one logger.
        parser.showHelp(2);
    }
    // Applied after either branch, so a command-line value replaces the scenario's; an unset
    // option keeps the scenario's value or the struct default.
    if (parser.isSet(speedupOption))
        scenario.speedup = parser.value(speedupOption).toDouble();
    if (parser.isSet(baudOption))
        scenario.baud = parser.value(baudOption).toInt();
    if (parser.isSet(rttOption))
        scenario.rttMs = parser.value(rttOption).toInt();

    // Set up before the loggers start, so a SIGINT or SIGTERM during start-up is already routed to
    // the event loop and ends the program through app.exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        err << "socketpair failed" << Qt::endl;
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    // The byte written by the handler is never read back; the first activation quits the loop,
    // which is all that is needed.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR
    // in the rest of the program.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::vector<std::unique_ptr<sim::LoggerHost>> hosts;
    // Starts the loggers in scenario order; the first one that fails ends the program with code 1,
    // and the hosts already started are destroyed with the vector.
    for (const sim::ScenarioLogger& spec : scenario.loggers) {
        auto host = std::make_unique<sim::LoggerHost>(spec, scenario);
        if (!host->start(&error)) {
            err << error << Qt::endl;
            return 1;
        }
        // Printed only after start succeeded, so whoever reads this line can connect to the port
        // or open the device right away.
        out << host->listeningLine() << Qt::endl;
        hosts.push_back(std::move(host));
    }
    // Printed after every logger's line, because the statements need each host's port data, and
    // before READY so a reader can collect everything up to that word.
    if (parser.isSet(sqlOption))
        for (const auto& host : hosts)
            for (const QString& statement :
                 sim::RegistryInserts(host->logger(), host->commport(), host->aux1()))
                out << statement << Qt::endl;
    out << "READY" << Qt::endl;

    // Commands on standard input find their logger by serial number through this lookup; with
    // duplicate serial numbers the first host wins, and an unknown serial number gives null.
    const sim::ControlInput control(STDIN_FILENO, [&hosts](const QString& serial) -> sim::Logger* {
        for (const auto& host : hosts)
            if (host->logger().serialNumber() == serial)
                return &host->logger();
        return nullptr;
    });

    const int code = app.exec();
    // Destroys the hosts explicitly before the control input and the other locals go away, while
    // the application object still exists.
    hosts.clear();
    return code;
}
