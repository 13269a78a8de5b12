/*
 * Binds a Unix datagram socket at the given path and, through a read notifier on the Qt event
 * loop, splits each received datagram into newline-separated messages kept in order with their
 * arrival times; the query methods search those lists. asService prepares a child process's
 * environment so it reports to that socket.
 */
#include "support/NotifySocket.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifySocket::NotifySocket(const QString& path)
    : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy copies at most sizeof sun_path - 1 bytes and always terminates, so a longer path is
    // cut short instead of overrunning the buffer.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    // bound_ is false both when the socket could not be made and when bind fails, for example
    // because a file already exists at the path.
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buffer[4096];
        // One recv takes one datagram; on a datagram socket anything past 4096 bytes of a longer
        // one is discarded.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        // "READY=1\nSTATUS=up\n" becomes two messages; empty lines are dropped.
        const QStringList lines = QString::fromUtf8(buffer, int(n)).split(u'\n', Qt::SkipEmptyParts);
        messages.append(lines);
        // Every line of one datagram gets the same timestamp, which keeps arrivals index-aligned
        // with messages.
        arrivals.append(QList<qint64>(lines.size(), QDateTime::currentMSecsSinceEpoch()));
    });
}

NotifySocket::~NotifySocket() {
    // The notifier goes first so it never watches a descriptor that is already closed.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool NotifySocket::any(const QString& prefix) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const QString& m) { return m.startsWith(prefix); });
}

qint64 NotifySocket::arrival(const QString& message) const {
    const qsizetype at = messages.indexOf(message);
    // indexOf matches the whole text exactly and finds the first occurrence, so a repeated message
    // reports its earliest arrival.
    return at < 0 ? -1 : arrivals[at];
}

QString NotifySocket::lastStatus() const {
    const QString key = QStringLiteral("STATUS=");
    // Walking from the end makes the newest status win; mid strips the "STATUS=" prefix.
    for (auto m = messages.crbegin(); m != messages.crend(); ++m)
        if (m->startsWith(key))
            return m->mid(key.size());
    return {};
}

void asService(QProcess& process, const NotifySocket& socket, int watchdogMs) {
    QProcessEnvironment env = process.processEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
    if (watchdogMs > 0)
        env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(watchdogMs * 1000));
    process.setProcessEnvironment(env);
}
