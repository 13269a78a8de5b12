#include "app/service/ServicePause.h"

#include <QDeadlineTimer>
#include <QFile>

#include <sys/stat.h>

namespace app {

namespace {

// No line of the conversation is longer; a connection that sends more is no command of ours.
constexpr qint64 LongestLine = 64;

} // namespace

QString PauseSocketPath(const QString& settingsFile) {
    return settingsFile + QStringLiteral(".commands");
}

PauseRule::Action PauseRule::line(int client, const QByteArray& text) {
    if (text == pause::Resume)
        return gone(client);
    if (text != pause::Pause || client == holder_)
        return {};
    if (holder_ >= 0)
        return {client, pause::Busy};
    holder_ = client;
    Action action;
    action.closeDown = true;
    return action;
}

PauseRule::Action PauseRule::gone(int client) {
    if (client != holder_)
        return {};
    holder_ = -1;
    Action action;
    // Still closing down: the scan goes on after its step, or connects again once it has closed.
    action.resume = paused_;
    paused_ = false;
    return action;
}

PauseRule::Action PauseRule::closedDown() {
    Action action;
    if (holder_ < 0) {
        action.resume = true; // the command went away while the scan closed down
        return action;
    }
    paused_ = true;
    action.client = holder_;
    action.answer = pause::Paused;
    action.release = true;
    return action;
}

PauseServer::~PauseServer() {
    // The service is ending: its commands' connections close without a word to the rule.
    for (const auto& [id, socket] : clients_)
        socket->disconnect(this);
}

bool PauseServer::listen(const QString& path, QString* error) {
    // A socket left by a service that died; two services on one settings file are kept apart by
    // the database lock taken before this.
    QLocalServer::removeServer(path);
    // Only this user (and root) may connect, from the moment the socket exists. (Qt's own access
    // option binds at a longer temporary path first, which a long settings path does not fit.)
    const mode_t mask = ::umask(0077);
    const bool listening = server_.listen(path);
    ::umask(mask);
    if (!listening || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = listening ? QStringLiteral("its permissions cannot be set") : server_.errorString();
        server_.close();
        return false;
    }
    connect(&server_, &QLocalServer::newConnection, this, &PauseServer::accept);
    return true;
}

void PauseServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        const int id = next_++;
        clients_[id] = socket;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, id] {
            while (socket->canReadLine())
                apply(rule_.line(id, socket->readLine().trimmed()));
            if (socket->bytesAvailable() > LongestLine)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, id] {
            clients_.erase(id);
            socket->deleteLater();
            apply(rule_.gone(id));
        });
    }
}

void PauseServer::scanClosedDown() {
    apply(rule_.closedDown());
}

void PauseServer::apply(const PauseRule::Action& action) {
    if (action.closeDown && onCloseDown)
        onCloseDown();
    if (action.release && onRelease)
        onRelease();
    if (const auto client = clients_.find(action.client); client != clients_.end()) {
        client->second->write(action.answer + '\n');
        client->second->flush();
    }
    if (action.resume && onResume)
        onResume();
}

PauseClient::Outcome PauseClient::request(const QString& socketPath, const std::function<void()>& waiting,
                                          int timeoutMs) {
    socket_.connectToServer(socketPath);
    if (!socket_.waitForConnected(2000))
        return Outcome::NoService;
    socket_.write(QByteArray(pause::Pause) + '\n');
    if (!socket_.waitForBytesWritten(2000))
        return Outcome::Failed;
    if (waiting)
        waiting();
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket_.canReadLine()) {
        if (socket_.state() != QLocalSocket::ConnectedState || deadline.hasExpired() ||
            !socket_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return Outcome::Failed;
    }
    const QByteArray answer = socket_.readLine().trimmed();
    if (answer == pause::Paused)
        return Outcome::Paused;
    return answer == pause::Busy ? Outcome::Busy : Outcome::Failed;
}

} // namespace app
