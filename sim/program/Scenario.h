#pragma once

#include "sim/logger/LoggerSetup.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

class FrameLayer;
class Logger;

// One logger of a scenario: how it is set up, where it is reached, what it holds at the start.
struct ScenarioLogger {
    enum Transport { Tcp, Pty };

    LoggerSetup setup;
    Transport transport = Tcp;
    quint16 tcpPort = 0; // 0: any free port
    int comNumber = 1;   // the COM number the server maps to the pseudo-terminal
    int backlogPages = 3;
    int backlogHours = 0;           // instead of pages: what each sensor recorded over these hours
    std::optional<QDateTime> clock; // the logger's wall clock at the start (default: the computer's)
    QJsonObject faults;
};

struct Scenario {
    double speedup = 1; // simulated seconds per real second; 0 stops the clocks
    int baud = 0;       // the line time of a serial line at this speed (0: none)
    int rttMs = 0;      // a device server's round trip, added to every answer
    QList<ScenarioLogger> loggers;
};

// Reads a scenario (JSON):
//   { "speedup": 60,
//     "loggers": [ { "serial": "VC1F-00101", "model": "VALCORIN-1F", "tcp": 40001 | "pty": true,
//                    "com": 3, "backlogPages": 6, "backlogHours": 48, "systemNumber": 1, "securityCode":
//                    "1234", "entryCode": "4321", "systemName": "...", "voltageNames": ["..."],
//                    "softwareVersion": "1.30", "hardwareVersion": "2.1", "powerMode": 2,
//                    "outageDelay": 10, "firstPageSerial": 1, "clock": "2024-03-30T12:00:00",
//                    "sensors": [ { "number": 1, "active": true, "type": 2, "name": "...",
//                                   "rate": 5, "max": 8, "min": 0, "maxUsed": true,
//                                   "minUsed": true, "level": 4.5, "delay": 5 } ],
//                    "faults": { ... see ApplyFaults ... } } ] }
// Every key but "loggers" may be left out; a logger starts from the default twenty-sensor set-up
// (a model containing "VALCORIN-1") or eight-sensor set-up. On an error: nothing, and *error says
// what is wrong.
std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error);

// Applies the faults of a scenario logger:
//   { "reportedSerial": "X", "keypadBusySeconds": 30, "clockInvalid": true, "memoryBlocked": true,
//     "systemFaults": [0, 8], "sensorFaults": [12], "settingsReadErrorPage": 3 (16: all),
//     "failStore": true, "programmingWaits": 2, "acknowledgement": "@", "slotHoldMinutes": 30,
//     "corruptReads": [ { "channel": 0, "ring": 0, "half": 0, "block": -1, "times": 1 } ],
//     "ringAdvanceChannel": 0,
//     "lateReplies": [ { "command": 3, "ms": 60000, "times": -1 } ] }
// False, with *error, for a key it does not know. The late replies belong to the logger's line:
// they are applied to its frame layer.
bool ApplyFaults(Logger& logger, const QJsonObject& faults, QString* error);
void ApplyLineFaults(FrameLayer& layer, const QJsonObject& faults);

} // namespace sim
