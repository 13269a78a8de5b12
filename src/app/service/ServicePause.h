#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

// A command run while the service scans: the command asks the service to pause, the service's scan
// closes down at the end of the step in progress as Disconnect does, the service lets go of the
// database and answers; the pause lasts as long as the command's connection, so a command that ends
// or dies lets the service connect again at once.
//
// The conversation, one line each way over a local socket beside the settings file (only the
// service's user and the administrators may connect): the command sends "pause"; the service
// answers "paused" once its scan is closed down and the database is free, or "busy" while another
// command holds the pause. "resume", or the connection closing, ends the pause.
namespace app {

namespace pause {
inline constexpr char Pause[] = "pause";
inline constexpr char Resume[] = "resume";
inline constexpr char Paused[] = "paused";
inline constexpr char Busy[] = "busy";
} // namespace pause

// The socket of the service that runs on this settings file: what a command and the service share
// is the settings file, not their environment (a unit's runtime folder is not a command's).
QString PauseSocketPath(const QString& settingsFile);

// What the service does as commands come and go and its scan closes down.
class PauseRule {
public:
    struct Action {
        int client = -1;        // whom to answer (-1: nobody)
        QByteArray answer;      // the line, without its end
        bool closeDown = false; // ask the scan to close down after its step
        bool release = false;   // the scan is closed down for a command: let go of the database
        bool resume = false;    // nobody wants the pause any more: connect again and scan
    };

    // A line from a command's connection.
    Action line(int client, const QByteArray& text);
    // A command's connection closed (the command ended or died).
    Action gone(int client);
    // The scan closed down because a pause was asked for.
    Action closedDown();

    // The scan should be closing down, or stay closed down.
    bool pauseWanted() const { return holder_ >= 0; }
    bool paused() const { return paused_; }

private:
    int holder_ = -1;     // the command that holds (or waits for) the pause
    bool paused_ = false; // the scan is closed down for it
};

// The service's end: the local server and the rule. The hooks are the service's: closing the scan
// down, letting go of the database, connecting again.
class PauseServer : public QObject {
    Q_OBJECT

public:
    ~PauseServer() override;

    std::function<void()> onCloseDown;
    std::function<void()> onRelease;
    std::function<void()> onResume;

    // Listens at the path, readable and writable by this user only; the error when it cannot.
    bool listen(const QString& path, QString* error);
    // The scan closed down while a pause was wanted.
    void scanClosedDown();
    bool pauseWanted() const { return rule_.pauseWanted(); }
    bool paused() const { return rule_.paused(); }

private:
    void accept();
    void apply(const PauseRule::Action& action);

    QLocalServer server_;
    PauseRule rule_;
    std::map<int, QLocalSocket*> clients_;
    int next_ = 0;
};

// The command's end: asks the service of a settings file to pause, and holds the pause while the
// object lives.
class PauseClient {
public:
    enum class Outcome {
        NoService, // no service listens on these settings
        Paused,    // the service's scan is closed down and its database free
        Busy,      // another command holds the service's pause
        Failed,    // the service did not pause in time, or went away meanwhile
    };
    // `waiting` is called once the service has taken the request, before the wait for its step.
    Outcome request(const QString& socketPath, const std::function<void()>& waiting, int timeoutMs);

private:
    QLocalSocket socket_;
};

} // namespace app
