#pragma once

#include "sim/program/Scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace sim {

class FrameEndpoint;
class Logger;

// One simulated logger running on its endpoint (a TCP port of 127.0.0.1 or a pseudo-terminal),
// its clock driven by real time times the speed-up factor.
class LoggerHost : public QObject {
    Q_OBJECT

public:
    LoggerHost(const ScenarioLogger& spec, const Scenario& scenario, QObject* parent = nullptr);
    ~LoggerHost() override;

    // Creates the logger (backlog preloaded, faults applied) and opens its endpoint. False, with
    // *error, when it cannot.
    bool start(QString* error);

    Logger& logger() { return *logger_; }
    FrameEndpoint& endpoint() { return *endpoint_; }
    const ScenarioLogger& spec() const { return spec_; }

    // SyI_Commport and SyI_Aux1 of this logger in the server's registry.
    int commport() const;
    QString aux1() const;
    // "LOGGER serial=… model=… tcp=127.0.0.1:PORT" or "… pty=/dev/pts/N com=n".
    QString listeningLine() const;

private:
    void tick();

    ScenarioLogger spec_;
    double speedup_;
    int baud_;
    int rttMs_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<FrameEndpoint> endpoint_;
    quint16 port_ = 0;
    QString ptyPath_;
    QTimer timer_;
    QElapsedTimer elapsed_;
    double carriedSeconds_ = 0;
};

} // namespace sim
