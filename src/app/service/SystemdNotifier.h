#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace app {

// What the server tells the service manager that started it (systemd, through its notify socket):
// that start-up is done, a short status line, that a long start is still going on, and, while its
// event loop runs, that it is alive. Without a service manager (no NOTIFY_SOCKET, or a build
// without libsystemd) every call does nothing.
class SystemdNotifier : public QObject {
    Q_OBJECT

public:
    explicit SystemdNotifier(QObject* parent = nullptr);

    void ready();
    void stopping();
    void status(const QString& line);
    // Start-up takes longer than the manager's time-out: it is extended by `by` from now.
    void extendStartTimeout(std::chrono::milliseconds by);

    // Starts pinging the watchdog at half the interval the manager asks for (nothing when it asks
    // for none). The pings come from the event loop: a loop that stops turning stops them.
    void startWatchdog();

private:
    void notify(const QByteArray& state);

    bool present_ = false;
    std::chrono::milliseconds watchdogInterval_{0};
    QTimer watchdog_;
};

} // namespace app
