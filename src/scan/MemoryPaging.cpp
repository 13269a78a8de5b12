#include "scan/MemoryPaging.h"

#include "link/DeviceLink.h"
#include "link/ValueDecoders.h"
#include "ui/EventWait.h"

namespace scan {

namespace {

constexpr quint8 ReadHalfPage = 3;
constexpr quint8 ReadMemoryPointerCommand = 25;
constexpr int PointerEntryBytes = 10;

} // namespace

MemoryPointer ReadMemoryPointer(QByteArrayView bytes, qsizetype offset) {
    MemoryPointer p;
    p.BytesInPage = devlink::ReadU16(bytes, offset);
    p.OldestPage = devlink::ReadU16(bytes, offset + 2);
    p.CurrentPage = devlink::ReadU16(bytes, offset + 4);
    p.CurrentPageSerial = devlink::ReadU32(bytes, offset + 6);
    return p;
}

std::array<MemoryPointer, MemoryChannels> ReadMemoryPointerTable(QByteArrayView payload) {
    std::array<MemoryPointer, MemoryChannels> table;
    for (int c = 0; c < MemoryChannels; ++c)
        table[size_t(c)] = ReadMemoryPointer(payload, qsizetype(PointerEntryBytes) * c);
    return table;
}

bool DataPending(const MemoryPointer& p, const Bookkeeping& k) {
    const qint64 s = p.CurrentPageSerial;
    // A logger whose page serials went back (its memory was cleared) holds data never read.
    if (k.L > s)
        return true;
    return (s == k.L && p.BytesInPage > k.B) || (s - k.L == 1 && (p.BytesInPage > 0 || k.B < PageBytes)) ||
           s - k.L > 1;
}

bool NeedsResync(const MemoryPointer& p, const Bookkeeping& k, int ringSize) {
    const qint64 s = p.CurrentPageSerial;
    return (k.L == 0 && k.B == 0) || (s - k.L >= ringSize && k.L < s) || k.L > s;
}

ReadPlan NormalReadPlan(const MemoryPointer& p, const Bookkeeping& k, int ringSize) {
    ReadPlan plan;
    int x = static_cast<int>(p.CurrentPage - (p.CurrentPageSerial - k.L));
    if (x < 0)
        x += ringSize;
    plan.serial = k.L;
    if (k.B >= PageBytes) {
        x = x + 1 > ringSize - 1 ? 0 : x + 1;
        plan.serial = k.L + 1;
        plan.firstHalf = true;
        plan.start = 0;
    } else if (k.B < HalfPageBytes) {
        plan.firstHalf = true;
        plan.start = k.B;
    } else {
        plan.firstHalf = false;
        plan.start = k.B - HalfPageBytes;
    }
    plan.ring = x;
    if (x == p.CurrentPage)
        plan.end = plan.firstHalf ? std::min(p.BytesInPage, HalfPageBytes) : p.BytesInPage - HalfPageBytes;
    else
        plan.end = HalfPageBytes;
    plan.end = std::clamp(plan.end, 0, HalfPageBytes);
    return plan;
}

ReadPlan ResyncReadPlan(const MemoryPointer& p) {
    ReadPlan plan;
    plan.ring = p.OldestPage;
    plan.firstHalf = true;
    plan.start = 0;
    plan.end = p.OldestPage == p.CurrentPage && p.BytesInPage < HalfPageBytes ? p.BytesInPage : HalfPageBytes;
    plan.serial = 0;
    return plan;
}

Bookkeeping AfterNormalRead(const ReadPlan& plan, const Bookkeeping&, qint64 lastNumber) {
    return {plan.serial, plan.end + (plan.firstHalf ? 0 : HalfPageBytes), lastNumber};
}

Bookkeeping AfterResyncRead(const MemoryPointer& p, const ReadPlan& plan, int ringSize, qint64 lastNumber) {
    int d = p.CurrentPage - p.OldestPage;
    if (d < 0)
        d += ringSize;
    return {p.CurrentPageSerial - d, plan.end, lastNumber};
}

bool BlockChecksumRight(QByteArrayView half, int block) {
    const int base = BlockBytes * block;
    if (base + BlockBytes > half.size())
        return false;
    return devlink::XorChecksum(half.sliced(base, BlockBytes - 1)) == quint8(half[base + BlockBytes - 1]);
}

bool VisitBlocks(QByteArrayView half, int start, int end, int slotBytes, int lastGridSlot,
                 const std::function<int(int)>& gridOf,
                 const std::function<void(int, int, int, int)>& visit) {
    bool checksumError = false;
    if (end <= start)
        return checksumError;
    const int lastBlock = (end - 1) / BlockBytes;
    for (int b = start / BlockBytes; b <= lastBlock; ++b) {
        const int base = BlockBytes * b;
        if (!BlockChecksumRight(half, b)) {
            checksumError = true;
            continue;
        }
        const int grid = gridOf(b);
        int first = grid;
        if (base + first < start)
            first = grid + (start - base - grid) / slotBytes * slotBytes;
        const int last = b == lastBlock ? (end - 1) % BlockBytes - (slotBytes - 1) : lastGridSlot;
        visit(base, grid, first, last);
    }
    return checksumError;
}

void HalfPageRequest(QByteArray& request, int channel, bool firstHalf, int ring) {
    request.fill('\0', devlink::RequestSize);
    request[0] = char(ReadHalfPage);
    request[1] = char(channel);
    devlink::WriteU16(request, 2, firstHalf ? 0 : HalfPageBytes);
    devlink::WriteU16(request, 4, ring);
}

SectionResult ChannelRead(StepContext& step, const MemoryPointer& p, const Bookkeeping& k,
                          const ChannelSpec& spec,
                          const std::function<DecodedHalf(QByteArrayView, bool, int, int)>& decode,
                          const std::function<bool(const Bookkeeping&)>& store) {
    if (!DataPending(p, k))
        return {};
    const bool resync = NeedsResync(p, k, spec.ringSize);
    const ReadPlan plan = resync ? ResyncReadPlan(p) : NormalReadPlan(p, k, spec.ringSize);
    Bookkeeping now = k;
    for (int read = 0; read < 2; ++read) {
        HalfPageRequest(step.request, spec.channel, plan.firstHalf, plan.ring);
        devlink::Result result = step.transact(6, step.response);
        if (result != devlink::Success)
            return SectionResult::linkFailed(result);
        const QByteArrayView half = QByteArrayView(step.response).first(HalfPageBytes);
        bool skip = false;
        if (!plan.firstHalf && plan.ring == p.OldestPage) {
            // The oldest page may be about to be overwritten: is it still the oldest?
            step.request.fill('\0', devlink::RequestSize);
            step.request[0] = char(ReadMemoryPointerCommand);
            step.request[1] = char(spec.channel);
            result = step.transact(2, step.response2);
            if (result != devlink::Success)
                return SectionResult::linkFailed(result);
            skip = ReadMemoryPointer(step.response2, 0).OldestPage != p.OldestPage;
        } else if (plan.firstHalf && plan.end >= spec.headerSerial + 3 && BlockChecksumRight(half, 0)) {
            // Only a header the logger has written: an erased block (all 0xFF) passes its checksum too.
            const qint64 serial = devlink::ReadU24(half, spec.headerSerial);
            skip = resync ? p.CurrentPageSerial < serial : serial != plan.serial;
        }
        // A logger that reports fewer bytes than were read already: never move back over them.
        if (skip || (!resync && plan.end < plan.start))
            break;
        const DecodedHalf decoded = decode(half, plan.firstHalf, plan.start, plan.end);
        if (decoded.checksumError && read == 0)
            continue; // one more read; a second bad one is taken with its good blocks
        const qint64 last = k.N + decoded.entries;
        now = resync ? AfterResyncRead(p, plan, spec.ringSize, last) : AfterNormalRead(plan, k, last);
        if (!store(now))
            return SectionResult::databaseFailed();
        break;
    }
    if (DataPending(p, now))
        step.system.MorePending = true;
    ui::yieldOnce();
    return {};
}

} // namespace scan
