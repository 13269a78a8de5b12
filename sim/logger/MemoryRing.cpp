/*
 * Simulates the logger's paged memory. MemoryRing keeps all pages in one buffer, erased to 0xFF at
 * the start, and a MemoryPointer; subclasses write through startBlock, put and closeBlock in that
 * order. bytesInPage is both the write position and, when off a 44-byte boundary, the mark of an
 * open block. RecordRing packs timed samples into blocks, and EventRing packs 9-byte event slots.
 */
#include "sim/logger/MemoryRing.h"

#include "sim/logger/LoggerClock.h"
#include "sim/logger/ValueEncoders.h"

#include <cstring>

namespace sim {

void WriteMemoryPointer(char* at, const MemoryPointer& pointer) {
    WriteLe16(at, quint16(pointer.bytesInPage));
    WriteLe16(at + 2, quint16(pointer.oldestPage));
    WriteLe16(at + 4, quint16(pointer.currentPage));
    WriteLe32(at + 6, pointer.currentPageSerial);
}

MemoryRing::MemoryRing(int pages, int serialOffset, quint32 firstSerial)
    : pages_(pages)
    , serialOffset_(serialOffset)
    , data_(qsizetype(pages) * PageBytes, char(0xFF)) {
    pointer_.currentPageSerial = firstSerial;
}

QByteArray MemoryRing::half(int ring, int half) const {
    return QByteArray(page(ring) + half * HalfPageBytes, HalfPageBytes);
}

// With current and oldest both at 0 this turns true while page 203 of 204 is written, and stays
// true once nextPage starts dropping the oldest page.
bool MemoryRing::full() const {
    return (pointer_.currentPage + 1) % pages_ == pointer_.oldestPage;
}

// A records header is 13 bytes, so the 24-bit serial at offset 2 fills bytes 2..4; an event header
// is 7 bytes with the serial at bytes 4..6.
char* MemoryRing::startBlock(int headerBytes) {
    const int base = pointer_.bytesInPage;
    char* block = currentPage() + base;
    std::memset(block, 0xFF, BlockBytes);
    std::memset(block, 0, size_t(headerBytes));
    if (base == 0)
        WriteLe24(block + serialOffset_, pointer_.currentPageSerial & 0xFFFFFF);
    pointer_.bytesInPage = base + headerBytes;
    return block;
}

void MemoryRing::put(const char* bytes, int count) {
    char* page = currentPage();
    char* checksum = page + blockBase() + BlockBytes - 1;
    char* at = page + pointer_.bytesInPage;
    // Each byte replaced XORs out its old value and XORs in the new one, so the checksum byte,
    // computed once over the erased block, stays the XOR of bytes 0..42.
    quint8 x = quint8(*checksum);
    for (int i = 0; i < count; ++i) {
        x ^= quint8(at[i]) ^ quint8(bytes[i]);
        at[i] = bytes[i];
    }
    *checksum = char(x);
    pointer_.bytesInPage += count;
}

void MemoryRing::closeBlock() {
    pointer_.bytesInPage = blockBase() + BlockBytes;
    if (pointer_.bytesInPage >= PageBytes)
        nextPage();
}

void MemoryRing::nextPage() {
    pointer_.currentPage = (pointer_.currentPage + 1) % pages_;
    if (pointer_.currentPage == pointer_.oldestPage)
        pointer_.oldestPage = (pointer_.oldestPage + 1) % pages_;
    ++pointer_.currentPageSerial;
    pointer_.bytesInPage = 0;
    std::memset(currentPage(), 0xFF, PageBytes);
}

RecordRing::RecordRing(quint32 firstSerial)
    : MemoryRing(SensorRingPages, RecordSerialOffset, firstSerial) {}

void RecordRing::startRecordBlock(qint64 standardMinute, int rate, bool summer) {
    const bool header = pointer().bytesInPage == 0;
    const int stamp = header ? 5 : 1;
    // Room for samples: 13 + 15 x 2 = 43 in a page's first block, and 9 + 17 x 2 = 43 in the
    // others.
    char* block = startBlock(header ? 13 : 9);
    WriteTimeStamp(block + stamp, LoggerClock::WallAt(standardMinute * 60));
    block[stamp + 5] = summer ? 1 : 0;
    WriteLe16(block + stamp + 6, quint16(rate));
    block[BlockBytes - 1] = char(XorOf(block, block + BlockBytes - 1));
    rate_ = rate;
    summer_ = summer;
}

void RecordRing::append(qint64 standardMinute, double value, int rate) {
    const bool summer = LoggerClock::SummerAt(standardMinute * 60);
    // With rate 15 after a sample at minute 600 the expected minute is 615; a sample at 620 closes
    // the block and opens one with its own time stamp.
    if (blockOpen() && (rate != rate_ || summer != summer_ || standardMinute != expected_))
        closeBlock();
    if (!blockOpen())
        startRecordBlock(standardMinute, rate, summer);
    char sample[2];
    WriteTenths(sample, value);
    put(sample, 2);
    // The last sample of a block fills bytes 41 and 42; the checksum byte completes the block.
    if (pointer().bytesInPage % BlockBytes == BlockBytes - 1)
        closeBlock();
    expected_ = standardMinute + rate;
}

EventRing::EventRing(quint32 firstSerial)
    : MemoryRing(EventRingPages, EventSerialOffset, firstSerial) {}

void EventRing::append(const char* slot) {
    if (!blockOpen()) {
        // Seven header bytes and four 9-byte slots reach byte 42, so the block closes after its
        // fourth slot.
        char* block = startBlock(7);
        block[BlockBytes - 1] = char(XorOf(block, block + BlockBytes - 1));
    }
    put(slot, SlotBytes);
    if (pointer().bytesInPage % BlockBytes == BlockBytes - 1)
        closeBlock();
}

} // namespace sim
