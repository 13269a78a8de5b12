#pragma once

#include "scan/ScanStep.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <functional>

// The loggers' paged memory: one ring of 528-byte pages per sensor and one for the event log,
// read half a page (264 bytes) at a time, with the bookkeeping that says how far it was read.
namespace scan {

inline constexpr int PageBytes = 528;
inline constexpr int HalfPageBytes = 264;
inline constexpr int BlockBytes = 44;
inline constexpr int MemoryChannels = 21; // 0..19 sensors 1..20, 20 the event log
inline constexpr int EventLogChannel = 20;
inline constexpr int SensorRingPages = 204;
inline constexpr int EventRingPages = 16;

// One entry of the memory pointer table.
struct MemoryPointer {
    int BytesInPage = 0;          // bytes written so far in the page being written
    int OldestPage = 0;           // ring index of the oldest page held
    int CurrentPage = 0;          // ring index of the page being written
    qint64 CurrentPageSerial = 0; // running serial number of that page

    bool operator==(const MemoryPointer&) const = default;
};
MemoryPointer ReadMemoryPointer(QByteArrayView bytes, qsizetype offset);
// The 21 entries of the answer to read memory pointers (24).
std::array<MemoryPointer, MemoryChannels> ReadMemoryPointerTable(QByteArrayView payload);

// How far a channel was read: the serial number of the last page read (0: never), the bytes of it
// already taken, and the last running number given to what was stored.
struct Bookkeeping {
    qint64 L = 0;
    int B = 0;
    qint64 N = 0;

    bool operator==(const Bookkeeping&) const = default;
};

// Data the logger holds that was not read yet.
bool DataPending(const MemoryPointer& p, const Bookkeeping& k);
// The bookkeeping cannot be trusted (never read, or the logger overwrote pages never read): start
// again from the oldest page held.
bool NeedsResync(const MemoryPointer& p, const Bookkeeping& k, int ringSize);

// Which half page to read next, from where, and what its bytes are expected to be.
struct ReadPlan {
    int ring = 0;          // ring index of the page
    bool firstHalf = true; // page bytes 0..263, or 264..527
    int start = 0;         // first byte of the half to take
    int end = 0;           // the byte after the last one to take (within the half)
    qint64 serial = 0;     // serial number the page should carry (E)
};
// The next half of the normal read: the page after the last one read when that was complete,
// otherwise the rest of it; its end byte where the logger is still writing that page.
ReadPlan NormalReadPlan(const MemoryPointer& p, const Bookkeeping& k, int ringSize);
// The first half of the oldest page held, up to what is written of it.
ReadPlan ResyncReadPlan(const MemoryPointer& p);
// The bookkeeping after a plan's half was stored (normal read), or after a resync read.
Bookkeeping AfterNormalRead(const ReadPlan& plan, const Bookkeeping& k, qint64 lastNumber);
Bookkeeping AfterResyncRead(const MemoryPointer& p, const ReadPlan& plan, int ringSize, qint64 lastNumber);

// A block whose last byte is the XOR of its other 43.
bool BlockChecksumRight(QByteArrayView half, int block);

// Walks the blocks of bytes start..end-1 of a half page whose slots are slotBytes wide, from the
// block's grid offset gridOf(block) up to lastGridSlot. For a block with a wrong checksum it
// reports true at the end and skips the block; for the others it calls visit(base, grid, first,
// last): first is the slot that holds `start` (or the grid's first), last the final slot whose
// bytes all lie before `end`, so that a slot cut by the end is left for a later read.
bool VisitBlocks(QByteArrayView half, int start, int end, int slotBytes, int lastGridSlot,
                 const std::function<int(int block)>& gridOf,
                 const std::function<void(int base, int grid, int first, int last)>& visit);

// The request frame of read half page (3): channel, offset of the half, ring index.
void HalfPageRequest(QByteArray& request, int channel, bool firstHalf, int ring);

// One memory channel as the channel read works it.
struct ChannelSpec {
    int channel = 0;      // memory channel
    int ringSize = 0;     // pages in its ring
    int headerSerial = 0; // offset of the 24-bit page serial in the first block of a page
};

// What a page decoder made of a half page: how many entries, and whether a block was bad.
struct DecodedHalf {
    int entries = 0;
    bool checksumError = false;
};

// Reads the next half page of a channel: the resync or normal plan, the checks that skip a read
// (a page serial other than expected, an oldest page that moved while its second half was due),
// one more read when a block checksum was wrong, then store(new bookkeeping) which writes the
// decoded entries and the bookkeeping in one transaction. decode(half, firstHalf, start, end)
// decodes into the caller's list (replacing it). Sets MorePending when data remains afterwards.
SectionResult ChannelRead(StepContext& step, const MemoryPointer& pointer, const Bookkeeping& bookkeeping,
                          const ChannelSpec& spec,
                          const std::function<DecodedHalf(QByteArrayView, bool, int, int)>& decode,
                          const std::function<bool(const Bookkeeping&)>& store);

} // namespace scan
