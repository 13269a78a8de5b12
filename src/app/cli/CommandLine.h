#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

// The server's commands without windows, for sites without a desktop and for scripted
// commissioning:
//
//   valcorin-server --register COMn|HOST:PORT [--code CODE] [--yes|--no]
//   valcorin-server --list-systems
//   valcorin-server --remove-system SERIAL [--yes|--no]
//   valcorin-server --export-settings SERIAL FILE [--code CODE]
//   valcorin-server --apply-settings SERIAL FILE [--code CODE] [--yes|--no]
//   valcorin-server --service                 (service/ServiceMain.h)
//   valcorin-server --init-database FILE      a new SQLite database file with the tables
//   valcorin-server --upgrade-database        the tables of this version added to an older database
//   valcorin-server --verify-audit            the audit trail's chain checked
//   valcorin-server --report SERIAL FROM TO FILE   a period report as a PDF (cli/ReportCommand.h)
//   valcorin-server --version
//
// --settings FILE, with any of them or with the window, names the settings file instead of the
// user's own. Qt's own options (-platform offscreen, -style …) go to the window; anything else
// not understood prints the usage and ends with ExitUsage, nothing started.
//
// They run the registration and removal of the systems dialog through the console window system:
// every message is printed, questions are answered by --yes/--no, else asked on the terminal, else
// answered No; the security code is --code, else typed on the terminal. They open the database of
// the settings (no backup or compaction). A list runs always; the others run against a service on
// the same settings by pausing its scan for their duration (service/ServicePause.h), and are refused while
// the window runs on them. --verify-audit and --report, like the list, only read and run beside any
// server.
//
// What a command does to the database or to loggers is recorded in the audit trail, between the
// start and the stop of the command line's run.
namespace app {

struct CommandLine {
    enum class Command {
        None,
        Register,
        ListSystems,
        RemoveSystem,
        ExportSettings,
        ApplySettings,
        Service,
        InitDatabase,
        UpgradeDatabase,
        VerifyAudit,
        Report
    };
    Command command = Command::None;
    QString target;              // --register: COMn or HOST:PORT; the other commands: the serial number
    QString file;                // --export-settings, --apply-settings: the settings file; --report the PDF
    QStringList middle;          // the values between the serial number and the file (--report: FROM, TO)
    std::optional<QString> code; // --code
    std::optional<bool> answer;  // --yes (true) or --no (false)
    QString settings;            // --settings: the settings file; empty for the user's own
};

// Exit codes: success, a command that failed or did nothing (its message printed), arguments not
// understood (the usage printed).
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// The command the arguments (without the program name) ask for. Command::None when they name no
// command of the command line: the window starts. The error text when they are not understood;
// usage when they ask for the usage alone (--help), version for the version (--version).
struct ParsedCommandLine {
    CommandLine line;
    QString error;
    bool usage = false;
    bool version = false;
};
ParsedCommandLine ParseCommandLine(const QStringList& arguments);
// Whether --register's target is a serial port (COMn, any letter case) rather than a device
// server's HOST:PORT (a host called "comms-gw" too). The address entry checks the rest, with its
// own messages.
bool NamesSerialPort(const QString& target);

// How to call the commands.
QString CommandLineUsage();

// Runs a command: messages and prompts to `out`, questions and the code on the terminal
// descriptor when it is a terminal. Needs a QCoreApplication; returns the exit code.
int RunCommandLine(const CommandLine& line, QIODevice& out, int terminal);

// For main(): the exit code when the arguments name a command of the command line or are not
// understood (run with a QCoreApplication of its own, no display needed); nothing when the window
// should start, with *settingsFile the settings file it uses.
std::optional<int> CommandLineMain(int argc, char** argv, QString* settingsFile);

// The settings file a command line names, as an absolute path; the user's own when it names none.
QString SettingsFileOf(const CommandLine& line);

} // namespace app
