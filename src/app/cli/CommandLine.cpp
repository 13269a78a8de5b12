#include "app/cli/CommandLine.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/cli/ConsoleLink.h"
#include "app/cli/RegisterChecks.h"
#include "app/cli/ReportCommand.h"
#include "app/server/Server.h"
#include "app/service/ServiceMain.h"
#include "app/service/ServicePause.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/NewDatabase.h"
#include "editor/SettingsFile.h"
#include "registry/Registration.h"
#include "registry/SystemRows.h"
#include "report/ReportPdf.h"
#include "ui/ConsoleWindowSystem.h"
#include "ui/Grid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace app {

namespace {

using Command = CommandLine::Command;

// How long a command waits for the service to end the step in progress and close its scan down.
constexpr int PauseWaitMs = 120000;

// The commands and how many values each takes.
struct CommandName {
    const char* name;
    Command command;
    int values;
};
constexpr CommandName Commands[] = {
    {"--register", Command::Register, 1},
    {"--list-systems", Command::ListSystems, 0},
    {"--remove-system", Command::RemoveSystem, 1},
    {"--export-settings", Command::ExportSettings, 2},
    {"--apply-settings", Command::ApplySettings, 2},
    {"--service", Command::Service, 0},
    {"--init-database", Command::InitDatabase, 1},
    {"--upgrade-database", Command::UpgradeDatabase, 0},
    {"--verify-audit", Command::VerifyAudit, 0},
    {"--report", Command::Report, 4},
};

QString commandName(Command command) {
    const auto named = std::find_if(std::begin(Commands), std::end(Commands),
                                    [command](const CommandName& c) { return c.command == command; });
    return named != std::end(Commands) ? QLatin1String(named->name) : QString();
}

// Qt's own options, which the window's application takes out of the arguments (with one dash or
// two), and whether each takes the next argument as its value.
struct QtOption {
    const char* name;
    bool value;
};
constexpr QtOption QtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"display", true},         {"geometry", true},
    {"qwindowgeometry", true}, {"title", true},
    {"qwindowtitle", true},    {"icon", true},
    {"qwindowicon", true},     {"name", true},
    {"session", true},         {"style", true},
    {"stylesheet", true},      {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

// Whether the argument is one of Qt's options (-style=fusion carries its value): whether it takes
// the next argument as its value; nothing when it is none of them.
std::optional<bool> qtOptionValue(const QString& argument) {
    QStringView name(argument);
    if (!name.startsWith(u'-'))
        return std::nullopt;
    name = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    const bool inline_ = equals >= 0;
    if (inline_)
        name = name.left(equals);
    for (const QtOption& option : QtOptions) {
        if (name == QLatin1String(option.name))
            return option.value && !inline_;
    }
    return std::nullopt;
}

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

int removeSystem(db::DbConnection& database, ui::ConsoleWindowSystem& console, const QString& serial,
                 audit::Trail* trail) {
    switch (registry::RemoveSystem(database, console, Title, serial, trail)) {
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

// The tables a schema script makes, as it names them.
QStringList tablesMadeBy(const QString& script) {
    static const QRegularExpression create(
        QStringLiteral("CREATE\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (QRegularExpressionMatchIterator i = create.globalMatch(script); i.hasNext();)
        tables.append(i.next().captured(1));
    return tables;
}

// Those of the tables the database lacks (a PostgreSQL database names them in lower case).
QStringList missingTables(db::DbConnection& database, const QStringList& tables) {
    QStringList present = database.database().tables();
    for (QString& name : present)
        name = name.toLower();
    QStringList missing;
    for (const QString& table : tables)
        if (!present.contains(table.toLower()))
            missing.append(table);
    return missing;
}

// The project's own tables added where they are missing. Their scripts may run again on a database
// that has them (they add an index an older version lacked), but for Oracle's, which runs only
// where its table is missing.
int upgradeDatabase(db::DbConnection& database, ui::ConsoleWindowSystem& console) {
    const db::SchemaKind kind = database.kind() == db::DbKind::File         ? db::SchemaKind::Sqlite
                                : database.kind() == db::DbKind::PostgreSql ? db::SchemaKind::PostgreSql
                                                                            : db::SchemaKind::Oracle;
    const QString script = db::ProjectTablesScript(kind);
    const QStringList tables = tablesMadeBy(script);
    const QStringList before = missingTables(database, tables);
    QString why;
    if ((kind != db::SchemaKind::Oracle || !before.isEmpty()) &&
        !db::RunSchemaScript(database.database(), script, &why)) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::NotUpgraded + why);
        return ExitFailure;
    }
    if (before.isEmpty())
        console.printLine(
            QStringLiteral("Η βάση δεδομένων έχει ήδη όλους τους πίνακες αυτής της έκδοσης (%1): "
                           "δεν προστέθηκε τίποτα.")
                .arg(tables.join(QStringLiteral(", "))));
    else
        console.printLine(QStringLiteral("Προστέθηκαν οι πίνακες: ") + before.join(QStringLiteral(", ")));
    return ExitSuccess;
}

// The audit trail's chain read and judged: intact or where it broke.
int verifyAudit(db::DbConnection& database, ui::ConsoleWindowSystem& console) {
    const std::optional<bool> present = audit::TrailPresent(database);
    const std::optional<audit::Verdict> verdict =
        present.value_or(false) ? audit::Verify(database) : std::nullopt;
    if (!present || (*present && !verdict)) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                        db::ExplainFailure(database.kind(), database.lastError()));
        return ExitFailure;
    }
    if (!*present) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::NoAuditTrail);
        return ExitFailure;
    }
    console.printLine(audit::VerdictText(*verdict));
    return verdict->intact() ? ExitSuccess : ExitFailure;
}

// The operating-system user the command runs as.
QString osUser() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

// The device of --register's COM port, when it names one.
std::optional<SerialPortPath> serialPortOf(const CommandLine& line, const SettingsStore& settings) {
    if (line.command != Command::Register || !NamesSerialPort(line.target))
        return std::nullopt;
    return SerialPortPathOf(settings, line.target.mid(3).toInt());
}

int registerSystem(Server& server, ui::ConsoleWindowSystem& console, const CommandLine& line) {
    // The device is free of a paused service by now: whatever else holds it is told here, with
    // the device, rather than as the dialog's "not available or used by another application".
    if (const std::optional<SerialPortPath> port = serialPortOf(line, server.settings)) {
        if (const DeviceCheck check = TryOpenSerialDevice(port->device);
            check.problem != DeviceProblem::None) {
            console.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                            SerialDeviceText(*port, check, osUser()));
            return ExitFailure;
        }
    }
    ConsoleLink link(server, console, line.code);
    const bool serial = NamesSerialPort(line.target);
    const auto kind = serial ? registry::LoggerKind::Serial : registry::LoggerKind::Network;
    const QString entered = serial ? line.target.mid(3) : line.target;
    return registry::RegisterSystem(link.context(), kind, entered) ? ExitSuccess : ExitFailure;
}

// What a command can be refused for before any server is asked to pause: --register's address, and
// the device of its COM port as far as it can be seen unopened.
std::optional<QString> refusalBeforePause(const CommandLine& line, const SettingsStore& settings) {
    if (line.command != Command::Register)
        return std::nullopt;
    if (std::optional<QString> wrong = RegisterTargetProblem(line.target))
        return wrong;
    if (const std::optional<SerialPortPath> port = serialPortOf(line, settings)) {
        if (const DeviceCheck check = InspectSerialDevice(port->device); check.problem != DeviceProblem::None)
            return SerialDeviceText(*port, check, osUser());
    }
    return std::nullopt;
}

} // namespace

bool NamesSerialPort(const QString& target) {
    const QStringView port = QStringView(target).mid(3);
    return target.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) &&
           std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    bool help = false;
    bool version = false;
    QStringList unknown;
    const auto fail = [&parsed](const QString& error) {
        parsed.error = error;
        return parsed;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(u'=');
            argument.startsWith(QLatin1String("--")) && equals > 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
        }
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
                return fail(QStringLiteral("Δίνεται μία μόνο εντολή κάθε φορά."));
            line.command = named->command;
            if (named->values > 0) {
                if (!takeValue() || value->isEmpty())
                    return fail(QStringLiteral("Το %1 θέλει μια τιμή.").arg(argument));
                line.target = *value;
                // The values after the first: the last is the file.
                for (int more = 1; more < named->values; ++more) {
                    if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() ||
                        arguments[i + 1].startsWith(QLatin1String("--")))
                        return fail(
                            named->values > 2
                                ? QStringLiteral("Το %1 θέλει %2 τιμές.").arg(argument).arg(named->values)
                                : QStringLiteral("Το %1 θέλει ένα αρχείο.").arg(argument));
                    line.middle.append(arguments[++i]);
                }
                if (!line.middle.isEmpty())
                    line.file = line.middle.takeLast();
            } else if (value) {
                return fail(QStringLiteral("Το %1 δεν παίρνει τιμή.").arg(argument));
            }
        } else if (argument == QLatin1String("--code")) {
            if (!takeValue())
                return fail(QStringLiteral("Το --code θέλει μια τιμή."));
            line.code = *value;
        } else if (argument == QLatin1String("--settings")) {
            if (!takeValue() || value->isEmpty())
                return fail(QStringLiteral("Το --settings θέλει ένα αρχείο."));
            line.settings = *value;
        } else if (argument == QLatin1String("--yes") || argument == QLatin1String("--no")) {
            const bool yes = argument == QLatin1String("--yes");
            if (line.answer && *line.answer != yes)
                return fail(QStringLiteral("Τα --yes και --no δεν δίνονται μαζί."));
            line.answer = yes;
        } else if (argument == QLatin1String("--help")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (const std::optional<bool> qtValue = qtOptionValue(arguments[i])) {
            if (*qtValue && ++i >= arguments.size())
                return fail(QStringLiteral("Το %1 θέλει μια τιμή.").arg(arguments[i - 1]));
        } else {
            unknown.append(arguments[i]);
        }
    }
    if (!unknown.isEmpty())
        return fail((unknown.first().startsWith(u'-') ? QStringLiteral("Άγνωστη επιλογή: ")
                                                      : QStringLiteral("Απρόσμενο όρισμα: ")) +
                    unknown.first());
    const bool options = line.code || line.answer;
    if (line.command == Command::None && !options && !help && !version)
        return parsed; // no command of the command line: the window starts
    if ((help || version) && line.command == Command::None && !options) {
        parsed.usage = help;
        parsed.version = !help;
        return parsed;
    }
    if (line.command == Command::None)
        return fail(QStringLiteral("Τα --code, --yes και --no δίνονται μαζί με μια εντολή."));
    if (help || version)
        return fail(QStringLiteral("Τα --help και --version δίνονται μόνα τους."));
    const bool takesCode = line.command == Command::Register || line.command == Command::ExportSettings ||
                           line.command == Command::ApplySettings;
    if (line.code && !takesCode)
        return fail(QStringLiteral(
            "Το --code δίνεται μόνο με τα --register, --export-settings και --apply-settings."));
    const bool asks = line.command == Command::Register || line.command == Command::RemoveSystem ||
                      line.command == Command::ApplySettings;
    if (line.answer && !asks)
        return fail(QStringLiteral("Αυτή η εντολή δεν κάνει ερωτήσεις: τα --yes και --no δεν χρειάζονται."));
    return parsed;
}

QString CommandLineUsage() {
    return QStringLiteral(
        "χρήση: valcorin-server --register COMn|ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ [--code ΚΩΔΙΚΟΣ] [--yes|--no]\n"
        "       valcorin-server --list-systems\n"
        "       valcorin-server --remove-system ΣΕΙΡΙΑΚΟΣ [--yes|--no]\n"
        "       valcorin-server --export-settings ΣΕΙΡΙΑΚΟΣ ΑΡΧΕΙΟ [--code ΚΩΔΙΚΟΣ]\n"
        "       valcorin-server --apply-settings ΣΕΙΡΙΑΚΟΣ ΑΡΧΕΙΟ [--code ΚΩΔΙΚΟΣ] [--yes|--no]\n"
        "       valcorin-server --service\n"
        "       valcorin-server --init-database ΑΡΧΕΙΟ\n"
        "       valcorin-server --upgrade-database\n"
        "       valcorin-server --verify-audit\n"
        "       valcorin-server --report ΣΕΙΡΙΑΚΟΣ ΑΠΟ ΕΩΣ ΑΡΧΕΙΟ\n"
        "       valcorin-server --version\n"
        "Το --settings ΑΡΧΕΙΟ δίνεται με κάθε εντολή και με το παράθυρο: το αρχείο παραμέτρων που\n"
        "χρησιμοποιείται αντί του αρχείου του χρήστη (μιας υπηρεσίας, για εντολή που τρέχει δίπλα της).\n"
        "Το --report γράφει την αναφορά περιόδου ενός συστήματος σε PDF· τα ΑΠΟ και ΕΩΣ είναι τοπικοί\n"
        "χρόνοι, ΕΕΕΕ-ΜΜ-ΗΗ ή ΕΕΕΕ-ΜΜ-ΗΗTΩΩ:ΛΛ[:ΔΔ] (μια ημερομηνία μόνη της ως ΕΩΣ: το τέλος της ημέρας).\n"
        "Χωρίς εντολή ανοίγει το παράθυρο του διακομιστή.\n");
}

namespace {

// Runs a command on the opened database.
int runOn(Server& server, ui::ConsoleWindowSystem& console, const CommandLine& line,
          const QByteArray& settingsFile) {
    switch (line.command) {
    case Command::ListSystems:
        return listSystems(server.database, console);
    case Command::RemoveSystem:
        return removeSystem(server.database, console, line.target, &server.trail);
    case Command::Register:
        return registerSystem(server, console, line);
    case Command::ExportSettings:
    case Command::ApplySettings:
        return RunSettingsFileCommand(server, console, line, settingsFile);
    case Command::UpgradeDatabase:
        return upgradeDatabase(server.database, console);
    case Command::VerifyAudit:
        return verifyAudit(server.database, console);
    case Command::Report:
        return RunReportCommand(server.database, console, line);
    case Command::None:
    case Command::Service:
    case Command::InitDatabase:
        break;
    }
    return ExitUsage;
}

// What keeps a command that changes the database or talks to loggers from running beside a server
// on these settings: the service's pause (held by `pause` to its end), else the server lock of
// these settings (held by server.instance). The refusal when neither can be had.
std::optional<QString> takeTheSettings(PauseClient& pause, Server& server, ui::ConsoleWindowSystem& console) {
    const auto waiting = [&console] { console.printLine(text::PausingService); };
    switch (pause.request(PauseSocketPath(server.settings.filePath()), waiting, PauseWaitMs)) {
    case PauseClient::Outcome::Paused:
        return std::nullopt;
    case PauseClient::Outcome::Busy:
        return text::ServiceBusy;
    case PauseClient::Outcome::Failed:
        return text::ServiceDidNotPause;
    case PauseClient::Outcome::NoService:
        break;
    }
    if (!server.instance.acquire())
        return server.alreadyRunningText();
    return std::nullopt;
}

} // namespace

int RunCommandLine(const CommandLine& line, QIODevice& out, int terminal) {
    ui::ConsoleWindowSystem console(out, terminal);
    console.setAnswer(line.answer);
    const auto fail = [&console](const QString& text) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text);
        return ExitFailure;
    };
    if (line.command == Command::InitDatabase)
        return MakeDatabaseFile(console, line.target) ? ExitSuccess : ExitFailure;
    // The settings file is read before any lock is taken: a file that cannot be read at once is
    // refused without holding up a server.
    QByteArray settingsFile;
    if (line.command == Command::ApplySettings) {
        QString why;
        const std::optional<QByteArray> text = editor::ReadSettingsFile(line.file, &why);
        if (!text)
            return fail(why);
        settingsFile = *text;
    }
    Server server(SettingsFileOf(line), audit::program::CommandLine);
    if (const std::optional<Refusal> refusal = server.missingSetup())
        return fail(refusal->text);
    if (const std::optional<QString> refusal = refusalBeforePause(line, server.settings))
        return fail(*refusal);
    // Held to the end, and let go of after the database: the service connects again at once.
    PauseClient pause;
    // A list, a verification and a report write nothing and talk to no logger: they run beside any
    // server.
    const bool writes = line.command != Command::ListSystems && line.command != Command::VerifyAudit &&
                        line.command != Command::Report;
    if (writes) {
        if (const std::optional<QString> refusal = takeTheSettings(pause, server, console))
            return fail(*refusal);
        // What changes the database or talks to loggers keeps off a database that a server under
        // other settings (another user, another machine) scans, as the window and the service do.
        server.lockDatabase();
    }
    if (!server.openDatabase(false))
        return fail(db::ExplainFailure(server.database.kind(), server.database.lastError()));
    // What writes is recorded as a run of the command line; an upgrade's run once the upgrade has
    // made the trail it is recorded in.
    const QString command = commandName(line.command);
    const bool startFirst = writes && line.command != Command::UpgradeDatabase;
    if (startFirst && RecordStart(server.trail, server.database, command) && server.trail.missing())
        console.message(ui::Icon::Warning, ui::Buttons::Ok, Title, text::NoAuditTrail);
    const int code = runOn(server, console, line, settingsFile);
    if (writes) {
        if (!startFirst)
            RecordStart(server.trail, server.database, command);
        RecordStop(server.trail, server.database, command);
    }
    server.closeDatabase();
    return code;
}

QString SettingsFileOf(const CommandLine& line) {
    return line.settings.isEmpty() ? SettingsStore::defaultPath()
                                   : QFileInfo(line.settings).absoluteFilePath();
}

std::optional<int> CommandLineMain(int argc, char** argv, QString* settingsFile) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    *settingsFile = SettingsFileOf(parsed.line);
    if (parsed.error.isEmpty() && !parsed.usage && !parsed.version && parsed.line.command == Command::None)
        return std::nullopt;
    // A report paints its PDF with the fonts of a QGuiApplication, on no display.
    const std::unique_ptr<QCoreApplication> application =
        parsed.error.isEmpty() && parsed.line.command == Command::Report
            ? report::ApplicationForPdf(argc, argv)
            : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(Title);
    QCoreApplication::setApplicationVersion(VersionText());
    QFile out;
    if (parsed.usage || parsed.version) {
        out.open(stdout, QIODevice::WriteOnly);
        // As every program of the project says it: its name and the one version.
        out.write(
            (parsed.usage ? CommandLineUsage() : QStringLiteral("valcorin-server ") + VersionNumber() + u'\n')
                .toUtf8());
        return ExitSuccess;
    }
    if (!parsed.error.isEmpty()) {
        out.open(stderr, QIODevice::WriteOnly);
        out.write((parsed.error + u'\n' + CommandLineUsage()).toUtf8());
        return ExitUsage;
    }
    if (parsed.line.command == Command::Service) {
        out.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
        return RunService(out, *settingsFile);
    }
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return RunCommandLine(parsed.line, out, STDIN_FILENO);
}

} // namespace app
