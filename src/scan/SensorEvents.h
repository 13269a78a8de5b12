#pragma once

#include "scan/ScanStep.h"

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace scan {

// One event slot of a sensor (or of the power monitoring) as the logger holds it.
struct SlotEvent {
    int number = 0;                // 1 or 2
    int type = 0;                  // sensors: 1/0, the type bit of the event
    std::optional<float> value;    // sensors: the recorded value
    int powerCondition = 0;        // power events: the condition byte
    std::optional<qint64> counter; // the event carries a counter ...
    QDateTime time;                // ... or a time stamp
};

// The events a sensor's 13-byte block (command 22) or the power events answer (command 23) holds:
// event 1, then event 2, stopping at the first event the logger does not hold.
QList<SlotEvent> SensorSlotEvents(QByteArrayView block);
QList<SlotEvent> PowerSlotEvents(QByteArrayView answer);

// The second online section: the sensors' and the power monitoring's event slots mirrored into
// Sensors_Events and Powermonitoring_Events (rows of events no longer held deleted).
SectionResult SensorEventsSection(StepContext& step);

} // namespace scan
