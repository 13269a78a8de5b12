/*
 * Turns the program's arguments into at most one command with its target, file, --code and
 * --yes/--no answer, and runs that command on a console instead of the window. CommandLineMain
 * parses first and returns nothing when there is no command, option or --help, so the caller
 * starts the window. Otherwise it makes a QCoreApplication and then prints the usage or the parse
 * error, hands --service to RunService, or calls RunCommandLine. RunCommandLine makes a database
 * file at once for --init-database. Every other command first holds the single-instance lock and
 * passes the setup checks, then opens the database and goes to the helpers here or in ConsoleLink.
 */
#include "app/CommandLine.h"

#include "app/AppInfo.h"
#include "app/ConsoleLink.h"
#include "app/DatabaseLock.h"
#include "app/GeneralSettings.h"
#include "app/ServiceMode.h"
#include "app/SettingsCommands.h"
#include "app/SettingsStore.h"
#include "app/SingleInstance.h"
#include "app/Texts.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "link/DeviceLink.h"
#include "registry/Registration.h"
#include "registry/SecurityCode.h"
#include "registry/SystemRows.h"
#include "ui/ConsoleWindowSystem.h"
#include "ui/Grid.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <unistd.h>

namespace app {

namespace {

using Command = CommandLine::Command;

// The commands and how many values each takes.
struct CommandName {
    const char* name;
    Command command;
    // 0 for no value, 1 for the target (after '=' or as the next argument), 2 for the target
    // followed by a file that must be the next argument.
    int values;
};
// Looked up by exact, case-sensitive name in ParseCommandLine, so each name may appear only once;
// the order does not matter.
constexpr CommandName Commands[] = {
    {"--register", Command::Register, 1},
    {"--list-systems", Command::ListSystems, 0},
    {"--remove-system", Command::RemoveSystem, 1},
    {"--export-settings", Command::ExportSettings, 2},
    {"--apply-settings", Command::ApplySettings, 2},
    {"--service", Command::Service, 0},
    {"--init-database", Command::InitDatabase, 1},
};

// Prints the captions of the system list's grid header, then one tab-separated line per registered
// system; with none registered only the header line is printed. A failed query prints the
// explanation of the database error instead.
int listSystems(db::DbConnection& database, ui::ConsoleWindowSystem& console) {
    db::DbError error;
    const std::optional<QList<QStringList>> rows = registry::RegisteredSystems(database, &error);
    if (!rows) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, db::ExplainFailure(database.kind(), error));
        return ExitFailure;
    }
    QStringList captions;
    for (const ui::GridColumn& column : ui::ParseGridHeader(registry::SystemListHeader))
        captions.append(column.caption);
    console.printLine(captions.join(u'\t'));
    for (const QStringList& row : *rows)
        console.printLine(row.join(u'\t'));
    return ExitSuccess;
}

int removeSystem(db::DbConnection& database, ui::ConsoleWindowSystem& console, const QString& serial) {
    // RemoveSystem may ask on the console, where --yes or --no answers for the operator; any
    // result but Removed or NotFound fails with no further message here.
    switch (registry::RemoveSystem(database, console, Title, serial)) {
    case registry::Removal::Removed:
        return ExitSuccess;
    case registry::Removal::NotFound:
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                        text::NoSuchSystem + serial + QStringLiteral(" !"));
        return ExitFailure;
    default:
        return ExitFailure;
    }
}

int registerSystem(const SettingsStore& settings, db::DbConnection& database,
                   ui::ConsoleWindowSystem& console, const CommandLine& line) {
    ConsoleLink link(settings, database, console, line.code);
    const bool serial = NamesSerialPort(line.target);
    console.inputAnswers.append(serial ? line.target.mid(3) : line.target);
    const auto kind = serial ? registry::LoggerKind::Serial : registry::LoggerKind::Network;
    return registry::RegisterSystem(link.context(), kind) ? ExitSuccess : ExitFailure;
}

} // namespace

// True for "COM" in any case followed only by digits: "com12" is a port, "COM1a" and "host:4001"
// are not, and "COM" alone counts because a check over no characters holds.
bool NamesSerialPort(const QString& target) {
    const QStringView port = QStringView(target).mid(3);
    return target.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) &&
           std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    bool help = false;
    QStringList unknown;
    const auto fail = [&parsed](const QString& error) {
        parsed.error = error;
        return parsed;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        std::optional<QString> value;
        // Only an argument starting with "--" is split, at its first '=': "--register=COM3"
        // becomes the name "--register" with the value "COM3".
        if (const qsizetype equals = argument.indexOf(u'=');
            argument.startsWith(QLatin1String("--")) && equals > 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
        }
        // Uses the inline value if there is one, otherwise consumes the next argument whatever it
        // looks like, so "--code --yes" takes "--yes" as the code; nothing comes back only at the
        // end of the list.
        const auto takeValue = [&]() -> std::optional<QString> {
            if (!value && i + 1 < arguments.size())
                value = arguments[++i];
            return value;
        };
        const auto named =
            std::find_if(std::begin(Commands), std::end(Commands),
                         [&argument](const CommandName& c) { return argument == QLatin1String(c.name); });
        if (named != std::end(Commands)) {
            if (line.command != Command::None)
                return fail(QStringLiteral("only one command at a time"));
            line.command = named->command;
            if (named->values > 0) {
                // An empty value, as in "--register=", is refused like a missing one.
                if (!takeValue() || value->isEmpty())
                    return fail(argument + QStringLiteral(" needs a value"));
                line.target = *value;
                if (named->values > 1) {
                    // The file is never taken inline: it must be the next argument, non-empty and
                    // not starting with "--"; "--export-settings=ABC out.txt" and
                    // "--export-settings ABC out.txt" both parse alike.
                    if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() ||
                        arguments[i + 1].startsWith(QLatin1String("--")))
                        return fail(argument + QStringLiteral(" needs a file"));
                    line.file = arguments[++i];
                }
            } else if (value) {
                // A command without values still fails when given one inline, as in
                // "--list-systems=x".
                return fail(argument + QStringLiteral(" takes no value"));
            }
        } else if (argument == QLatin1String("--code")) {
            if (!takeValue())
                return fail(QStringLiteral("--code needs a value"));
            line.code = *value;
        } else if (argument == QLatin1String("--yes") || argument == QLatin1String("--no")) {
            const bool yes = argument == QLatin1String("--yes");
            // Repeating the same answer is allowed; only mixing the two fails.
            if (line.answer && *line.answer != yes)
                return fail(QStringLiteral("--yes and --no exclude each other"));
            line.answer = yes;
        } else if (argument == QLatin1String("--help")) {
            help = true;
        } else {
            // Unknown arguments are kept rather than refused, so the checks after the loop decide
            // what they mean.
            unknown.append(argument);
        }
    }
    const bool options = line.code || line.answer;
    // With no command and none of --code, --yes, --no or --help, even unknown arguments are
    // ignored and the window starts.
    if (line.command == Command::None && !options && !help)
        return parsed; // no command of the command line: the window starts
    // --help alone, even with unknown arguments, asks for the usage; next to a command it is
    // ignored.
    if (help && line.command == Command::None && !options) {
        parsed.usage = true;
        return parsed;
    }
    if (line.command == Command::None)
        return fail(QStringLiteral("--code, --yes and --no go with a command"));
    if (!unknown.isEmpty())
        return fail(QStringLiteral("unknown argument ") + unknown.first());
    if (line.code && (line.command == Command::ListSystems || line.command == Command::RemoveSystem ||
                      line.command == Command::Service || line.command == Command::InitDatabase))
        return fail(QStringLiteral("--code goes with --register, --export-settings and --apply-settings"));
    // Only --register, --remove-system and --apply-settings accept --yes or --no.
    if (line.answer && (line.command == Command::ListSystems || line.command == Command::ExportSettings ||
                        line.command == Command::Service || line.command == Command::InitDatabase))
        return fail(QStringLiteral("this command asks nothing"));
    return parsed;
}

QString CommandLineUsage() {
    return QStringLiteral("usage: valcorin-server --register COMn|HOST:PORT [--code CODE] [--yes|--no]\n"
                          "       valcorin-server --list-systems\n"
                          "       valcorin-server --remove-system SERIAL [--yes|--no]\n"
                          "       valcorin-server --export-settings SERIAL FILE [--code CODE]\n"
                          "       valcorin-server --apply-settings SERIAL FILE [--code CODE] [--yes|--no]\n"
                          "       valcorin-server --service\n"
                          "       valcorin-server --init-database FILE\n"
                          "Without a command the server's window starts.\n");
}

// The console writes to out and reads answers from the terminal descriptor; a given --yes or --no
// is preset as the answer to its questions.
int RunCommandLine(const CommandLine& line, QIODevice& out, int terminal) {
    ui::ConsoleWindowSystem console(out, terminal);
    console.setAnswer(line.answer);
    const auto fail = [&console](const QString& text) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text);
        return ExitFailure;
    };
    // Done before the setup checks, which refuse a configured database file that does not exist
    // yet, the very case this command serves.
    if (line.command == Command::InitDatabase)
        return MakeDatabaseFile(console, line.target) ? ExitSuccess : ExitFailure;
    // The lock is held to the end: no server starts on these settings meanwhile.
    SingleInstance instance;
    const SettingsStore settings;
    // Refuses when another server already runs for this user or the settings or database file were
    // never set up; otherwise instance keeps its lock until return.
    if (const std::optional<Refusal> refusal = RefusalWithoutWindow(instance, settings))
        return fail(refusal->text);
    db::DbConnection database;
    // What changes the database or talks to loggers keeps off a database that a server under other
    // settings (another user, another machine) scans, as the window and the service do; a list
    // disturbs no one.
    DatabaseLock lock(CollectorFrom(settings));
    // Every command but the list takes the database lock through the open hook, whenever the
    // connection opens.
    if (line.command != Command::ListSystems)
        database.setOnOpen(
            [&lock](db::DbConnection& db, db::DbError* error) { return lock.take(db, error); });
    if (!database.open(ConnectionParametersFrom(settings, false)))
        return fail(db::ExplainFailure(database.kind(), database.lastError()));
    // Service and None are not run here and InitDatabase returned above, so they end with
    // ExitUsage.
    switch (line.command) {
    case Command::ListSystems:
        return listSystems(database, console);
    case Command::RemoveSystem:
        return removeSystem(database, console, line.target);
    case Command::Register:
        return registerSystem(settings, database, console, line);
    case Command::ExportSettings:
    case Command::ApplySettings:
        return RunSettingsFileCommand(settings, database, console, line);
    case Command::None:
    case Command::Service:
    case Command::InitDatabase:
        break;
    }
    return ExitUsage;
}

std::optional<int> CommandLineMain(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.error.isEmpty() && !parsed.usage && parsed.line.command == Command::None)
        return std::nullopt;
    // The core application is made only after parsing has ruled out the window.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(Title);
    QCoreApplication::setApplicationVersion(VersionText());
    QFile out;
    if (parsed.usage) {
        // Asked-for usage goes to standard output with success; a parse error goes to standard
        // error, followed by the usage, with ExitUsage.
        out.open(stdout, QIODevice::WriteOnly);
        out.write(CommandLineUsage().toUtf8());
        return ExitSuccess;
    }
    if (!parsed.error.isEmpty()) {
        out.open(stderr, QIODevice::WriteOnly);
        out.write((parsed.error + u'\n' + CommandLineUsage()).toUtf8());
        return ExitUsage;
    }
    if (parsed.line.command == Command::Service) {
        // The service logs to unbuffered standard error; other commands print to unbuffered
        // standard output and read answers from standard input.
        out.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
        return RunService(out);
    }
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return RunCommandLine(parsed.line, out, STDIN_FILENO);
}

} // namespace app
