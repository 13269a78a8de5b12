#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>

namespace sim {

class Logger;

// Finds a running logger by its serial number; nullptr when none has it.
using LoggerLookup = std::function<Logger*(const QString& serial)>;

// One command line of the simulator's operator, and the one line it answers:
//   level SERIAL SENSOR VALUE   holds the sensor's reading at VALUE     -> OK
//   state SERIAL                the states the terminals can change    -> STATE serial=… alarm=…
//                                                                         relayB=… sensorAlarms=1,5
// Anything else, or an unknown logger or sensor, is answered ERROR and a reason.
QString RunControlCommand(const QString& line, const LoggerLookup& lookup);

// Reads commands line by line from a file descriptor (the program's standard input) and writes
// each answer to standard output. The end of the input only ends the reading: the loggers go on.
class ControlInput : public QObject {
    Q_OBJECT

public:
    ControlInput(int fd, LoggerLookup lookup, QObject* parent = nullptr);

private:
    void readable();

    int fd_;
    LoggerLookup lookup_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace sim
