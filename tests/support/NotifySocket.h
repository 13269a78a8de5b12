#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QSocketNotifier;

// The service manager's end of the notify socket: every datagram the server sends, in order.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool bound() const { return bound_; }
    const QString& path() const { return path_; }
    int count(const QString& message) const { return int(messages.count(message)); }
    bool any(const QString& prefix) const;
    // The text of the last "STATUS=" message; empty before the first.
    QString lastStatus() const;

    // When the first message of this text arrived (ms since the epoch); -1 when none did.
    qint64 arrival(const QString& message) const;

    QStringList messages;
    QList<qint64> arrivals; // of each message, ms since the epoch

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The environment of a service: no display at all, the manager's socket, its watchdog (0: none).
void asService(QProcess& process, const NotifySocket& socket, int watchdogMs);
