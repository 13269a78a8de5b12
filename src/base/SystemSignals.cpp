/*
 * Forwards SIGTERM, SIGINT and SIGHUP to the Qt event loop through a socket pair. The handler
 * writes one byte into one end, and a QSocketNotifier on the other end wakes the loop. readSignal
 * then takes the byte and emits closeRequested. The constructor installs the handlers and the
 * destructor resets them to their defaults.
 */
#include "base/SystemSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace base {

namespace {

// File-level so that the C handler can reach it; both ends stay -1 when socketpair fails.
int signalPipe[2] = {-1, -1};

// Only write(), which is async-signal-safe, runs inside the handler; everything else happens on
// the event loop.
extern "C" void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

SystemSignals::SystemSignals(QObject* parent)
    : QObject(parent) {
    // On failure no handler is installed, so the signals keep their default action and
    // closeRequested is never emitted.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SystemSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

SystemSignals::~SystemSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void SystemSignals::readSignal() {
    char byte = 0;
    // Taking the byte empties the socket, so the notifier does not fire again for the same signal.
    [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
    Q_EMIT closeRequested();
}

} // namespace base
