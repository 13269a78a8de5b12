#pragma once

#include "scan/MemoryPaging.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace scan {

// One recorded sample: its time and its value (nothing when the two bytes are not a tenths value).
struct RecordSample {
    QDateTime time;
    std::optional<float> value;

    bool operator==(const RecordSample&) const = default;
};

// Summer time of a year, as the loggers keep it: from the last Sunday of March at 03:00 to the
// last Sunday of October at 04:00.
QDateTime SummerTimeStart(int year);
QDateTime SummerTimeEnd(int year);
// One step of the walk over the samples of a block: t moves on by the interval, and by an hour
// where the walk crosses the start or the end of summer time (summer tells which side it is on).
void WalkSampleTime(QDateTime& t, bool& summer, int minutes);

struct RecordsHalf {
    QList<RecordSample> samples;
    bool checksumError = false;
};
// The samples of bytes start..end-1 of a records half page: per block its time stamp, summer flag
// and interval (the first block of a page is the page header with 15 samples, the others hold
// 17), empty slots (0xFF) skipped without moving the times of the samples after them, blocks with
// a wrong checksum left out and reported. A start inside a sample begins at that sample; a sample
// cut by the end is left for a later read.
RecordsHalf DecodeRecordsHalf(QByteArrayView half, bool firstHalf, int start, int end);

// The records section of a system step: the memory pointer table (kept for the event log), then
// one half page per sensor in use, appended to Records with the sensor's bookkeeping.
SectionResult RecordsSection(StepContext& step, std::array<MemoryPointer, MemoryChannels>& pointers);

} // namespace scan
