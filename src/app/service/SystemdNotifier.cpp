/*
 * Sends state lines to systemd through sd_notify, but only in a build with libsystemd and only
 * when NOTIFY_SOCKET is set. The constructor reads the watchdog interval once, and startWatchdog
 * turns it into a timer whose pings go through the same notify path.
 */
#include "app/service/SystemdNotifier.h"

#ifdef VALCORIN_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace app {

SystemdNotifier::SystemdNotifier(QObject* parent)
    : QObject(parent) {
#ifdef VALCORIN_HAVE_SYSTEMD
    present_ = qEnvironmentVariableIsSet("NOTIFY_SOCKET");
    uint64_t usec = 0;
    // sd_watchdog_enabled reports microseconds, so 20000000 µs becomes 20000 ms here; a result of
    // zero or below leaves the interval at 0 and the watchdog off.
    if (present_ && sd_watchdog_enabled(0, &usec) > 0)
        watchdogInterval_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
#endif
    connect(&watchdog_, &QTimer::timeout, this, [this] { notify("WATCHDOG=1"); });
}

void SystemdNotifier::notify(const QByteArray& state) {
#ifdef VALCORIN_HAVE_SYSTEMD
    if (present_)
        sd_notify(0, state.constData());
#else
    Q_UNUSED(state)
#endif
}

void SystemdNotifier::ready() {
    notify("READY=1");
}

void SystemdNotifier::stopping() {
    notify("STOPPING=1");
}

void SystemdNotifier::status(const QString& line) {
    // One line: the manager shows it as it is.
    notify("STATUS=" + line.simplified().toUtf8());
}

void SystemdNotifier::extendStartTimeout(std::chrono::milliseconds by) {
    notify("EXTEND_TIMEOUT_USEC=" + QByteArray::number(qint64(by.count()) * 1000));
}

void SystemdNotifier::startWatchdog() {
    if (watchdogInterval_.count() <= 0)
        return;
    notify("WATCHDOG=1");
    // The first ping goes out at once, then one every half interval, never less than 1 ms: a 20000
    // ms interval pings every 10000 ms.
    watchdog_.start(std::max<qint64>(1, watchdogInterval_.count() / 2));
}

} // namespace app
