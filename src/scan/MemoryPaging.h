#pragma once

#include "db/RowSet.h"
#include "scan/ScanStep.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QVariant>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// The loggers' paged memory: one ring of 528-byte pages per sensor and one for the event log,
// read half a page (264 bytes) at a time, with the bookkeeping that says how far it was read.
namespace scan {

inline constexpr int PageBytes = 528;
inline constexpr int HalfPageBytes = 264;
inline constexpr int BlockBytes = 44;
inline constexpr int EventLogChannel = 20;
inline constexpr int SensorRingPages = 204;
inline constexpr int EventRingPages = 16;
// The highest running number a stored entry may carry (the columns are 32-bit), and the most
// entries one half page can hold (6 blocks of 17 samples).
inline constexpr qint64 MaxRunningNumber = 2147483647;
inline constexpr int MaxEntriesPerHalf = 102;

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

// Bookkeeping read from the database is checked before it steers a read. The position (L, B) is
// trusted when 0 <= B <= 528 and 0 <= L <= S, the serial number of the page the logger is writing
// (a larger L means the logger's memory was cleared, or the value is wrong). The running number
// is trusted when 0 <= N and a whole half page still fits below MaxRunningNumber.
bool PositionTrusted(const MemoryPointer& p, const Bookkeeping& k);
// The bookkeeping as stored: a NULL reads as 0 (never read); a value that is not a whole number of
// 32 bits reads as -1, which no check trusts.
Bookkeeping StoredBookkeeping(const QVariant& L, const QVariant& B, const QVariant& N);
bool NumberTrusted(qint64 n);

// Data the logger holds that was not read yet.
bool DataPending(const MemoryPointer& p, const Bookkeeping& k);
// Start again from the oldest page held: nothing was read yet, or the logger overwrote pages that
// were never read.
bool NeedsResync(const MemoryPointer& p, const Bookkeeping& k, int ringSize);
// The pages a channel still has to read completely: from the last one read (when unfinished) to the
// one being written, or every page held when the reading starts again from the oldest.
qint64 PagesBehind(const MemoryPointer& p, const Bookkeeping& k, int ringSize);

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
// bytes all lie before `end`, so that a slot cut by the end is left for a later read. start and end
// are held to the half: nothing outside it is ever read.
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

// The owner of a memory channel's data: it decodes a half page into entries and keeps them in the
// database with the bookkeeping.
class ChannelStore {
public:
    virtual ~ChannelStore() = default;
    // Decodes bytes start..end-1 of a half into the entries to store (replacing earlier ones).
    virtual DecodedHalf decode(QByteArrayView half, bool firstHalf, int start, int end) = 0;
    // Forgets the decoded entries.
    virtual void clearDecoded() = 0;
    // Drops the decoded entries the database holds already; how many (nothing: the database failed).
    virtual std::optional<int> dropStored() = 0;
    // The highest running number stored for the channel, 0 when none (nothing: the database failed).
    virtual std::optional<qint64> lastStoredNumber() = 0;
    // Appends the decoded entries numbered from `numberedFrom` + 1 and writes the bookkeeping
    // `after` (only its N when `positionToo` is false), in one transaction.
    virtual bool store(qint64 numberedFrom, const Bookkeeping& after, bool positionToo) = 0;
};

// ChannelStore::dropStored for entries with a `time`: `open(stored, first, last)` opens the rows
// the database holds between the earliest and the latest entry time, and `twinOf(stored)` gives
// the test whether an entry has a twin among them. How many entries were dropped; nothing when
// the database failed.
template <typename Entry, typename Open, typename TwinOf>
std::optional<int> DropStoredEntries(db::DbConnection& db, QList<Entry>& entries, Open open, TwinOf twinOf) {
    if (entries.isEmpty())
        return 0;
    QDateTime first = entries.front().time;
    QDateTime last = first;
    for (const Entry& e : entries) {
        first = std::min(first, e.time);
        last = std::max(last, e.time);
    }
    db::QuerySet stored(db);
    if (!open(stored, first, last))
        return std::nullopt;
    return static_cast<int>(entries.removeIf(twinOf(stored)));
}

// ChannelStore::lastStoredNumber: the highest `column` of the rows of `table` that `where` selects,
// 0 when there is none; nothing when the database failed.
std::optional<qint64> HighestStored(db::DbConnection& db, const char* table, const char* column,
                                    const char* where, const QVariantList& binds);

// Reads the next half page of a channel: the resync or normal plan, the checks that skip a read
// (a page serial other than expected, an oldest page that moved while its second half was due),
// one more read when a block checksum was wrong, then the store. Sets MorePending when data remains.
//
// Bookkeeping out of range never steers a read: an untrusted running number continues after the
// highest one stored, and an untrusted position starts a recovery from the oldest page in which
// every entry the database holds already (same time, and for events the same contents) is dropped,
// until a half page brings only new entries or the reading has caught up with the logger.
SectionResult ChannelRead(StepContext& step, const MemoryPointer& pointer, const Bookkeeping& stored,
                          const ChannelSpec& spec, ChannelStore& store);

} // namespace scan
