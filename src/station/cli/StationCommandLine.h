#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// The program valcorin-web:
//
//   valcorin-web [--settings FILE] [--listen ADDRESS:PORT]    serve the pages
//   valcorin-web --add-user NAME --role viewer|operator|administrator [--settings FILE]
//   valcorin-web --unlock NAME [--settings FILE]
//   valcorin-web --upgrade-database [--settings FILE]
//   valcorin-web --version
//
// The password of --add-user comes from the terminal without echo (asked twice), else as one line
// of standard input; never from an argument. Everything it says is Greek.
namespace station {

struct StationCommandLine {
    enum class Command { Serve, AddUser, Unlock, UpgradeDatabase, Version, Usage };
    Command command = Command::Serve;
    QString settings; // empty: the user's own settings file
    QString listen;
    QString user; // --add-user, --unlock
    QString role;
    QString error; // not understood: why
};

// Exit codes, as the server's: success, a command that failed (its message printed), arguments not
// understood (the usage printed), and for serving what the site has still to set up (the settings
// file, the server's confirmed settings, the database file): the service manager does not restart
// the station for it (RestartPreventExitStatus=6), nothing changes until the site acts.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitNotConfigured = 6;

StationCommandLine ParseStationCommandLine(const QStringList& arguments);
QString StationUsage();

// The program: returns its exit code.
int StationMain(int argc, char** argv);

} // namespace station
