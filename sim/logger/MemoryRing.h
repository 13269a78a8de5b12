#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace sim {

// The logger's paged memory: one ring of pages per sensor and one for the event log.
inline constexpr int PageBytes = 528;
inline constexpr int BlockBytes = 44;
inline constexpr int BlocksPerPage = PageBytes / BlockBytes;
inline constexpr int HalfPageBytes = PageBytes / 2;
inline constexpr int SensorRingPages = 204;
inline constexpr int EventRingPages = 16;
inline constexpr int EventLogChannel = 20; // memory channels 0..19 are the sensors
inline constexpr int MemoryChannels = 21;
inline constexpr int RecordSerialOffset = 2; // page serial in the first block of a records page
inline constexpr int EventSerialOffset = 4;  // ... of an event-log page
inline constexpr int PointerEntryBytes = 10;

// One entry of the memory pointer table.
struct MemoryPointer {
    int bytesInPage = 0;
    int oldestPage = 0;
    int currentPage = 0;
    quint32 currentPageSerial = 1;
};

// The ten bytes of a pointer entry: BytesInPage, OldestPage, CurrentPage (u16 each) and
// CurrentPageSerial (u32), little-endian.
void WriteMemoryPointer(char* at, const MemoryPointer& pointer);

// A ring of 528-byte pages made of 44-byte blocks whose byte 43 is the XOR of bytes 0..42. An
// erased page is all 0xFF. Pages are written in order; when the page being written is complete the
// ring moves on to the next page, erasing it, and a full ring gives up its oldest page.
class MemoryRing {
public:
    MemoryRing(int pages, int serialOffset, quint32 firstSerial);

    int pages() const { return pages_; }
    const MemoryPointer& pointer() const { return pointer_; }
    const char* page(int ring) const { return data_.constData() + qsizetype(ring) * PageBytes; }
    // A copy of half of a page: 0 for bytes 0..263, 1 for bytes 264..527.
    QByteArray half(int ring, int half) const;
    // True once the ring has wrapped (every page holds data).
    bool full() const;

protected:
    char* currentPage() { return data_.data() + qsizetype(pointer_.currentPage) * PageBytes; }
    // Starts a block at BytesInPage: erased, with the header bytes 0..headerBytes-1 at 0 and the page
    // serial in the first block of a page. The caller fills the header and sets the checksum.
    // BytesInPage moves past the header.
    char* startBlock(int headerBytes);
    // Writes bytes into the open block at BytesInPage, keeping its checksum; BytesInPage moves on.
    void put(const char* bytes, int count);
    // Ends the open block (its unused slots stay 0xFF); a complete page moves the ring on.
    void closeBlock();
    bool blockOpen() const { return pointer_.bytesInPage % BlockBytes != 0; }
    int blockBase() const { return pointer_.bytesInPage / BlockBytes * BlockBytes; }

private:
    void nextPage();

    int pages_;
    int serialOffset_;
    MemoryPointer pointer_;
    QByteArray data_;
};

// A sensor's ring of records pages. Each block holds samples at one interval and one summer-time
// state from its time stamp on; the first block of a page is the page header (serial at byte 2).
class RecordRing : public MemoryRing {
public:
    explicit RecordRing(quint32 firstSerial = 1);

    // Appends one sample taken at a standard-time minute, recorded at rate minutes. A new block
    // starts when the rate or the summer-time state changes, or when the sample is not the one
    // the block's interval makes next (a clock set, a pause).
    void append(qint64 standardMinute, double value, int rate);

private:
    void startRecordBlock(qint64 standardMinute, int rate, bool summer);

    qint64 expected_ = 0;
    int rate_ = 0;
    bool summer_ = false;
};

// The event-log ring: blocks of a 7-byte header and four 9-byte event slots (page serial at byte 4
// of the first block).
class EventRing : public MemoryRing {
public:
    inline static constexpr int SlotBytes = 9;
    explicit EventRing(quint32 firstSerial = 1);
    void append(const char* slot);
};

} // namespace sim
