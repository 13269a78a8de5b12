#pragma once

// What the server benchmarks share: stand-in loggers served from a thread of their own (so that
// the server thread's CPU time is the server's alone), and the server thread's CPU clock.
#include "base/Clock.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

// CPU time of a clock (CLOCK_PROCESS_CPUTIME_ID: every thread of the process), in milliseconds.
inline double cpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs() {
    return cpuMs();
}

// Peak resident memory of the process, in MiB.
inline double peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A steady clock every thread reads alike, in seconds.
inline double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class SimThread {
public:
    SimThread()
        : worker_(new QObject) {
        worker_->moveToThread(&thread_);
        thread_.start();
    }
    ~SimThread() {
        run([this] {
            servers_.clear();
            loggers_.clear();
        });
        thread_.quit();
        thread_.wait();
        delete worker_;
    }

    // Runs f in the simulator's thread and waits for it.
    void run(const std::function<void()>& f) {
        QMetaObject::invokeMethod(worker_, f, Qt::BlockingQueuedConnection);
    }

    // What a stand-in logger holds and how fast its line is.
    struct Load {
        int backlogPages = 0; // memory pages per sensor
        int backlogHours = 0; // or hours of samples at each sensor's rate
        int baud = 0;         // answers take the time of a serial line at this speed (0: none)
        int rttMs = 0;        // and a device server's round trip
    };
    // What went over a logger's line so far.
    struct Wire {
        qint64 bytesIn = 0;
        qint64 bytesOut = 0;
        qint64 answers = 0;
    };

    // A logger on a TCP port of 127.0.0.1, with a preloaded backlog; returns its port.
    quint16 add(const sim::LoggerSetup& setup, const Load& load) {
        quint16 port = 0;
        run([&] {
            auto logger = std::make_unique<sim::Logger>(setup, base::SystemClock().now());
            if (load.backlogHours > 0)
                logger->preloadHours(load.backlogHours);
            else if (load.backlogPages > 0)
                logger->preloadBacklog(load.backlogPages);
            auto server = std::make_unique<sim::TcpFrameServer>(*logger);
            server->setWireTime(load.baud, load.rttMs);
            server->listen();
            port = server->port();
            const size_t index = loggers_.size();
            requests_.emplace_back();
            QObject::connect(server.get(), &sim::FrameEndpoint::received, server.get(), [this, index] {
                if (recording_)
                    requests_[index].push_back(steadySeconds());
            });
            loggers_.push_back(std::move(logger));
            servers_.push_back(std::move(server));
        });
        return port;
    }
    quint16 add(const sim::LoggerSetup& setup, int backlogPages) { return add(setup, Load{backlogPages}); }

    size_t size() const { return loggers_.size(); }
    // Read only while the server is not talking to it.
    const sim::Logger& logger(size_t i) const { return *loggers_[i]; }
    Wire wire(size_t i) {
        Wire w;
        run([&] {
            w = {servers_[i]->bytesReceived(), servers_[i]->bytesSent(), servers_[i]->answersSent()};
        });
        return w;
    }

    // While on, the time (steadySeconds) of every request each logger receives is kept.
    void record(bool on) { recording_ = on; }
    // What was kept so far, per logger; emptied.
    std::vector<std::vector<double>> takeRequests() {
        std::vector<std::vector<double>> taken;
        run([&] {
            taken = requests_;
            for (auto& r : requests_)
                r.clear();
        });
        return taken;
    }

private:
    QThread thread_;
    QObject* worker_;
    std::vector<std::unique_ptr<sim::Logger>> loggers_;
    std::vector<std::unique_ptr<sim::TcpFrameServer>> servers_;
    std::vector<std::vector<double>> requests_; // touched in the simulator's thread only
    std::atomic<bool> recording_{false};
};
