#pragma once

#include "scan/ScanStep.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace scan {

// A fault the logger reports: type 0 system fault "0".."8", type 1 sensor fault "1".."20".
struct Fault {
    qint16 type = 0;
    QString info;
    bool operator==(const Fault&) const = default;
};

// The answer to the read status command (21).
struct LiveStatus {
    struct Sensor {
        std::optional<float> value; // nothing when the two bytes are not a tenths value
        bool powered = false;
        bool outOfBounds = false;
        bool alarm = false;
    };
    std::array<Sensor, 20> sensors;
    quint8 mains = 0;  // bit p-1 condition, bit p+3 fault of channel p
    QDateTime clock;   // the logger's clock; null when it reports it invalid
    quint8 alarm = 0;  // system alarm condition
    quint8 relayB = 0; // relay B condition
    // Every fault the server tracks, in order (system 0..7, 8, sensors 1..20), with its bit.
    QList<std::pair<Fault, bool>> faults;
    bool memoryBlocked = false; // system fault 2: the memory may not be read

    bool powerFault(int channel) const;
    bool powerCondition(int channel) const;
};

LiveStatus DecodeLiveStatus(QByteArrayView payload);

// The first online section of a system step: read status, then the system's faults, its live
// condition, and the condition of its sensors and mains channels in use. Sets memoryBlocked on
// system fault 2. Writes only what changed, in one transaction.
SectionResult LiveConditionSection(StepContext& step);

} // namespace scan
