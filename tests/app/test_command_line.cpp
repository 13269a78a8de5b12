// The command line: its arguments, and the server program run with them as a real process against
// stand-in loggers on a TCP listener and a pseudo-terminal, without a terminal of its own; what it
// records in the audit trail, and the trail's own commands.
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/cli/CommandLine.h"
#include "app/server/GeneralSettings.h"
#include "app/server/SettingsStore.h"
#include "audit/AuditTrail.h"
#include "codec/ValueDecoders.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "editor/SettingsEncoding.h"
#include "sim/logger/Logger.h"
#include "sim/program/RegistrySql.h"
#include "support/ServerInstall.h"
#include "support/TestEnv.h"
#include "support/TransportFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Command = app::CommandLine::Command;

// Registering these types with the meta-type system lets QTest::addColumn and QFETCH carry them as
// data columns; without it those calls would not compile for Command, the two optionals and
// transport::Kind.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(transport::Kind)

namespace {

// Format of the line printed on a successful registration, with %1 the model and %2 the serial
// number; registerAndList checks that the output ends with it, newline included.
const QString Added = QStringLiteral("VALCORIN Server [Πληροφορία] Το σύστημα τύπου %1 με serial number %2 "
                                     "προστέθηκε στη λίστα των διαθέσιμων συστημάτων !\n");

// The user the tests run as, whom the trail names.
QString osUser() {
    // Looks up the effective user ID, the account the child processes inherit; an empty string
    // when the password database has no entry for it.
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// An entry of the audit trail as a test reads it.
struct Recorded {
    // These fields come, in this order, from the AT_Action, AT_Program, AT_Person, AT_Serial and
    // AT_Details columns read in trail().
    QString action;
    QString program;
    QString person;
    QString serial;
    // Parsed from the AT_Details text; text that is not a JSON object gives an empty object, so
    // comparisons against it fail rather than throw.
    QJsonObject details;
};

// A stand-in logger and its way in.
struct StandIn {
    // The logger is built first and the endpoint is then opened on it. This relies on the member
    // order below: logger is declared before peer, so it is already constructed when
    // transport::Open receives it.
    StandIn(const sim::LoggerSetup& setup, transport::Kind kind)
        : logger(setup, QDateTime::currentDateTime())
        , peer(transport::Open(kind, logger)) {}
    // Kept in this process, so tests can read its settings image and upload count after the server
    // program has talked to it.
    sim::Logger logger;
    // Null when the transport could not be opened; every test checks peer before it uses it.
    std::unique_ptr<transport::Endpoint> peer;
};

} // namespace

// Each test function gets its own installation folder inside dir_, which is removed with the
// fixture, so runs never share a database.
class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Owns the settings file, database and runtime folder of the current row; prepare() replaces
    // it for each test and each data row.
    ServerInstall install_;
    // Overwritten by every run() and by the station helper in postgresAsTheReadmeWritesIt, so a
    // check must read it before the next run.
    QString output_;

    // Runs the server program with the arguments to its end, the stand-in loggers answering
    // meanwhile; its exit code (-1 when it did not end), its output in output_.
    int run(const QStringList& arguments, qint64 addressSpace = 0, bool headless = false) {
        // Declared in this scope, so a program still running after the timeout is killed when the
        // QProcess is destroyed on return.
        QProcess process;
        // Headless runs build the environment by hand and start the program directly. The other
        // runs go through install_.start, which sets up the environment itself.
        if (headless) {
            // No display and no platform named: as at a site without a desktop.
            install_.prepareEnvironment(process);
            // Copies the environment prepareEnvironment set, so the display variables can be taken
            // out of it.
            QProcessEnvironment env = process.processEnvironment();
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QLatin1String(name));
            process.setProcessEnvironment(env);
        }
        // A bound on the program's memory: past it, an allocation fails and the program dies.
        if (addressSpace > 0)
            process.setChildProcessModifier([addressSpace] {
                // Soft and hard limits are equal, so the child cannot raise its own limit. The
                // lambda runs in the child after fork and before exec, so the test process keeps
                // no such limit.
                const rlimit limit{rlim_t(addressSpace), rlim_t(addressSpace)};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        // Standard error is merged into standard output, so output_ holds both streams in the
        // order they were written, which is how warnings and errors are checked together.
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (headless)
            process.start(ServerInstall::program(), arguments);
        else
            install_.start(process, arguments);
        // The closed standard input gives end of file to any prompt. That is why a question
        // without --yes or --no is answered as cancelled or No in these tests.
        process.closeWriteChannel(); // no terminal, no typed answers
        // The loggers answer from this event loop: it runs until the program ends, without pauses.
        QEventLoop loop;
        // Stopping on finished ends the loop as soon as the program exits. The single-shot timer
        // below caps the wait at 60 s; when it fires, the process is still running and run returns
        // -1.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // The timer is parented to the loop, so it is discarded with the loop when run returns,
        // even if it has not fired.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // If the program failed to start it is already NotRunning and no finished signal would
        // come, so the loop is skipped instead of waiting out the full 60 s.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        // Sampled after the loop: true when the process ended, false when the timer fired first.
        const bool ended = process.state() == QProcess::NotRunning;
        // Everything is read at the end, since nothing reads the channel while the loop runs.
        output_ = QString::fromUtf8(process.readAll());
        // A crash, for example an abort after an allocation fails under the RLIMIT_AS bound, gives
        // CrashExit and therefore -1, not the program's own exit code. Tests compare against -1
        // implicitly by expecting a specific code.
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // A fresh installation for the test function and its row: settings, database, runtime folder.
    // (A row's database file in the folder of the row before would meet that one's write-ahead log.)
    bool prepare() {
        // The data tag is empty for functions without _data rows; the folder is then named by the
        // function alone.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // For example, a row "eight sensors, serial" of settingsFile gets the folder
        // "settingsFile-eight sensors, serial", so no two rows reuse a database file or its log.
        return install_.prepare(dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                              (tag.isEmpty() ? QString() : u'-' + tag)));
    }
    // The argument is appended as raw SQL, so callers can pass a WHERE clause. For example,
    // count("Systems_Info WHERE SyI_Used=1") counts only used systems.
    int count(const QString& what) const {
        return install_.scalar(QStringLiteral("SELECT count(*) FROM ") + what);
    }
    // The audit trail of the installation's SQLite database, in order.
    QList<Recorded> trail() const {
        // Empty when the query fails, as when Audit_Trail does not exist, so a missing table reads
        // as an empty trail.
        QList<Recorded> entries;
        // Reads through the probe connection of the installation, not through the program under
        // test.
        QSqlQuery q(install_.probe());
        if (q.exec(QStringLiteral("SELECT AT_Action, AT_Program, AT_Person, AT_Serial, AT_Details FROM "
                                  "Audit_Trail ORDER BY AT_Seq")))
            while (q.next())
                entries.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(),
                                QJsonDocument::fromJson(q.value(4).toByteArray()).object()});
        // Ordered by AT_Seq, so the list order is the order of appending.
        return entries;
    }
    // Only the action names in trail order, which tests compare with a whole expected sequence.
    QStringList actions() const {
        QStringList list;
        for (const Recorded& e : trail())
            list << e.action;
        return list;
    }
    // Keeps trail order, so recorded(Register)[0] is the earliest registration.
    QList<Recorded> recorded(const QString& action) const {
        QList<Recorded> list;
        for (const Recorded& e : trail())
            if (e.action == action)
                list << e;
        return list;
    }
    // A fresh installation on a database of the kind ("sqlite", "postgresql"); false when it cannot
    // be made.
    bool prepareOn(const QString& kind) {
        // Static, so it counts across every call in the process. Each PostgreSQL row gets its own
        // database: the first is named vc_cli_audit_1, the next vc_cli_audit_2, and so on.
        static int databases = 0;
        // The SQLite installation is always made first; for PostgreSQL the settings are then
        // repointed at the new database.
        if (!prepare())
            return false;
        if (kind == QLatin1String("sqlite"))
            return true;
        // Without a server this returns false, so a PostgreSQL row that databaseKinds added only
        // because a server is required fails its QVERIFY instead of being skipped.
        const std::optional<testenv::PgServer> server = testenv::pgServer();
        const QString name = QStringLiteral("vc_cli_audit_%1").arg(++databases);
        // The short-circuit stops at the first step that fails, so usePostgres is reached only
        // after the database has been created.
        return server && testenv::createPgDatabase(*server, name) && install_.usePostgres(name);
    }
    // The kinds of database a test runs on: PostgreSQL where the run has a server or requires one.
    static QStringList databaseKinds() {
        // SQLite rows always run; the PostgreSQL kind is added only under the condition below.
        QStringList kinds{QStringLiteral("sqlite")};
        // A required but absent server still adds the PostgreSQL rows, which then fail in
        // prepareOn and expose the missing server.
        if (testenv::pgServer() || testenv::pgRequired())
            kinds << QStringLiteral("postgresql");
        return kinds;
    }
    // The installation's database as the server opens it.
    bool openDatabase(db::DbConnection& database) const {
        // Builds the connection from the same settings file the program reads, so the test writes
        // to or tampers with the very database the program will check.
        return database.open(app::ConnectionParametersFrom(app::SettingsStore(install_.settingsPath())));
    }

private Q_SLOTS:
    // Each row gives the raw arguments and the fields ParseCommandLine should produce; error rows
    // need only the error flag.
    void arguments_data() {
        // The arguments exactly as they would follow the program name, without it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("file");
        // An empty optional means no --code was given, which differs from an empty code.
        QTest::addColumn<std::optional<QString>>("code");
        // true for --yes, false for --no, empty when neither was given.
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("error");
        using C = std::optional<QString>;
        using A = std::optional<bool>;
        // No arguments select Command::None, the window.
        QTest::newRow("none: the window")
            << QStringList{} << Command::None << QString() << QString() << C() << A() << false;
        // Qt's own options, with a separate value or with "=", are accepted and still mean the
        // window.
        QTest::newRow("Qt's own: the window")
            << QStringList{"-platform", "offscreen", "-style=fusion", "--reverse", "-display", ":1"}
            << Command::None << QString() << QString() << C() << A() << false;
        // Options may come before or after the command's value; here the code and --yes follow the
        // port.
        QTest::newRow("register") << QStringList{"--register", "COM3", "--code", "1234", "--yes"}
                                  << Command::Register << QStringLiteral("COM3") << QString()
                                  << C(QStringLiteral("1234")) << A(true) << false;
        // The "=" form carries the value in the same argument, and --no may come first.
        QTest::newRow("register=") << QStringList{"--no", "--register=10.0.0.5:4001"} << Command::Register
                                   << QStringLiteral("10.0.0.5:4001") << QString() << C() << A(false)
                                   << false;
        // A command without a value leaves target and file empty.
        QTest::newRow("list") << QStringList{"--list-systems"} << Command::ListSystems << QString()
                              << QString() << C() << A() << false;
        // Removal takes only --yes or --no, never a code.
        QTest::newRow("remove") << QStringList{"--remove-system", "VC2-1", "--yes"} << Command::RemoveSystem
                                << QStringLiteral("VC2-1") << QString() << C() << A(true) << false;
        // Export takes the serial number and the file as two values.
        QTest::newRow("export") << QStringList{"--export-settings", "VC2-1", "a.json", "--code", "1234"}
                                << Command::ExportSettings << QStringLiteral("VC2-1")
                                << QStringLiteral("a.json") << C(QStringLiteral("1234")) << A() << false;
        // The "=" form gives the serial number, and the file follows as the next argument.
        QTest::newRow("apply") << QStringList{"--yes", "--apply-settings=VC2-1", "b.json"}
                               << Command::ApplySettings << QStringLiteral("VC2-1")
                               << QStringLiteral("b.json") << C() << A(true) << false;
        // The report takes four values: serial, two period ends and file. The two ends go to the
        // middle field, checked in arguments().
        QTest::newRow("report") << QStringList{"--report", "VC2-1", "2026-01-01", "2026-01-31T12:00", "r.pdf"}
                                << Command::Report << QStringLiteral("VC2-1") << QStringLiteral("r.pdf")
                                << C() << A() << false;
        // Each of these must set an error. They cover: a value missing, conflicting commands, both
        // answers, an option a command does not take, an "=" value on a command without one or an
        // empty one, a mistyped or unknown option, a stray word, a Qt option without its value,
        // and an option that only resembles a Qt one.
        for (const QStringList& wrong :
             {QStringList{"--register"},
              QStringList{"--report", "VC2-1", "2026-01-01", "2026-01-31"},
              QStringList{"--report", "VC2-1", "2026-01-01", "--yes", "2026-01-31", "r"},
              QStringList{"--report", "VC2-1", "2026-01-01", "2026-01-31", "r", "--no"},
              QStringList{"--register", "COM1", "--list-systems"},
              QStringList{"--remove-system", "X", "--yes", "--no"},
              QStringList{"--code", "1234"},
              QStringList{"--list-systems", "--code", "1234"},
              QStringList{"--list-systems", "--yes"},
              QStringList{"--register", "COM1", "--verbose"},
              QStringList{"--list-systems=all"},
              QStringList{"--remove-system="},
              QStringList{"--export-settings", "VC2-1"},
              QStringList{"--export-settings", "VC2-1", "--code", "1234"},
              QStringList{"--export-settings", "VC2-1", "a.json", "--yes"},
              QStringList{"--remove-system", "VC2-1", "--code", "1234"},
              QStringList{"--servce"},
              QStringList{"-x"},
              QStringList{"stray"},
              QStringList{"--list-systems", "stray"},
              QStringList{"--version", "--list-systems"},
              QStringList{"--settings"},
              QStringList{"-platform"},
              QStringList{"--platforms", "offscreen"}})
            QTest::newRow(qPrintable(wrong.join(u' ')))
                << wrong << Command::None << QString() << QString() << C() << A() << true;
    }
    // Runs the parser only; no process is started.
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(Command, command);
        QFETCH(QString, target);
        QFETCH(QString, file);
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, error);
        // Pure parsing: no settings file or database is opened.
        const app::ParsedCommandLine parsed = app::ParseCommandLine(arguments);
        // An error is a non-empty message. For error rows the other columns are not checked,
        // because the function returns here.
        QCOMPARE(!parsed.error.isEmpty(), error);
        if (error)
            return;
        QCOMPARE(parsed.line.command, command);
        QCOMPARE(parsed.line.target, target);
        QCOMPARE(parsed.line.file, file);
        QCOMPARE(parsed.line.code, code);
        QCOMPARE(parsed.line.answer, answer);
        // Only the report keeps values between target and file; the other commands are not checked
        // for them.
        if (command == Command::Report)
            QCOMPARE(parsed.line.middle, QStringList({"2026-01-01", "2026-01-31T12:00"}));
        // An ordinary command sets neither help nor version.
        QVERIFY(!parsed.usage && !parsed.version);
        // Each of these two has its own flag instead of a command; they are checked on every row,
        // independent of the row's arguments.
        QVERIFY(app::ParseCommandLine({QStringLiteral("--help")}).usage);
        QVERIFY(app::ParseCommandLine({QStringLiteral("--version")}).version);
    }

    // The settings file goes with every command and with the window.
    void settingsFileNamed() {
        // Three forms: a separate value, the "=" form beside --service, and --settings placed
        // after a command's value.
        for (const QStringList& arguments :
             {QStringList{"--settings", "/srv/s.ini"}, QStringList{"--settings=/srv/s.ini", "--service"},
              QStringList{"--register", "COM1", "--settings", "/srv/s.ini"}}) {
            // Each form must parse without an error, so --settings is accepted next to any
            // command.
            const app::ParsedCommandLine parsed = app::ParseCommandLine(arguments);
            QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
            // SettingsFileOf gives back the path that was named, in each form.
            QCOMPARE(app::SettingsFileOf(parsed.line), QStringLiteral("/srv/s.ini"));
        }
        // A default-constructed line, with no --settings, falls back to the store's default path.
        QCOMPARE(app::SettingsFileOf({}), app::SettingsStore::defaultPath());
    }

    // Arguments not understood start nothing, with or without a display: the usage on standard
    // error and exit code 2; the window's start-up would have emptied the request table.
    void unknownArgumentsStartNothing_data() {
        // Each row gives the arguments and whether an offscreen platform is offered.
        QTest::addColumn<QStringList>("arguments");
        // With display true the program could open a window, which is the case where emptying the
        // request table would show.
        QTest::addColumn<bool>("display");
        // Each wrong argument is tried once without a platform and once with the offscreen one.
        for (const bool display : {false, true}) {
            // Only used to build the row names.
            const char* where = display ? "offscreen" : "no display";
            // Also tested in arguments(); here the real program must exit before its start-up.
            QTest::addRow("mistyped option, %s", where) << QStringList{"--servce"} << display;
            QTest::addRow("unknown short option, %s", where) << QStringList{"-q"} << display;
            QTest::addRow("stray argument, %s", where) << QStringList{"vcdb.db"} << display;
        }
        // A command followed by a stray word; this runs without a display only.
        QTest::newRow("stray argument after a command") << QStringList{"--list-systems", "extra"} << false;
    }
    // Starts the program itself instead of using run(), so standard output and standard error can
    // be checked apart.
    void unknownArgumentsStartNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QVERIFY(prepare());
        // A pending request row: if start-up ran, it would empty the table and the count at the
        // end would be 0, not 1.
        QVERIFY(
            QSqlQuery(install_.probe())
                .exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)")));
        // Environment and start are set up here instead of in run(), because this test needs the
        // streams separate.
        QProcess process;
        // The environment the program needs for this installation, before the display variables
        // are changed.
        install_.prepareEnvironment(process);
        QProcessEnvironment env = process.processEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        // With the offscreen platform a window could really start, so exiting with usage proves
        // the arguments were refused first.
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(ServerInstall::program(), arguments);
        // A 20 s bound, so a program that opened a window and stayed running fails here instead of
        // hanging.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // ExitUsage, which the header comment of this test gives as 2.
        QCOMPARE(process.exitCode(), app::ExitUsage);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        // The last argument is the unrecognised one in every row. The message must end a line with
        // it and be followed by a usage line.
        QVERIFY2(error.contains(arguments.last() + u'\n') && error.contains(QStringLiteral("\nχρήση: ")),
                 qPrintable(error));
        // Usage and error go to standard error only; standard output stays empty.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        // The request row inserted above is still there.
        QCOMPARE(count(QStringLiteral("Terminal_Requests")), 1);
    }

    // Both flags work without any logger or database access.
    void version() {
        QVERIFY(prepare());
        // Version output is exactly one line with the version number.
        QCOMPARE(run({"--version"}), app::ExitSuccess);
        QCOMPARE(output_, QStringLiteral("valcorin-server %1\n").arg(app::VersionNumber()));
        // Help also exits with success; its text is checked only for the version line.
        QCOMPARE(run({"--help"}), app::ExitSuccess);
        QVERIFY(output_.contains(QStringLiteral("valcorin-server --version\n")));
    }

    // The cases show the rule as these examples pin it down. Case does not matter, and "COM" alone
    // counts as a serial port. Any host:port, even one starting with "COM", or a non-digit suffix
    // makes it a device-server address.
    void serialPortOrDeviceServer() {
        for (const char* port : {"COM3", "com2", "COM17", "COM"})
            QVERIFY2(app::NamesSerialPort(QLatin1String(port)), port);
        for (const char* server : {"comms-gw:4001", "10.0.0.5:4001", "COM3:4001", "COMx"})
            QVERIFY2(!app::NamesSerialPort(QLatin1String(server)), server);
    }

    // A logger behind a device server and one on a serial line registered from the command line,
    // then listed; a wrong code without a terminal ends with its message and nothing written.
    void registerAndList() {
        // A fresh installation with no registered systems.
        QVERIFY(prepare());
        // A twenty-sensor logger reached over TCP and an eight-sensor one over a pseudo-terminal;
        // their sensor counts add up to the 28 rows checked below.
        StandIn network(sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0007")), transport::Tcp);
        StandIn serial(sim::LoggerSetup::EightSensor(QStringLiteral("VC2-0008")), transport::Pty);
        // Both ways in must be open before any run.
        QVERIFY(network.peer && serial.peer);
        // Maps the port name COM2 to the pseudo-terminal, so "--register com2" reaches the
        // eight-sensor logger.
        app::SettingsStore(install_.settingsPath())
            .WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM2"), serial.peer->ptyPath);
        // The device-server address is the loopback listener's port, as host:port.
        const QString host = QStringLiteral("127.0.0.1:%1").arg(network.peer->tcpPort);

        // A wrong code fails. The program then asks for the code again; standard input is closed,
        // so the answer reads as cancelled.
        QCOMPARE(run({"--register", host, "--code", "4444"}), app::ExitFailure);
        QVERIFY2(output_.contains(QStringLiteral("VALCORIN Server [Σφάλμα] Λάθος κωδικός !\n")),
                 qPrintable(output_));
        QVERIFY(output_.endsWith(QStringLiteral("    -> Άκυρο\n"))); // asked again: no terminal to answer
        // The typed code is never echoed in the output.
        QVERIFY(!output_.contains(QStringLiteral("4444")));
        // The refused registration writes no system row.
        QCOMPARE(count(QStringLiteral("Systems_Info")), 0);

        // The same address with the right code reads the settings and registers the system.
        QCOMPARE(run({"--register", host, "--code", "1234"}), app::ExitSuccess);
        QVERIFY(output_.contains(QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα: 100%\n")));
        QVERIFY2(output_.endsWith(Added.arg(QStringLiteral("VALCORIN-1F"), QStringLiteral("VC1F-0007"))),
                 qPrintable(output_));
        // Lower-case com2 finds the COM2 mapping written above.
        QCOMPARE(run({"--register", "com2", "--code", "1234"}), app::ExitSuccess);
        QVERIFY(output_.endsWith(Added.arg(QStringLiteral("VALCORIN-2"), QStringLiteral("VC2-0008"))));
        // What it waits for while the line may stay silent through every retry.
        QVERIFY2(output_.contains(QStringLiteral("Αναμονή απάντησης από το σύστημα στο serial port 2...\n")),
                 qPrintable(output_));
        // 20 + 8 sensor rows, one per sensor of the two loggers.
        QCOMPARE(count(QStringLiteral("Sensors_Info")), 28);
        // Both systems are marked used and stored with the code they were registered with.
        QCOMPARE(count(QStringLiteral("Systems_Info WHERE SyI_Used=1 AND SyI_SecurityPIN='1234'")), 2);

        // Every run that writes, the refused one too, between its start and its stop; each
        // registration with what the logger reported and its settings, without the codes.
        using namespace audit::action;
        // The refused run records only Start and Stop; each of the two successful ones records
        // Start, Register and Stop, 2 + 3 + 3 = 8 entries in all.
        QCOMPARE(actions(), (QStringList{Start, Stop, Start, Register, Stop, Start, Register, Stop}));
        // Every entry names the command-line program and the user the test runs as.
        for (const Recorded& e : trail()) {
            QCOMPARE(e.program, audit::program::CommandLine);
            QCOMPARE(e.person, osUser());
        }
        // Each Start holds exactly the version and the command name; the arguments, and so the
        // code, are not in it.
        for (const Recorded& e : recorded(Start))
            QCOMPARE(e.details, (QJsonObject{{QStringLiteral("version"), app::VersionNumber()},
                                             {QStringLiteral("command"), QStringLiteral("--register")}}));
        // In trail order, so index 0 is the TCP logger, registered first.
        const QList<Recorded> registered = recorded(Register);
        QCOMPARE(registered[0].serial, QStringLiteral("VC1F-0007"));
        QCOMPARE(registered[1].serial, QStringLiteral("VC2-0008"));
        // The details hold the address as given, the model, the software version and a settings
        // object.
        const QJsonObject first = registered[0].details;
        QCOMPARE(first[QStringLiteral("address")].toString(), host);
        QCOMPARE(first[QStringLiteral("model")].toString(), QStringLiteral("VALCORIN-1F"));
        QCOMPARE(first[QStringLiteral("softwareVersion")].toString(), QStringLiteral("1.30"));
        QCOMPARE(registered[1].details[QStringLiteral("address")].toString(), QStringLiteral("COM2"));
        // The settings as read from the logger: the system's name and one element per sensor, 20
        // here.
        const QJsonObject settings = first[QStringLiteral("settings")].toObject();
        QCOMPARE(settings[QStringLiteral("systemName")].toString(), QStringLiteral("ΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ"));
        QCOMPARE(settings[QStringLiteral("sensors")].toArray().size(), 20);
        // The third sensor's maximum, kept as text with one decimal.
        QCOMPARE(
            settings[QStringLiteral("sensors")].toArray()[2].toObject()[QStringLiteral("maximum")].toString(),
            QStringLiteral("-15.0"));
        // Neither code, the clock, the serial number nor the model is copied into the recorded
        // settings; the serial number and model are already in the entry.
        for (const char* left : {"entryCode", "securityCode", "clock", "serialNumber", "model"})
            QVERIFY2(!settings.contains(QLatin1String(left)), left);

        // Listing only reads. It prints a tab-separated header and one line per registered system,
        // in the order shown, with the TCP system's address in the port column.
        QCOMPARE(run({"--list-systems"}), app::ExitSuccess);
        QCOMPARE(output_,
                 QStringLiteral("Σειριακός αριθμός\tΜοντέλο\tSoftware Ver.\tHardware Ver.\tΘύρα επικ.\t"
                                "Ταχύτητα (bps)\tΑρ. Συστήματος\tΠεριγραφή\n"
                                "VC1F-0007\tVALCORIN-1F\t1.30\t2.1\t%1\t115200\t1\tΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ\n"
                                "VC2-0008\tVALCORIN-2\t1.28\t1.4\tCOM2\t115200\t1\tΚΑΤΑΣΤΗΜΑ\n")
                     .arg(host));
        // Still 8 entries: the listing added none, not even Start or Stop.
        QCOMPARE(actions().size(), 8); // the list writes nothing
    }

    // A logger's settings exported to a file and the file applied unchanged: the logger's settings
    // memory is what it was but for a limit of three decimals, written back at the two the editor
    // keeps (with its mirror and the checksums). A file with a limit out of range, or one the
    // operator does not confirm, is refused before anything is sent to the logger.
    void settingsFile_data() {
        // One row per transport, each with its own sensor count.
        QTest::addColumn<transport::Kind>("kind");
        QTest::newRow("twenty sensors, tcp") << transport::Tcp;
        QTest::newRow("eight sensors, serial") << transport::Pty;
    }
    // The logger is put straight into the database here instead of through --register, so the
    // trail holds only the export and apply runs.
    void settingsFile() {
        QFETCH(transport::Kind, kind);
        QVERIFY(prepare());
        // The sensor count follows the transport, so both record layouts are tested.
        sim::LoggerSetup setup = kind == transport::Tcp
                                     ? sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0011"))
                                     : sim::LoggerSetup::EightSensor(QStringLiteral("VC2-0012"));
        // Three decimals, so the export has to round: 12.345 is written as "12.35", checked below.
        setup.sensors[0].maxLimit = 12.345f;
        // Built after the limit is set, so the logger starts with the three-decimal value in its
        // settings memory.
        StandIn logger(setup, kind);
        QVERIFY(logger.peer);
        // Needed only by the pseudo-terminal row; for TCP the COM2 mapping is unused.
        app::SettingsStore(install_.settingsPath())
            .WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM2"), logger.peer->ptyPath);
        // SQL from the simulator that registers this logger directly in the installation's
        // database.
        for (const QString& statement :
             sim::RegistryInserts(logger.logger, kind == transport::Tcp ? 0 : 1, logger.peer->address(2)))
            QVERIFY(QSqlQuery(install_.probe()).exec(statement));
        // The serial number both commands name.
        const QString serial = setup.serialNumber;
        // The exported file is placed in the installation folder, so it is removed with the
        // fixture.
        const QString file = QDir(install_.folder).filePath(QStringLiteral("settings.json"));
        // The settings memory before any upload, the base for the expected image below.
        const QByteArray before = logger.logger.settings().image();

        // The file holds the codes: only its owner may read it, from its creation on, whatever the
        // umask and whatever file it replaces.
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        // Also readable by others, so an export that kept the old mode would fail the 0600 check.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // A umask of 0 is inherited by the child, so the 0600 result cannot come from the umask
        // and has to come from the program.
        const mode_t umask = ::umask(0);
        const int exported = run({"--export-settings", serial, file, "--code", "1234"});
        ::umask(umask);
        // Compared only after the umask is restored, since a failing QCOMPARE returns at once.
        QCOMPARE(exported, app::ExitSuccess);
        // Zero-initialised, so a failed stat compares as a clear failure instead of reading
        // garbage.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        // Masking with 07777 drops the file-type bits; exactly owner read and write must remain.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        // Only the file itself matches "settings.json*", so no temporary or backup file is left
        // beside it.
        QCOMPARE(QDir(install_.folder).entryList({QStringLiteral("settings.json*")}, QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
        // The success line names the serial number and the full path of the file.
        QVERIFY2(output_.endsWith(
                     QStringLiteral("VALCORIN Server [Πληροφορία] Οι ρυθμίσεις του συστήματος με serial "
                                    "number %1 γράφτηκαν στο αρχείο %2.\n")
                         .arg(serial, file)),
                 qPrintable(output_));
        // Kept open across the checks below; writeMaximum reopens it later to change the file.
        QFile json(file);
        QVERIFY(json.open(QIODevice::ReadOnly));
        // Kept, since writeMaximum edits this object and writes it back as the whole file.
        QJsonObject settings = QJsonDocument::fromJson(json.readAll()).object();
        json.close();
        // Two decimals: 12.345 rounds to 12.35.
        QCOMPARE(
            settings[QStringLiteral("sensors")].toArray()[0].toObject()[QStringLiteral("maximum")].toString(),
            QStringLiteral("12.35"));

        // With --yes no question is asked, and the file is applied as exported.
        QCOMPARE(run({"--apply-settings", serial, file, "--code", "1234", "--yes"}), app::ExitSuccess);
        QVERIFY2(output_.contains(QStringLiteral("Αποθήκευση ρυθμίσεων στο σύστημα: 100%\n")),
                 qPrintable(output_));
        // The logger counts stored uploads; one means the apply wrote to it once.
        QCOMPARE(logger.logger.storedUploads(), 1);
        // Offsets of the records inside the settings image of this logger's layout.
        const registry::ImageLayout& l = logger.logger.settings().offsets();
        // Starts from the image before the apply, so any other byte that changed fails the
        // comparison.
        QByteArray expected = before;
        // Only the first sensor's maximum limit changes, to 12.35, the two-decimal value.
        editor::WriteFloat32(expected, l.sensorRecord(0) + registry::SensorRecord::MaxLimit, 12.35);
        // Then the finishing step is applied to the expected image as well, the mirror and
        // checksums the header comment names, for this layout and software version.
        editor::FinishSettingsImage(expected, l.layout, setup.softwareVersion);
        // Compared as space-separated hex, so a failure shows which bytes differ.
        QCOMPARE(logger.logger.settings().image().toHex(' '), expected.toHex(' '));
        // A range around 12.35, because the stored limit is a float and need not equal the decimal
        // exactly.
        QCOMPARE(
            install_.scalar(QStringLiteral("SELECT count(*) FROM Sensors_Info WHERE SeI_Maxlimit > 12.34 AND "
                                           "SeI_Maxlimit < 12.36 AND SeI_Sensornumber = 1")),
            1);
        // Uploaded unchanged (a limit's third decimal is none the logger shows): an entry all the same.
        const QJsonObject unchanged{{QStringLiteral("source"), QStringLiteral("file")},
                                    {QStringLiteral("file"), file},
                                    {QStringLiteral("changes"), QJsonArray()}};
        // Exactly one Settings entry so far, from the apply above.
        QCOMPARE(recorded(audit::action::Settings).size(), 1);
        QCOMPARE(recorded(audit::action::Settings).first().details, unchanged);

        // Out of range: the editor's own message, nothing sent.
        const auto writeMaximum = [&](const QString& maximum) {
            QJsonArray sensors = settings[QStringLiteral("sensors")].toArray();
            QJsonObject first = sensors[0].toObject();
            first[QStringLiteral("maximum")] = maximum;
            sensors[0] = first;
            settings[QStringLiteral("sensors")] = sensors;
            return json.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   json.write(QJsonDocument(settings).toJson()) > 0 && (json.close(), true);
        };
        // A comma as decimal mark; this value is rejected with the editor's range message.
        QVERIFY(writeMaximum(QStringLiteral("1638,4")));
        // Bytes the logger's endpoint has received so far; the same count at the end shows that
        // the two refused runs sent nothing.
        const qint64 received = logger.peer->endpoint->bytesReceived();
        // With --yes given, the refusal must come from the range check, not from the question.
        QCOMPARE(run({"--apply-settings", serial, file, "--code", "1234", "--yes"}), app::ExitFailure);
        // The whole output is the one editor message, so nothing else is printed before the check
        // fails.
        QCOMPARE(output_,
                 QStringLiteral("Λάθος επιλογή [Προειδοποίηση] Εντοπίστηκε μη έγκυρη επιλογή στα πεδία "
                                "'Μέγιστο όριο' και 'Ελάχιστο όριο' του αισθητηρίου 1 !\n"));
        // A value just below the rejected one passes the check and reaches the question.
        QVERIFY(writeMaximum(QStringLiteral("1638,3")));
        // Without --yes the question is answered No on closed input, so the run fails.
        QCOMPARE(run({"--apply-settings", serial, file, "--code", "1234"}), app::ExitFailure);
        // The question is printed, and the answer No is shown after it.
        QVERIFY2(output_.endsWith(QStringLiteral("    -> Όχι\n")), qPrintable(output_));
        QCOMPARE(logger.peer->endpoint->bytesReceived(), received);
        // Still one stored upload, the one from the first apply.
        QCOMPARE(logger.logger.storedUploads(), 1);
        QCOMPARE(recorded(audit::action::Settings).size(), 1);
        // A refusal before sending is not an upload failure, so none is recorded.
        QCOMPARE(recorded(audit::action::UploadFailed).size(), 0);

        // An unknown serial fails before any code is needed, so none is passed.
        QCOMPARE(run({"--export-settings", "VC9-9999", file}), app::ExitFailure);
        QCOMPARE(output_,
                 QStringLiteral("VALCORIN Server [Σφάλμα] Δεν υπάρχει καταχωρημένο σύστημα με serial number "
                                "VC9-9999 !\n"));
    }

    // --apply-settings reads only a regular file of a settings file's size, and at once, before any
    // lock is taken: a device, a named pipe without a writer, a folder and a file far too large are
    // refused with the reason, within a bounded memory, and the next command runs.
    void unreadableSettingsFiles_data() {
        // Which special file the test makes, or an absolute path used as it is.
        QTest::addColumn<QString>("kind");
        // The text expected after the file name in the error line.
        QTest::addColumn<QString>("reason");
        // Shared by the device, the named pipe and the folder.
        const QString notRegular =
            QStringLiteral("δεν είναι κανονικό αρχείο (είναι φάκελος, συσκευή ή σωλήνας)");
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << notRegular;
        QTest::newRow("named pipe") << QStringLiteral("pipe") << notRegular;
        QTest::newRow("folder") << QStringLiteral("folder") << notRegular;
        // A sparse file of 3 GB; the reason gives the limit of 1024 KiB.
        QTest::newRow("3 GB") << QStringLiteral("large")
                              << QStringLiteral(
                                     "είναι μεγαλύτερο από 1024 KiB, πολύ μεγάλο για αρχείο ρυθμίσεων");
        // The reason for a missing file is the one the system reports.
        QTest::newRow("missing") << QStringLiteral("missing")
                                 << QStringLiteral("δεν υπάρχει τέτοιο αρχείο ή φάκελος");
    }
    // Each row makes the file, then expects one error line and a later command that still runs.
    void unreadableSettingsFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(prepare());
        // Each kind is created under its own name in the installation folder.
        QString file = QDir(install_.folder).filePath(kind);
        // Opening a FIFO that has no writer for reading would block, so a program that tried to
        // read it would hit the 60 s timeout and return -1, not ExitFailure.
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(install_.folder).mkdir(kind));
        else if (kind == QLatin1String("large")) {
            QFile large(file); // sparse: no disk taken
            // resize on a new empty file leaves a hole, so the size is 3,000,000,000 bytes without
            // taking disk space.
            QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(3'000'000'000LL));
        } else if (kind.startsWith(u'/'))
            file = kind;
#ifndef __SANITIZE_ADDRESS__
        // 1,000,000,000 bytes is below the 3 GB file's size, so a program that read the whole file
        // would fail to allocate, crash and make run return -1.
        const qint64 addressSpace = 1'000'000'000LL; // reading the whole file would not fit
#else
        // 0 means no limit in run().
        const qint64 addressSpace = 0; // AddressSanitizer reserves more than that for itself
#endif
        // VC2-1 is not registered, so passing depends on the file being refused before the serial
        // number is looked up.
        QCOMPARE(run({"--apply-settings", "VC2-1", file, "--yes"}, addressSpace), app::ExitFailure);
        // The whole output is one line: the path, then the row's reason.
        QCOMPARE(output_,
                 QStringLiteral("VALCORIN Server [Σφάλμα] Το αρχείο %1 δεν μπορεί να διαβαστεί: %2\n")
                     .arg(file, reason));
        // A command that runs after the failure shows the refused run left nothing held.
        QCOMPARE(run({"--list-systems"}), app::ExitSuccess);
    }

    // Removal asks; without --yes and without a terminal the answer is No.
    void removal() {
        // The system is inserted by SQL, with no logger behind it; removal needs no logger.
        QVERIFY(prepare());
        // One used system on port 1; the Aux1 value is written as the column expects.
        QVERIFY(
            QSqlQuery(install_.probe())
                .exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                                     "SyI_Used) VALUES ('VC2-1', 1, '2-115200', 1)")));
        // A sensor row of that system, to show that removal keeps it.
        QVERIFY(
            QSqlQuery(install_.probe())
                .exec(QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber) VALUES ('VC2-1')")));
        // The question printed before every removal, followed by the answer line.
        const QString asked = QStringLiteral("VALCORIN Server [Προειδοποίηση] Είστε βέβαιοι ότι θέλετε να "
                                             "καταργήσετε το σύστημα με serial number VC2-1 ;\n");
        using namespace audit::action;
        // Without --yes the answer on closed input is No, and the run fails.
        QCOMPARE(run({"--remove-system", "VC2-1"}), app::ExitFailure);
        QCOMPARE(output_, asked + QStringLiteral("    -> Όχι\n"));
        // The system is still used after a No.
        QCOMPARE(count(QStringLiteral("Systems_Info WHERE SyI_Used=1")), 1);
        // The refused removal still records its Start and Stop.
        QCOMPARE(actions(), (QStringList{Start, Stop}));
        QCOMPARE(run({"--remove-system", "VC2-1", "--yes"}), app::ExitSuccess);
        QCOMPARE(output_, asked + QStringLiteral("    -> Ναι\n"));
        // Removal clears SyI_Used; the row stays.
        QCOMPARE(count(QStringLiteral("Systems_Info WHERE SyI_Used=0")), 1);
        // The sensor row is kept as well.
        QCOMPARE(count(QStringLiteral("Sensors_Info")), 1);
        // Start, Remove and Stop are appended after the refused run's two entries.
        QCOMPARE(actions(), (QStringList{Start, Stop, Start, Remove, Stop}));
        // The single Remove entry, with its serial, program and user checked below.
        const Recorded removed = recorded(Remove).first();
        QCOMPARE(removed.serial, QStringLiteral("VC2-1"));
        QCOMPARE(removed.program, audit::program::CommandLine);
        QCOMPARE(removed.person, osUser());
        // An unknown serial fails even with --yes.
        QCOMPARE(run({"--remove-system", "VC2-9", "--yes"}), app::ExitFailure);
        QCOMPARE(output_,
                 QStringLiteral("VALCORIN Server [Σφάλμα] Δεν υπάρχει καταχωρημένο σύστημα με serial "
                                "number VC2-9 !\n"));
    }

    // A settings change from a file: each changed field before and after, the codes only as changed;
    // neither code's value, old or new, is anywhere in the trail or in what the command printed.
    void settingsChangeRecorded() {
        // A fresh installation for this one logger.
        QVERIFY(prepare());
        // A TCP logger, with both codes set to distinct values so that any leak of them can be
        // searched for.
        sim::LoggerSetup setup = sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0021"));
        setup.securityCode = QStringLiteral("83920174");
        setup.entryCode = QStringLiteral("56473829");
        StandIn logger(setup, transport::Tcp);
        QVERIFY(logger.peer);
        // The logger is put straight into the database instead of through --register.
        for (const QString& statement : sim::RegistryInserts(logger.logger, 0, logger.peer->address(2)))
            QVERIFY(QSqlQuery(install_.probe()).exec(statement));
        const QString file = QDir(install_.folder).filePath(QStringLiteral("settings.json"));
        // The export needs the current security code.
        QCOMPARE(run({"--export-settings", setup.serialNumber, file, "--code", setup.securityCode}),
                 app::ExitSuccess);
        QFile json(file);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonObject settings = QJsonDocument::fromJson(json.readAll()).object();
        json.close();
        // The file's sensors array, of which the third element is changed.
        QJsonArray sensors = settings[QStringLiteral("sensors")].toArray();
        // Index 2 is the third sensor; the trail below names it sensors[3], one-based.
        QJsonObject third = sensors[2].toObject();
        // The exported value, expected as before in the change entry.
        const QString before = third[QStringLiteral("maximum")].toString();
        third[QStringLiteral("maximum")] = QStringLiteral("-12.5");
        sensors[2] = third;
        settings[QStringLiteral("sensors")] = sensors;
        const QString newEntry = QStringLiteral("90817263");
        const QString newSecurity = QStringLiteral("71605948");
        // Both codes get new values, and the same rule applies to them as to the old ones.
        settings[QStringLiteral("entryCode")] = newEntry;
        settings[QStringLiteral("securityCode")] = newSecurity;
        QVERIFY(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(QJsonDocument(settings).toJson());
        json.close();

        // Applied with the old security code and --yes.
        QCOMPARE(run({"--apply-settings", setup.serialNumber, file, "--code", setup.securityCode, "--yes"}),
                 app::ExitSuccess);
        // The logger now holds the new security code, so the upload really happened.
        QCOMPARE(logger.logger.settings().securityCode(), newSecurity);
        // Exactly one Settings entry: the export records no such entry.
        const QList<Recorded> changes = recorded(audit::action::Settings);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].program, audit::program::CommandLine);
        QCOMPARE(changes[0].person, osUser());
        QCOMPARE(changes[0].serial, setup.serialNumber);
        // A code change is recorded only as changed: true, with no values.
        const auto changed = [](const char* field) {
            return QJsonObject{{QStringLiteral("field"), QLatin1String(field)},
                               {QStringLiteral("changed"), true}};
        };
        // The exact details: source file, path, then the changes in this order: entry code,
        // security code, the sensor's before and after.
        QCOMPARE(changes[0].details,
                 (QJsonObject{
                     {QStringLiteral("source"), QStringLiteral("file")},
                     {QStringLiteral("file"), file},
                     {QStringLiteral("changes"),
                      QJsonArray{changed("entryCode"), changed("securityCode"),
                                 QJsonObject{{QStringLiteral("field"), QStringLiteral("sensors[3].maximum")},
                                             {QStringLiteral("before"), before},
                                             {QStringLiteral("after"), QStringLiteral("-12.5")}}}}}));
        // The most recent Start is the apply's and names its command.
        QCOMPARE(recorded(audit::action::Start).last().details[QStringLiteral("command")].toString(),
                 QStringLiteral("--apply-settings"));

        // Every column of every row is read as text and searched for all four codes.
        QSqlQuery all(install_.probe());
        QVERIFY(all.exec(QStringLiteral("SELECT * FROM Audit_Trail")));
        int rows = 0;
        while (all.next()) {
            ++rows;
            // The column count comes from the query record, so columns added to the table are
            // searched too.
            for (int c = 0; c < all.record().count(); ++c)
                for (const QString& code : {setup.securityCode, setup.entryCode, newEntry, newSecurity})
                    QVERIFY2(!all.value(c).toString().contains(code), qPrintable(all.value(c).toString()));
        }
        // The export records Start and Stop; the apply records Start, Settings and Stop.
        QCOMPARE(rows, 5); // the export's start and stop, the apply's start, change and stop
        // The new codes appear neither in the output nor in the trail. The old security code is
        // given on the command line, so only the new ones are checked here.
        for (const QString& code : {newEntry, newSecurity})
            QVERIFY2(!output_.contains(code), qPrintable(output_));
    }

    // --verify-audit: an intact trail exits 0; an entry changed, removed or put in with SQL exits 1
    // and names that entry.
    void verifyAudit_data() {
        // The database kind: "sqlite" or "postgresql".
        QTest::addColumn<QString>("kind");
        // SQL run after the five entries are appended; empty for the intact trail.
        QTest::addColumn<QString>("tamper");
        // The expected exit code of --verify-audit.
        QTest::addColumn<int>("code");
        // The pattern is anchored, so it must match the whole output.
        QTest::addColumn<QString>("verdict"); // a pattern of the line printed
        // A row with the next sequence number and hash fields of the right length, written by
        // plain SQL instead of by audit::Append.
        const QString forged =
            QStringLiteral("INSERT INTO Audit_Trail (AT_Seq, AT_Time, AT_Host, AT_Program, "
                           "AT_Person, AT_Action, AT_Previous, AT_Hash) VALUES (6, "
                           "'2026-12-13T10:00:00.000Z', 'h', 'service', 'p', 'remove', '%1', '%2')")
                .arg(QString(64, u'0'), QString(64, u'f'));
        // The same four rows for each kind that databaseKinds gives.
        for (const QString& kind : databaseKinds()) {
            // Row names join kind and case, as in "sqlite, intact".
            const auto row = [&kind](const char* name, const QString& tamper, int code, const char* verdict) {
                QTest::addRow("%s, %s", qPrintable(kind), name)
                    << kind << tamper << code << QString::fromUtf8(verdict);
            };
            // An intact trail of 5 entries reports the last sequence number and a 64-character hex
            // fingerprint.
            row("intact", QString(), app::ExitSuccess,
                "^Ίχνος ελέγχου ακέραιο: 5 εγγραφές, τελευταία η 5 με αποτύπωμα [0-9a-f]{64}\n$");
            // A changed entry is named with its time and its action, shown with its display name.
            row("an entry changed", QStringLiteral("UPDATE Audit_Trail SET AT_Person='x' WHERE AT_Seq=3"),
                app::ExitFailure,
                "^Ίχνος ελέγχου παραβιασμένο στην εγγραφή 3 \\(\\d\\d/\\d\\d/\\d{4} [0-9:]{8}, Αλλαγή "
                "ρυθμίσεων\\): αλλοιώθηκε\n$");
            // A deleted entry is named by its sequence number alone.
            row("an entry removed", QStringLiteral("DELETE FROM Audit_Trail WHERE AT_Seq=3"),
                app::ExitFailure, "^Ίχνος ελέγχου παραβιασμένο στην εγγραφή 3: λείπει\n$");
            // The inserted entry is named with its action, which comes from the forged row.
            row("an entry put in", forged, app::ExitFailure,
                "^Ίχνος ελέγχου παραβιασμένο στην εγγραφή 6 \\([^,]+, Αφαίρεση συστήματος\\): "
                "παρεμβλήθηκε\n$");
        }
    }
    // Builds the trail with the library directly, so the program under test only checks it.
    void verifyAudit() {
        QFETCH(QString, kind);
        QFETCH(QString, tamper);
        QFETCH(int, code);
        QFETCH(QString, verdict);
        // A failing prepareOn fails this row, PostgreSQL rows included.
        QVERIFY(prepareOn(kind));
        {
            // In a scope, so the connection is closed before the program opens the database.
            db::DbConnection database;
            QVERIFY(openDatabase(database));
            // Entries as the service would write them, under the local user.
            const audit::Actor actor = audit::LocalActor(audit::program::Service);
            // Five Settings entries for VC2-1 to VC2-5, sequence numbers 1 to 5.
            for (int i = 1; i <= 5; ++i)
                QVERIFY(audit::Append(
                    database, actor,
                    {audit::action::Settings, QStringLiteral("VC2-%1").arg(i), std::nullopt, {}}));
            // The tampering runs on the same connection, after the chain is complete.
            QVERIFY(tamper.isEmpty() || db::execute(database, tamper));
        }
        // The exit code alone tells intact from broken.
        QCOMPARE(run({"--verify-audit"}), code);
        // The output is printed when it does not match.
        QVERIFY2(QRegularExpression(verdict).match(output_).hasMatch(), qPrintable(output_));
    }

    // A database from before the trail: the commands run as before, told once that nothing is
    // recorded; --verify-audit names the upgrade, which adds the table, and again adds nothing.
    void upgradeDatabase_data() {
        // One row per database kind.
        QTest::addColumn<QString>("kind");
        for (const QString& kind : databaseKinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }
    // Removing the table makes the database look like one from before the trail.
    void upgradeDatabase() {
        QFETCH(QString, kind);
        QVERIFY(prepareOn(kind));
        {
            // Closed at the end of the scope, before the program runs.
            db::DbConnection database;
            QVERIFY(openDatabase(database));
            // Dropping the table gives the database the layout of one from before the trail.
            QVERIFY(db::execute(database, QStringLiteral("DROP TABLE Audit_Trail")));
        }
        // Without the table, verification fails with an error message only.
        QCOMPARE(run({"--verify-audit"}), app::ExitFailure);
        QCOMPARE(output_, QStringLiteral("VALCORIN Server [Σφάλμα] ") + app::text::NoAuditTrail + u'\n');
        // Removal still runs and reaches its own failure for the unknown serial.
        QCOMPARE(run({"--remove-system", "VC2-9", "--yes"}), app::ExitFailure);
        // The warning is printed once per run, not once per entry the run would write.
        QCOMPARE(output_.count(QStringLiteral("VALCORIN Server [Προειδοποίηση] ") + app::text::NoAuditTrail),
                 1);
        QVERIFY2(output_.endsWith(QStringLiteral("serial number VC2-9 !\n")), qPrintable(output_));

        // The upgrade lists the one table it added.
        QCOMPARE(run({"--upgrade-database"}), app::ExitSuccess);
        // The whole output is that one line.
        QCOMPARE(output_, QStringLiteral("Προστέθηκαν οι πίνακες: Audit_Trail\n"));
        // A second upgrade finds nothing to add and says so.
        QCOMPARE(run({"--upgrade-database"}), app::ExitSuccess);
        QVERIFY2(output_.startsWith(
                     QStringLiteral("Η βάση δεδομένων έχει ήδη όλους τους πίνακες αυτής της έκδοσης")),
                 qPrintable(output_));
        // Each upgrade's run is in the trail it made.
        QCOMPARE(run({"--verify-audit"}), app::ExitSuccess);
        // Only the start of the line is checked; the fingerprint that follows varies.
        QVERIFY2(output_.startsWith(QStringLiteral("Ίχνος ελέγχου ακέραιο: 4 εγγραφές, τελευταία η 4 ")),
                 qPrintable(output_));
    }

    // A site's PostgreSQL set up exactly as the README writes it, on a cluster of its own: every
    // table is there, so a registration is recorded in the audit trail, the station adds its user,
    // and the upgrades find nothing to add and print no notices.
    void postgresAsTheReadmeWritesIt() {
        // The skip happens only when no server exists and none is required.
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL for this run (VALCORIN_TEST_PG_PORT)");
        // A fresh installation for the program's settings; its database is repointed at the
        // cluster below.
        QVERIFY(prepare());
        QStringList commands;
        {
            // The README of the source tree, read the way an administrator would follow it.
            QFile readme(testenv::sourcePath(QStringLiteral("README.md")));
            QVERIFY(readme.open(QIODevice::ReadOnly));
            // Split on line feeds, so each command line of the README is one element.
            const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
            // The list item heading the PostgreSQL steps; the commands follow it.
            qsizetype i = lines.indexOf(
                QStringLiteral("- **PostgreSQL** (terminals on other computers, or several collectors):"));
            // The heading must still read exactly so, or this fails.
            QVERIFY(i >= 0);
            // Collects the lines indented at least six spaces after the heading, trimmed, skipping
            // blank ones. The first other line ends the block.
            for (++i;
                 i < lines.size() && (lines[i].isEmpty() || lines[i].startsWith(QLatin1String("      ")));
                 ++i)
                if (!lines[i].isEmpty())
                    commands << lines[i].trimmed();
        }
        // At least three commands, so a README that lost its steps fails here.
        QVERIFY2(commands.size() >= 3, qPrintable(commands.join(u'\n')));
        // A cluster of its own, without the role the site's administrator makes.
        const QString cluster =
            QStringLiteral("/tmp/valcorin-road-%1").arg(QCoreApplication::applicationPid());
        // The helper script of the source tree that starts and stops the cluster.
        const QString script = testenv::sourcePath(QStringLiteral("scripts/pg-cluster.sh"));
        QProcess start;
        // "bare" starts the cluster without the role the administrator makes, so the README's
        // steps have to create it.
        start.start(script, {QStringLiteral("start"), cluster, QStringLiteral("bare")});
        QVERIFY(start.waitForFinished(60000) && start.exitCode() == 0);
        // The script prints the cluster's port on standard output.
        const QString port = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
        // Stops the cluster on every way out of the test, including a failed QVERIFY.
        const auto stop = qScopeGuard([&] { QProcess::execute(script, {QStringLiteral("stop"), cluster}); });
        // Each command runs in its own bash shell with the cluster's host and port.
        for (QString command : commands) {
            // The administrator's account and the installed scripts, here.
            command.replace(QStringLiteral("sudo -u postgres "),
                            ::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString());
            // Installed schema paths are pointed at the schema folder of the source tree.
            command.replace(QStringLiteral("/usr/share/valcorin-server/schema/"),
                            testenv::sourcePath(QStringLiteral("schema/")));
            QProcess step;
            // PGHOST set to a directory makes libpq clients connect through a socket in it.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGHOST"), cluster);
            env.insert(QStringLiteral("PGPORT"), port);
            step.setProcessEnvironment(env);
            // Merged output, so errors from either stream are searched below.
            step.setProcessChannelMode(QProcess::MergedChannels);
            step.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
            QVERIFY(step.waitForFinished(60000));
            const QString said = QString::fromUtf8(step.readAll());
            // A zero exit is not enough: some client errors still exit 0, so the text is searched
            // for ERROR as well.
            QVERIFY2(step.exitCode() == 0 && !said.contains(QStringLiteral("ERROR")),
                     qPrintable(command + u'\n' + said));
        }
        // Points the program's database settings at the cluster's vcdb database.
        app::SettingsStore settings(install_.settingsPath());
        // The four keys the installation's settings need: type, database name, host and port.
        for (const auto& [key, value] :
             {std::pair{"DBType", QStringLiteral("2")}, std::pair{"DBDataSource", QStringLiteral("vcdb")},
              std::pair{"DBServerIP", QStringLiteral("127.0.0.1")}, std::pair{"DBServerPORT", port}})
            QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QLatin1String(key), value));

        // A TCP logger for a registration against PostgreSQL.
        StandIn network(sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0031")), transport::Tcp);
        QVERIFY(network.peer);
        // Registration over TCP, with the logger's port.
        QCOMPARE(
            run({"--register", QStringLiteral("127.0.0.1:%1").arg(network.peer->tcpPort), "--code", "1234"}),
            app::ExitSuccess);
        // No message about the trail table, so the README's schema created it.
        QVERIFY2(!output_.contains(QStringLiteral("Audit_Trail")), qPrintable(output_));
        {
            // Opened in a scope, after the program has finished.
            db::DbConnection database;
            QVERIFY(openDatabase(database));
            // One Register entry for this serial; value_or turns an empty result into 0.
            QCOMPARE(db::queryValue(database,
                                    QStringLiteral("SELECT count(*) FROM Audit_Trail WHERE AT_Action = ? AND "
                                                   "AT_Serial = ?"),
                                    {audit::action::Register, QStringLiteral("VC1F-0031")})
                         .value_or(QVariant())
                         .toInt(),
                     1);
        }
        // Runs the station program on the same settings file, writes the input and closes it, and
        // keeps the output in output_, which stays empty on timeout.
        const auto station = [&](const QStringList& arguments, const QByteArray& input) {
            QProcess web;
            install_.prepareEnvironment(web);
            web.setProcessChannelMode(QProcess::MergedChannels);
            web.start(testenv::binaryPath(QStringLiteral("src/station/valcorin-web")),
                      QStringList{QStringLiteral("--settings"), install_.settingsPath()} + arguments);
            // The input is the password, ended by a line feed.
            web.write(input);
            web.closeWriteChannel();
            // Empty when the program does not finish within 60 s.
            output_ = web.waitForFinished(60000) ? QString::fromUtf8(web.readAll()) : QString();
            // -1 on a crash, otherwise the program's own exit code.
            return web.exitStatus() == QProcess::NormalExit ? web.exitCode() : -1;
        };
        // The station can add an administrator on this database, reading the password from
        // standard input.
        QCOMPARE(station({"--add-user", "anna", "--role", "administrator"}, "correct horse\n"), 0);
        QVERIFY2(output_.contains(QStringLiteral("Ο χρήστης anna προστέθηκε")), qPrintable(output_));
        // The station's upgrade also finds nothing to add and prints no server notices.
        QCOMPARE(station({"--upgrade-database"}, {}), 0);
        QVERIFY2(!output_.contains(QStringLiteral("NOTICE")), qPrintable(output_));
        // The server program's upgrade agrees, with no notices either.
        QCOMPARE(run({"--upgrade-database"}), app::ExitSuccess);
        QVERIFY2(output_.startsWith(
                     QStringLiteral("Η βάση δεδομένων έχει ήδη όλους τους πίνακες αυτής της έκδοσης")) &&
                     !output_.contains(QStringLiteral("NOTICE")),
                 qPrintable(output_));
    }

    // A database that cannot be reached is explained as for every other command.
    void verifyAuditWithoutDatabase() {
        // A fresh installation, then pointed at a port with no server.
        QVERIFY(prepare());
        // A listener on an ephemeral port that is closed again, so the port is very likely to
        // refuse connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        // Points the settings at that port on the loopback address.
        app::SettingsStore settings(install_.settingsPath());
        for (const auto& [key, value] :
             {std::pair{"DBType", QStringLiteral("2")}, std::pair{"DBDataSource", QStringLiteral("vcdb")},
              std::pair{"DBServerIP", QStringLiteral("127.0.0.1")}, std::pair{"DBServerPORT", port}})
            QVERIFY(settings.WriteSetting(QStringLiteral("AppSettings"), QLatin1String(key), value));
        // A connection failure exits with failure, not the usage code.
        QCOMPARE(run({"--verify-audit"}), app::ExitFailure);
        // The error prefix and the explanation of causes are printed, as for other commands.
        QVERIFY2(output_.startsWith(QStringLiteral("VALCORIN Server [Σφάλμα] ")) &&
                     output_.contains(QStringLiteral("Πιθανά αίτια και προτεινόμενες λύσεις")),
                 qPrintable(output_));
    }

    // --report, headless and beside a running window: the PDF written whole, or a message and exit
    // code 1 that leave the file named as it was (an earlier report stays) and nothing beside it.
    void report_data() {
        // report() makes a relative file name absolute under the installation folder.
        QTest::addColumn<QStringList>("arguments"); // FILE in the folder: "r.pdf"
        // The expected exit code.
        QTest::addColumn<int>("exit");
        // Either the whole output, or its start when it lacks a final line feed (see report()).
        QTest::addColumn<QString>("output");
        // The prefix of every error line.
        const QString error = QStringLiteral("VALCORIN Server [Σφάλμα] ");
        // The reason after it comes from the system, so rows expecting this prefix match only the
        // start.
        const QString unwritable = error + QStringLiteral("Το αρχείο %1 δεν μπορεί να γραφτεί: ");
        // A date alone stands for midnight at the start and for the last second of that day at the
        // end.
        QTest::newRow("written") << QStringList{"VC2-5", "2026-01-01", "2026-01-31", "r.pdf"}
                                 << app::ExitSuccess
                                 << QStringLiteral(
                                        "VALCORIN Server [Πληροφορία] Η αναφορά του συστήματος με serial "
                                        "number VC2-5 για την περίοδο 2026-01-01 00:00:00 έως 2026-01-31 "
                                        "23:59:59 γράφτηκε στο αρχείο r.pdf.\n");
        // A start after the end gives the empty-period error, with both ends shown in full.
        QTest::newRow("reversed") << QStringList{"VC2-5", "2026-02-01", "2026-01-31", "r.pdf"}
                                  << app::ExitFailure
                                  << error + QStringLiteral(
                                                 "Η περίοδος της αναφοράς είναι κενή: η αρχή της "
                                                 "(2026-02-01 00:00:00) δεν είναι πριν από το τέλος της "
                                                 "(2026-01-31 23:59:59).\n");
        // The two ends name the same instant, one without seconds and one with; equal ends count
        // as empty.
        QTest::newRow("empty") << QStringList{"VC2-5", "2026-01-05T10:00", "2026-01-05T10:00:00", "r.pdf"}
                               << app::ExitFailure
                               << error +
                                      QStringLiteral("Η περίοδος της αναφοράς είναι κενή: η αρχή της "
                                                     "(2026-01-05 10:00:00) δεν είναι πριν από το τέλος της "
                                                     "(2026-01-05 10:00:00).\n");
        // An impossible month, another date order, and an hour without minutes are all rejected
        // with the accepted forms.
        for (const char* date : {"2026-13-01", "01/05/2026", "2026-01-05T10"})
            QTest::addRow("unparsable %s", date)
                << QStringList{"VC2-5", "2026-01-01", date, "r.pdf"} << app::ExitFailure
                << error + QStringLiteral("Η ημερομηνία \"%1\" δεν αναγνωρίζεται: γράψτε YYYY-MM-DD ή "
                                          "YYYY-MM-DDTHH:MM[:SS].\n")
                               .arg(QLatin1String(date));
        // One serial that has no row at all, and one whose row has SyI_Used 0; both count as not
        // registered.
        for (const char* serial : {"VC9-9999", "VC2-9"})
            QTest::addRow("not registered: %s", serial)
                << QStringList{serial, "2026-01-01", "2026-01-31", "r.pdf"} << app::ExitFailure
                << error + QStringLiteral("Δεν υπάρχει καταχωρημένο σύστημα με serial number %1 !\n")
                               .arg(QLatin1String(serial));
        // A folder that does not exist; the system's reason is part of the line.
        QTest::newRow("folder missing")
            << QStringList{"VC2-5", "2026-01-01", "2026-01-31", "none/r.pdf"} << app::ExitFailure
            << unwritable.arg("none/r.pdf") + QStringLiteral("δεν υπάρχει τέτοιο αρχείο ή φάκελος\n");
        // No one, root neither, makes a file there.
        QTest::newRow("folder not writable")
            << QStringList{"VC2-5", "2026-01-01", "2026-01-31", "/proc/r.pdf"} << app::ExitFailure
            << unwritable.arg("/proc/r.pdf");
        // The folder itself as file name.
        QTest::newRow("a folder") << QStringList{"VC2-5", "2026-01-01", "2026-01-31", "."} << app::ExitFailure
                                  << unwritable.arg(".");
        // Three values give the usage error and exit code.
        QTest::newRow("values missing") << QStringList{"VC2-5", "2026-01-01", "r.pdf"} << app::ExitUsage
                                        << QStringLiteral("Το --report θέλει 4 τιμές.\nχρήση: ");
    }
    // Each row runs headless while the instance lock is held, then checks the files and, for a
    // success, the PDF's text.
    void report() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, output);
        QVERIFY(prepare());
        // One used system with one sensor and one record in the period, and one system that is
        // registered but not used.
        for (const char* statement :
             {"INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Used) VALUES ('VC2-5', "
              "'VALCORIN-2', 1)",
              "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used) VALUES ('VC2-9', 0)",
              "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, "
              "SeI_Maxlimit, "
              "SeI_Maxlimitused, SeI_Used) VALUES ('VC2-5', 1, 'ΘΑΛΑΜΟΣ', 8.0, 1, 1)",
              "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value) "
              "VALUES "
              "('VC2-5', 1, '2026-01-05 10:00:00', 9.5)"})
            QVERIFY(QSqlQuery(install_.probe()).exec(QString::fromUtf8(statement)));
        // The installation folder, in which the report is written.
        const QDir folder(install_.folder);
        // Every row's file is named r.pdf in this folder, except absolute paths and the paths
        // under a missing folder.
        const QString earlier = folder.filePath(QStringLiteral("r.pdf"));
        QFile file(earlier);
        // Seven bytes that must still be there after every failed row.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier") == 7);
        file.close();
        // The files of the folder but for the database's.
        const auto files = [&folder] {
            QStringList names = folder.entryList(QDir::Files);
            names.removeIf([](const QString& n) { return n.startsWith(QLatin1String("vcdb.db")); });
            return names;
        };
        // The listing before the run, compared with the one after it.
        const QStringList before = files();
        // Holding the instance lock as a window would; the report still runs beside it.
        QLockFile window(install_.instanceLockPath());
        QVERIFY(window.tryLock(0));

        // A relative name is resolved against the folder; absolute paths and "." as such are left
        // as given.
        QString target = arguments.last();
        if (QDir::isRelativePath(target))
            arguments.last() = folder.filePath(target);
        // Headless: no platform and no display variables.
        QCOMPARE(run(QStringList{"--report"} + arguments, 0, true), exit);
        // replace also changes output_ itself: full folder paths become relative names, and the
        // folder alone becomes ".".
        const QString shown =
            output_.replace(folder.path() + u'/', QString()).replace(folder.path(), QStringLiteral("."));
        // A failure whose expected text lacks the final line feed must start with it and end a
        // line, since the reason is added. Usage rows must start with theirs. All others must
        // match exactly.
        QVERIFY2(exit == app::ExitFailure && !output.endsWith(u'\n')
                     ? shown.startsWith(output) && shown.endsWith(u'\n')
                 : exit == app::ExitUsage ? shown.startsWith(output)
                                          : shown == output,
                 qPrintable(shown));
        // No temporary or partial file is left in the folder.
        QCOMPARE(files(), before);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // On failure the earlier file keeps its seven bytes.
        if (exit != app::ExitSuccess) {
            QCOMPARE(written, QByteArray("earlier"));
            return;
        }
        // A PDF begins with this signature.
        QVERIFY(written.startsWith("%PDF-"));
        QProcess text;
        // The PDF is converted to text by an external tool, so its content can be searched.
        text.start(QStringLiteral("pdftotext"), {earlier, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        // simplified collapses line breaks and repeated spaces, so words split across lines still
        // match.
        const QString extracted = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        // The serial and the numbered sensor name appear in the report.
        QVERIFY2(extracted.contains(QStringLiteral("VC2-5")) &&
                     extracted.contains(QStringLiteral("1. ΘΑΛΑΜΟΣ")),
                 qPrintable(extracted));
    }

    // Nothing that writes runs beside a window on the same settings or a server on the same
    // database, a list beside any; wrong arguments print the usage.
    void refusals() {
        // One installation for all the checks below.
        QVERIFY(prepare());
        {
            // Held by this process, so the process ID in the message is the test's own.
            QLockFile server(install_.instanceLockPath());
            QVERIFY(server.tryLock(0));
            // Listing runs beside a window on the same settings.
            QCOMPARE(run({"--list-systems"}), app::ExitSuccess);
            // A write is refused; the message names the settings file and the holder's process ID.
            QCOMPARE(run({"--remove-system", "VC2-1", "--yes"}), app::ExitFailure);
            QCOMPARE(output_,
                     QStringLiteral("VALCORIN Server [Σφάλμα] Η εφαρμογή VALCORIN Server εκτελείται ήδη "
                                    "με αυτές τις παραμέτρους (αρχείο %1, διεργασία %2). Τερματίστε την και "
                                    "δώστε ξανά την εντολή.\n")
                         .arg(install_.settingsPath())
                         .arg(QCoreApplication::applicationPid()));
        }
        {
            // A server under other settings scans the same database file.
            QLockFile server(install_.database + QStringLiteral(".server-lock"));
            // A lock held beside the database file, as a server under other settings would hold
            // it.
            QVERIFY(server.tryLock(0));
            // Both commands that write are refused. Registration is refused before any connection,
            // so the address needs no listener.
            for (const QStringList& command : {QStringList{"--remove-system", "VC2-1", "--yes"},
                                               QStringList{"--register", "127.0.0.1:4001"}}) {
                QCOMPARE(run(command), app::ExitFailure);
                // The message includes DatabaseHeld and names the process holding the lock.
                QVERIFY2(output_.contains(db::DatabaseHeld) &&
                             output_.contains(QString::number(QCoreApplication::applicationPid())),
                         qPrintable(output_));
            }
            // Listing only reads, so it runs beside this lock too.
            QCOMPARE(run({"--list-systems"}), app::ExitSuccess);
        }
        // A command without its value gives the usage exit code.
        QCOMPARE(run({"--register"}), app::ExitUsage);
        QVERIFY(output_.startsWith(QStringLiteral("Το --register θέλει μια τιμή.\nχρήση: ")));
    }
};

// QCoreApplication with no GUI is enough for QProcess, timers and sockets. The window itself is
// only started in the child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
