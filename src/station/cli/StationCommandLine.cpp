/*
 * Parses the command line and runs one of the station's commands: serving the pages, adding a
 * user, lifting a log-in lock, or adding the station's tables to a database. StationMain answers
 * --help and --version before anything else. It then starts libsodium and reads the settings file,
 * and goes on to the command only when the set-up is complete and the settings have no problem.
 * Each command opens its own database connection, prints results in Greek on standard output and
 * errors on standard error, and returns an exit code.
 */
#include "station/cli/StationCommandLine.h"

#include "audit/AuditTrail.h"
#include "base/SettingsStore.h"
#include "base/SystemSignals.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "report/ReportPdf.h"
#include "station/Logging.h"
#include "station/Reasons.h"
#include "station/Station.h"
#include "station/StationTrail.h"
#include "station/Texts.h"
#include "station/accounts/Accounts.h"
#include "station/accounts/LoginLocks.h"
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

// Writes UTF-8 and flushes at once, so a prompt without a line end shows before the read that
// follows it.
void print(FILE* stream, const QString& text, bool line = true) {
    const QByteArray bytes = (line ? text + u'\n' : text).toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

// One line from standard input, without its line end; echo off while a terminal types it.
QString readLine(bool terminal) {
    // saved is filled and restored only when terminal is true.
    termios saved{};
    if (terminal) {
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards anything typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    // Reads one byte at a time and stops at a newline or at end of input. At end of input it
    // returns whatever was read, which may be empty.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off, the user's Enter printed nothing, so this newline moves the terminal to
        // the next line.
        print(stderr, {});
    }
    // Drops the carriage return of a CRLF line end, as from a file piped in with such line ends.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The roles as the pages name them.
QString roleTitle(Role role) {
    // Administrator breaks out to the return below, which also covers any value outside the three
    // cases.
    switch (role) {
    case Role::Viewer:
        return QStringLiteral("παρατηρητής");
    case Role::Operator:
        return QStringLiteral("χειριστής");
    case Role::Administrator:
        break;
    }
    return QStringLiteral("διαχειριστής");
}

// The password for --add-user; nothing, with the reason printed, when none was given.
std::optional<QString> askPassword() {
    // At a terminal the password is asked twice with prompts and echo off. From a pipe, a single
    // line is read once, without prompts.
    const bool terminal = isatty(STDIN_FILENO);
    if (terminal)
        print(stderr, QStringLiteral("Κωδικός πρόσβασης: "), false);
    const QString password = readLine(terminal);
    if (terminal) {
        print(stderr, QStringLiteral("Ο ίδιος κωδικός ξανά: "), false);
        if (readLine(true) != password) {
            print(stderr, QStringLiteral("Οι δύο κωδικοί διαφέρουν: δεν προστέθηκε χρήστης."));
            return std::nullopt;
        }
    }
    // Weakness returns an empty text for an acceptable password; any other result refuses it.
    if (!passwords::Weakness(password).isEmpty()) {
        print(stderr, text::WeakPassword + QStringLiteral(" Δεν προστέθηκε χρήστης."));
        return std::nullopt;
    }
    return password;
}

// When opening fails, prints DatabaseFault's text for the configured database and its error.
bool openDatabase(db::DbConnection& conn, const StationSettings& settings) {
    if (conn.open(settings.database))
        return true;
    print(stderr, DatabaseFault(settings.database, conn.lastError()) + u'.');
    return false;
}

// A command that failed on an open database: what the database said, after the Greek.
QString databaseSaid(const db::DbConnection& conn) {
    return QStringLiteral(" (") + DatabaseMessage(conn.lastError().description) + u')';
}

int addUser(const StationSettings& settings, const QString& name, Role role) {
    // The name is checked before the password is asked, so a bad name fails without anyone typing
    // a password.
    if (!UserNameFault(name).isEmpty()) {
        print(stderr,
              QStringLiteral("Το όνομα χρήστη πρέπει να έχει 1 έως 64 χαρακτήρες, χωρίς κενά στην "
                             "αρχή ή στο τέλος και χωρίς χαρακτήρες ελέγχου: δεν προστέθηκε χρήστης."));
        return ExitFailure;
    }
    const std::optional<QString> password = askPassword();
    if (!password)
        return ExitFailure;
    db::DbConnection conn;
    if (!openDatabase(conn, settings))
        return ExitFailure;
    // The command-line program is recorded as the actor that added the user.
    switch (AddStationUser(conn, name, role, *password, audit::LocalActor(audit::program::CommandLine))) {
    case AddUser::Added:
        print(stdout, QStringLiteral("Ο χρήστης %1 προστέθηκε με ρόλο %2 (%3).")
                          .arg(name, roleTitle(role), RoleName(role)));
        return ExitSuccess;
    case AddUser::Exists:
        print(stderr, QStringLiteral("Υπάρχει ήδη χρήστης %1: δεν προστέθηκε.").arg(name));
        return ExitFailure;
    // Failed falls through to the message below. That message suggests the tables may be missing
    // and adds the database's own error.
    case AddUser::Failed:
        break;
    }
    print(stderr, QStringLiteral("Δεν προστέθηκε χρήστης. Έχει η βάση δεδομένων τους πίνακες του σταθμού; "
                                 "Τους προσθέτει η εντολή %1.")
                          .arg(UpgradeCommand) +
                      databaseSaid(conn));
    return ExitFailure;
}

int unlock(const StationSettings& settings, const QString& name) {
    db::DbConnection conn;
    if (!openDatabase(conn, settings))
        return ExitFailure;
    switch (UnlockName(conn, name, audit::LocalActor(audit::program::CommandLine))) {
    case Unlock::Unlocked:
        print(stdout, QStringLiteral("Το κλείδωμα σύνδεσης του ονόματος χρήστη %1 άρθηκε.").arg(name));
        return ExitSuccess;
    case Unlock::NotLocked:
        print(stderr, QStringLiteral("Το όνομα χρήστη %1 δεν είναι κλειδωμένο.").arg(name));
        return ExitFailure;
    // NoTable means the locks table is missing, which is reported as nothing being locked.
    case Unlock::NoTable:
        print(stderr,
              QStringLiteral("Η βάση δεδομένων δεν έχει τον πίνακα κλειδωμάτων (Station_Login_Locks): "
                             "κανένα όνομα δεν είναι κλειδωμένο. Τον προσθέτει η εντολή %1.")
                  .arg(UpgradeCommand));
        return ExitFailure;
    case Unlock::Failed:
        break;
    }
    print(stderr, QStringLiteral("Το κλείδωμα δεν άρθηκε.") + databaseSaid(conn));
    return ExitFailure;
}

int upgradeDatabase(const StationSettings& settings) {
    db::DbConnection conn;
    if (!openDatabase(conn, settings))
        return ExitFailure;
    // Every database kind other than a file gets the PostgreSQL schema.
    const db::SchemaKind kind =
        conn.kind() == db::DbKind::File ? db::SchemaKind::Sqlite : db::SchemaKind::PostgreSql;
    QString error;
    if (!db::RunSchemaScript(conn.database(), db::ProjectTablesScript(kind), &error)) {
        print(stderr, QStringLiteral("Οι πίνακες του σταθμού και το ίχνος ελέγχου δεν δημιουργήθηκαν (%1)")
                          .arg(DatabaseMessage(error)));
        return ExitFailure;
    }
    print(stdout, QStringLiteral("Οι πίνακες του σταθμού και το ίχνος ελέγχου (Audit_Trail) υπάρχουν: %1.")
                      .arg(DatabasePlace(settings.database)));
    return ExitSuccess;
}

int serve(StationSettings settings, const QString& listen) {
    // --listen overrides the settings' address and port for this run only. A value that does not
    // parse exits with the usage code.
    if (!listen.isEmpty() && !ParseListen(listen, &settings.listenAddress, &settings.listenPort)) {
        print(stderr, QStringLiteral("--listen %1: δεν είναι ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ\n").arg(listen) + StationUsage());
        return ExitUsage;
    }
    Station station(settings);
    QString error;
    if (!station.start(&error)) {
        print(stderr, error + u'.');
        return ExitFailure;
    }
    base::SystemSignals signals;
    // A close request quits the event loop, and the station is destroyed when serve returns.
    QObject::connect(&signals, &base::SystemSignals::closeRequested, qApp, [] {
        qCInfo(lcStation) << "ending on a signal";
        QCoreApplication::quit();
    });
    // An event loop that ends with anything but 0 counts as a failure.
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
        // Example: --role=viewer splits into --role and viewer. An = at the start, or in an
        // argument not starting with --, is not split.
        if (const qsizetype eq = argument.indexOf(u'='); argument.startsWith(QLatin1String("--")) && eq > 0) {
            value = argument.mid(eq + 1);
            argument.truncate(eq);
        }
        const auto take = [&](QString* into) {
            // Without an =value, the next argument is taken unless it starts with --. So
            // "--settings --listen x" fails on --settings.
            if (!value && i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                value = arguments[++i];
            // An empty value, as in --settings=, counts as missing.
            if (!value || value->isEmpty())
                return false;
            *into = *value;
            return true;
        };
        if (argument == QLatin1String("--settings")) {
            if (!take(&line.settings))
                return fail(QStringLiteral("Το --settings θέλει ένα αρχείο."));
        } else if (argument == QLatin1String("--listen")) {
            if (!take(&line.listen))
                return fail(QStringLiteral("Το --listen θέλει ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ."));
        } else if (argument == QLatin1String("--add-user")) {
            if (!take(&line.user))
                return fail(QStringLiteral("Το --add-user θέλει ένα όνομα χρήστη."));
            commands.append(Command::AddUser);
        } else if (argument == QLatin1String("--unlock")) {
            if (!take(&line.user))
                return fail(QStringLiteral("Το --unlock θέλει ένα όνομα χρήστη."));
            commands.append(Command::Unlock);
        } else if (argument == QLatin1String("--role")) {
            if (!take(&line.role))
                return fail(QStringLiteral("Το --role θέλει viewer, operator ή administrator."));
        } else if (argument == QLatin1String("--upgrade-database") && !value) {
            commands.append(Command::UpgradeDatabase);
        } else if (argument == QLatin1String("--version") && !value) {
            commands.append(Command::Version);
        } else if (argument == QLatin1String("--help") && !value) {
            commands.append(Command::Usage);
        } else if (argument == QLatin1String("--password")) {
            // --password is refused with or without a value, so a password never appears in the
            // arguments.
            return fail(QStringLiteral("Ο κωδικός πρόσβασης δεν δίνεται ποτέ ως όρισμα: ζητείται."));
        } else {
            // Any other argument, including a stray word after a flag that takes no value, ends
            // parsing and is quoted in the error.
            return fail(QStringLiteral("Δεν αναγνωρίζεται: ") + arguments[i]);
        }
    }
    // Two commands are refused even when they are the same one, as in --unlock a --unlock b.
    if (commands.size() > 1)
        return fail(QStringLiteral("Μία εντολή κάθε φορά."));
    // With no command given, the station serves the pages.
    line.command = commands.isEmpty() ? Command::Serve : commands.first();
    // The role must be one that RoleFromName recognizes.
    if (line.command == Command::AddUser && !RoleFromName(line.role))
        return fail(QStringLiteral("Το --add-user θέλει --role viewer, operator ή administrator."));
    if (line.command != Command::AddUser && !line.role.isEmpty())
        return fail(QStringLiteral("Το --role δίνεται μόνο με το --add-user."));
    if (line.command != Command::Serve && !line.listen.isEmpty())
        return fail(QStringLiteral("Το --listen δίνεται μόνο όταν ο σταθμός εξυπηρετεί τις σελίδες."));
    // --version and --help also refuse --settings; --listen and --role are already refused by the
    // checks above.
    if ((line.command == Command::Version || line.command == Command::Usage) && !line.settings.isEmpty())
        return fail(QStringLiteral("Τα --version και --help δίνονται μόνα τους."));
    return line;
}

QString StationUsage() {
    return QStringLiteral(
        "χρήση: valcorin-web [--settings ΑΡΧΕΙΟ] [--listen ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ]\n"
        "       valcorin-web --add-user ΟΝΟΜΑ --role viewer|operator|administrator [--settings ΑΡΧΕΙΟ]\n"
        "       valcorin-web --unlock ΟΝΟΜΑ [--settings ΑΡΧΕΙΟ]\n"
        "       valcorin-web --upgrade-database [--settings ΑΡΧΕΙΟ]\n"
        "       valcorin-web --version\n"
        "Οι παράμετροι είναι το αρχείο παραμέτρων του διακομιστή (η βάση δεδομένων) με την ενότητα "
        "[Station].\n"
        "Το --add-user ζητά τον κωδικό πρόσβασης στο τερματικό, αλλιώς διαβάζει μία γραμμή από την τυπική "
        "είσοδο.\n"
        "Το --unlock αίρει το κλείδωμα ενός ονόματος χρήστη μετά από πολλές αποτυχημένες συνδέσεις.\n"
        "Το --upgrade-database προσθέτει τους πίνακες του σταθμού και το ίχνος ελέγχου σε παλαιότερη βάση.");
}

int StationMain(int argc, char** argv) {
    // A report's PDF is painted with the fonts of a GUI application; the station shows no window.
    const std::unique_ptr<QCoreApplication> application = report::ApplicationForPdf(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("valcorin-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VALCORIN_VERSION));
    // The program's own name is dropped before parsing.
    const StationCommandLine line = ParseStationCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty()) {
        print(stderr, line.error + u'\n' + StationUsage());
        return ExitUsage;
    }
    // Help and version need neither libsodium nor the settings, so they are answered before either
    // is touched.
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
    // A negative result means libsodium could not start, and no password could then be hashed or
    // checked.
    if (sodium_init() < 0) {
        print(stderr,
              QStringLiteral("Η βιβλιοθήκη libsodium δεν ξεκινά: ο σταθμός δεν μπορεί να ελέγξει κωδικούς."));
        return ExitFailure;
    }
    // A relative --settings path is made absolute against the current directory.
    const base::SettingsStore store(line.settings.isEmpty() ? base::SettingsStore::defaultPath()
                                                            : QFileInfo(line.settings).absoluteFilePath());
    QString problem;
    const StationSettings settings = ReadStationSettings(store, &problem);
    // Without what the site has to set up, the station would serve on defaults and fail every log-in.
    if (const std::optional<QString> missing = MissingSetup(store, settings)) {
        print(stderr, *missing);
        // Serving gets its own exit code for an incomplete set-up; every other command gets the
        // ordinary failure code.
        return line.command == Command::Serve ? ExitNotConfigured : ExitFailure;
    }
    // A problem is reported only after the set-up check has passed, together with the settings
    // file's path.
    if (!problem.isEmpty()) {
        print(stderr, problem + QStringLiteral(" (στο αρχείο ") + store.filePath() + QStringLiteral(")."));
        return ExitFailure;
    }
    switch (line.command) {
    case Command::AddUser:
        // The parser has already checked the role, so RoleFromName is known to hold a value here.
        return addUser(settings, line.user, *RoleFromName(line.role));
    case Command::Unlock:
        return unlock(settings, line.user);
    case Command::UpgradeDatabase:
        return upgradeDatabase(settings);
    default:
        return serve(settings, line.listen);
    }
}

} // namespace station
