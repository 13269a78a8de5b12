#pragma once

#include "scan/MemoryPaging.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace scan {

// One entry of a logger's event log.
struct LoggedEvent {
    int source = 0; // 1..20 a sensor, 21 the system condition, 22..25 other kinds
    QDateTime time;
    std::optional<float> value; // sources 1..20 (nothing when not a tenths value)
    int condition = 0;          // sources 1..21
    QString info;               // sources 22..25

    bool operator==(const LoggedEvent&) const = default;
};

// One event slot (kind byte, two data bytes, time stamp) decoded by its kind.
LoggedEvent DecodeEventSlot(QByteArrayView bytes, qsizetype offset);

struct EventsHalf {
    QList<LoggedEvent> events;
    bool checksumError = false;
};
// The events of bytes start..end-1 of an event-log half page: four 9-byte slots per block, empty
// slots (0xFF) skipped, blocks with a wrong checksum left out and reported. A slot is decoded only
// when all its bytes lie before the end; a start inside a slot begins at that slot.
EventsHalf DecodeEventsHalf(QByteArrayView half, int start, int end);

// The system event log section: one half page of memory channel 20 appended to Events_1, with the
// bookkeeping in the system's Systems_Info row.
SectionResult EventLogSection(StepContext& step, const MemoryPointer& pointer);

} // namespace scan
