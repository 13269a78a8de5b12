/*
 * Hosts one simulated logger. The constructor copies the scenario's speed-up, baud and round-trip
 * time and wires a 200 ms timer. start builds the logger, preloads its backlog, applies the logger
 * faults, opens a TCP server or a pseudo-terminal, then applies the wire timing and line faults.
 * tick then advances the logger's clock by real elapsed time times the speed-up. The registry and
 * announcement strings follow the same transport choice.
 */
#include "sim/program/LoggerHost.h"

#include "base/Clock.h"
#include "sim/link/PtyFrameEndpoint.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"

#include <cmath>

namespace sim {

LoggerHost::LoggerHost(const ScenarioLogger& spec, const Scenario& scenario, QObject* parent)
    : QObject(parent)
    , spec_(spec)
    , speedup_(scenario.speedup)
    , baud_(scenario.baud)
    , rttMs_(scenario.rttMs) {
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &LoggerHost::tick);
}

LoggerHost::~LoggerHost() = default;

bool LoggerHost::start(QString* error) {
    // The logger's clock starts at the scenario's clock when one is given, else at the system
    // clock's present time.
    logger_ = std::make_unique<Logger>(spec_.setup, spec_.clock.value_or(base::SystemClock().now()));
    // backlogHours wins when positive; backlogPages is used only when the hours are zero or less.
    if (spec_.backlogHours > 0)
        logger_->preloadHours(spec_.backlogHours);
    else
        logger_->preloadBacklog(spec_.backlogPages);
    // Faults are applied before any endpoint opens, so a bad fault key fails start without leaving
    // a listener behind.
    if (!ApplyFaults(*logger_, spec_.faults, error))
        return false;
    if (spec_.transport == ScenarioLogger::Tcp) {
        auto server = std::make_unique<TcpFrameServer>(*logger_);
        if (!server->listen(spec_.tcpPort)) {
            *error = QStringLiteral("%1: cannot listen on 127.0.0.1:%2")
                         .arg(spec_.setup.serialNumber)
                         .arg(spec_.tcpPort);
            return false;
        }
        // The port is read back from the server rather than taken from the scenario, so the
        // announced and registered port is the one actually bound.
        port_ = server->port();
        endpoint_ = std::move(server);
    } else {
        auto pty = std::make_unique<PtyFrameEndpoint>(*logger_);
        QString why;
        if (!pty->open(&why)) {
            *error = QStringLiteral("%1: no pseudo-terminal (%2)").arg(spec_.setup.serialNumber, why);
            return false;
        }
        ptyPath_ = pty->devicePath();
        endpoint_ = std::move(pty);
    }
    // The wire timing and line faults act on the endpoint's layer, so they can only be set once
    // the endpoint exists.
    endpoint_->setWireTime(baud_, rttMs_);
    ApplyLineFaults(endpoint_->layer(), spec_.faults);
    // With a speed-up of zero or less, the timer never starts and the host never advances the
    // logger's clock.
    if (speedup_ > 0) {
        elapsed_.start();
        timer_.start();
    }
    return true;
}

void LoggerHost::tick() {
    // Fractions of a second carry over between ticks. At speed-up 2.5, a 200 ms tick adds 0.5 s
    // and advances nothing; the next tick reaches 1.0, advances 1 second and leaves 0. At speed-up
    // 60, each tick advances 12 seconds.
    carriedSeconds_ += double(elapsed_.restart()) / 1000.0 * speedup_;
    const double whole = std::floor(carriedSeconds_);
    if (whole >= 1) {
        carriedSeconds_ -= whole;
        logger_->advanceSeconds(qint64(whole));
    }
}

int LoggerHost::commport() const {
    return spec_.transport == ScenarioLogger::Tcp ? 0 : 1;
}

QString LoggerHost::aux1() const {
    if (spec_.transport == ScenarioLogger::Tcp)
        return QStringLiteral("127.0.0.1:%1-115200").arg(port_);
    return QStringLiteral("%1-115200").arg(spec_.comNumber);
}

QString LoggerHost::listeningLine() const {
    const QString where = spec_.transport == ScenarioLogger::Tcp
                              ? QStringLiteral("tcp=127.0.0.1:%1").arg(port_)
                              : QStringLiteral("pty=%1 com=%2").arg(ptyPath_).arg(spec_.comNumber);
    return QStringLiteral("LOGGER serial=%1 model=%2 %3")
        .arg(spec_.setup.serialNumber, spec_.setup.model, where);
}

} // namespace sim
