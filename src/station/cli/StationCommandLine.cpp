#include "station/cli/StationCommandLine.h"

#include "audit/AuditTrail.h"
#include "base/SettingsStore.h"
#include "base/SystemSignals.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "report/ReportPdf.h"
#include "station/Logging.h"
#include "station/Station.h"
#include "station/accounts/Accounts.h"
#include "station/accounts/Passwords.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace station {

namespace {

using Command = StationCommandLine::Command;

void print(FILE* stream, const QString& text) {
    const QByteArray bytes = (text + u'\n').toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

// One line from standard input, without its line end; echo off while a terminal types it.
QString readLine(bool terminal) {
    termios saved{};
    if (terminal) {
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputc('\n', stderr);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The password for --add-user; nothing, with the reason printed, when none was given.
std::optional<QString> askPassword() {
    const bool terminal = isatty(STDIN_FILENO);
    if (terminal)
        fputs("Password: ", stderr);
    const QString password = readLine(terminal);
    if (terminal) {
        fputs("The same password again: ", stderr);
        if (readLine(true) != password) {
            print(stderr, QStringLiteral("the two passwords differ: no user added"));
            return std::nullopt;
        }
    }
    if (const QString weakness = passwords::Weakness(password); !weakness.isEmpty()) {
        print(stderr, weakness + QStringLiteral(": no user added"));
        return std::nullopt;
    }
    return password;
}

QString place(const db::ConnectionParameters& p) {
    return p.kind == db::DbKind::File
               ? p.file
               : p.dataSource + u'@' + (p.serverIp.isEmpty() ? QStringLiteral("local") : p.serverIp);
}

bool openDatabase(db::DbConnection& conn, const StationSettings& settings) {
    if (conn.open(settings.database))
        return true;
    print(stderr, QStringLiteral("the database %1 does not open: %2")
                      .arg(place(settings.database), conn.lastError().description));
    return false;
}

int addUser(const StationSettings& settings, const QString& name, Role role) {
    const std::optional<QString> password = askPassword();
    if (!password)
        return ExitFailure;
    db::DbConnection conn;
    if (!openDatabase(conn, settings))
        return ExitFailure;
    switch (AddStationUser(conn, name, role, *password, audit::LocalActor(audit::program::CommandLine))) {
    case AddUser::Added:
        print(stdout, QStringLiteral("user %1 added as %2").arg(name, RoleName(role)));
        return ExitSuccess;
    case AddUser::Exists:
        print(stderr, QStringLiteral("a user %1 exists already").arg(name));
        return ExitFailure;
    case AddUser::Failed:
        break;
    }
    print(stderr, QStringLiteral("no user added: %1 (has the database the station's tables? "
                                 "valcorin-web --upgrade-database adds them)")
                      .arg(conn.lastError().description));
    return ExitFailure;
}

int upgradeDatabase(const StationSettings& settings) {
    db::DbConnection conn;
    if (!openDatabase(conn, settings))
        return ExitFailure;
    if (conn.kind() == db::DbKind::Oracle) {
        print(stderr, QStringLiteral("the station does not run on an Oracle database"));
        return ExitFailure;
    }
    const db::SchemaKind kind =
        conn.kind() == db::DbKind::File ? db::SchemaKind::Sqlite : db::SchemaKind::PostgreSql;
    QString error;
    if (!db::RunSchemaScript(conn.database(), db::ProjectTablesScript(kind), &error)) {
        print(stderr, QStringLiteral("the station's tables and the audit trail were not made: ") + error);
        return ExitFailure;
    }
    print(stdout, QStringLiteral("the station's tables and the audit trail (Audit_Trail) are in place in ") +
                      place(settings.database));
    return ExitSuccess;
}

int serve(StationSettings settings, const QString& listen) {
    if (!listen.isEmpty() && !ParseListen(listen, &settings.listenAddress, &settings.listenPort)) {
        print(stderr, QStringLiteral("--listen %1 is not ADDRESS:PORT").arg(listen));
        return ExitUsage;
    }
    Station station(settings);
    QString error;
    if (!station.start(&error)) {
        print(stderr, error);
        return ExitFailure;
    }
    base::SystemSignals signals;
    QObject::connect(&signals, &base::SystemSignals::closeRequested, qApp, [] {
        qCInfo(lcStation) << "ending on a signal";
        QCoreApplication::quit();
    });
    return QCoreApplication::exec() == 0 ? ExitSuccess : ExitFailure;
}

} // namespace

StationCommandLine ParseStationCommandLine(const QStringList& arguments) {
    StationCommandLine line;
    const auto fail = [&line](const QString& error) {
        line.error = error;
        return line;
    };
    QList<Command> commands;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        std::optional<QString> value;
        if (const qsizetype eq = argument.indexOf(u'='); argument.startsWith(QLatin1String("--")) && eq > 0) {
            value = argument.mid(eq + 1);
            argument.truncate(eq);
        }
        const auto take = [&](QString* into) {
            if (!value && i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                value = arguments[++i];
            if (!value || value->isEmpty())
                return false;
            *into = *value;
            return true;
        };
        if (argument == QLatin1String("--settings")) {
            if (!take(&line.settings))
                return fail(QStringLiteral("--settings needs a file"));
        } else if (argument == QLatin1String("--listen")) {
            if (!take(&line.listen))
                return fail(QStringLiteral("--listen needs ADDRESS:PORT"));
        } else if (argument == QLatin1String("--add-user")) {
            if (!take(&line.user))
                return fail(QStringLiteral("--add-user needs a name"));
            commands.append(Command::AddUser);
        } else if (argument == QLatin1String("--role")) {
            if (!take(&line.role))
                return fail(QStringLiteral("--role needs viewer, operator or administrator"));
        } else if (argument == QLatin1String("--upgrade-database") && !value) {
            commands.append(Command::UpgradeDatabase);
        } else if (argument == QLatin1String("--version") && !value) {
            commands.append(Command::Version);
        } else if (argument == QLatin1String("--help") && !value) {
            commands.append(Command::Usage);
        } else if (argument == QLatin1String("--password")) {
            return fail(QStringLiteral("the password is never an argument: it is asked for"));
        } else {
            return fail(QStringLiteral("not understood: ") + arguments[i]);
        }
    }
    if (commands.size() > 1)
        return fail(QStringLiteral("one command at a time"));
    line.command = commands.isEmpty() ? Command::Serve : commands.first();
    if (line.command == Command::AddUser && !RoleFromName(line.role))
        return fail(QStringLiteral("--add-user needs --role viewer, operator or administrator"));
    if (line.command != Command::AddUser && !line.role.isEmpty())
        return fail(QStringLiteral("--role goes with --add-user"));
    if (line.command != Command::Serve && !line.listen.isEmpty())
        return fail(QStringLiteral("--listen goes with serving the pages"));
    if ((line.command == Command::Version || line.command == Command::Usage) && !line.settings.isEmpty())
        return fail(QStringLiteral("--version and --help go alone"));
    return line;
}

QString StationUsage() {
    return QStringLiteral(
        "usage: valcorin-web [--settings FILE] [--listen ADDRESS:PORT]\n"
        "       valcorin-web --add-user NAME --role viewer|operator|administrator [--settings FILE]\n"
        "       valcorin-web --upgrade-database [--settings FILE]\n"
        "       valcorin-web --version\n"
        "The settings are the server's settings file (the database) with its section [Station].\n"
        "--add-user asks for the password on the terminal, else reads one line of standard input.");
}

int StationMain(int argc, char** argv) {
    // A report's PDF is painted with the fonts of a GUI application; the station shows no window.
    const std::unique_ptr<QCoreApplication> application = report::ApplicationForPdf(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("valcorin-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VALCORIN_VERSION));
    const StationCommandLine line = ParseStationCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty()) {
        print(stderr, line.error + u'\n' + StationUsage());
        return ExitUsage;
    }
    switch (line.command) {
    case Command::Usage:
        print(stdout, StationUsage());
        return ExitSuccess;
    case Command::Version:
        print(stdout, QStringLiteral("valcorin-web " VALCORIN_VERSION));
        return ExitSuccess;
    default:
        break;
    }
    if (sodium_init() < 0) {
        print(stderr, QStringLiteral("libsodium does not start"));
        return ExitFailure;
    }
    const base::SettingsStore store(line.settings.isEmpty() ? base::SettingsStore::defaultPath()
                                                            : QFileInfo(line.settings).absoluteFilePath());
    QString problem;
    const StationSettings settings = ReadStationSettings(store, &problem);
    if (!problem.isEmpty()) {
        print(stderr, problem + QStringLiteral(" (in ") + store.filePath() + u')');
        return ExitFailure;
    }
    switch (line.command) {
    case Command::AddUser:
        return addUser(settings, line.user, *RoleFromName(line.role));
    case Command::UpgradeDatabase:
        return upgradeDatabase(settings);
    default:
        return serve(settings, line.listen);
    }
}

} // namespace station
