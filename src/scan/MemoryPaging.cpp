/*
 * Works out how far each logger memory channel has been read and reads the next half page. The
 * code keeps three bookkeeping values: L, compared against page serials; B, bytes within page L,
 * from 0 to PageBytes; and N, the running number. The pointer table tells where the logger stands.
 * From the two, the functions decide whether data is pending and whether to resync from the oldest
 * page, plan which ring page, half and byte range to read, and derive the bookkeeping after a
 * read. ChannelRead ties these together: it requests the half page, checks it is still the
 * expected page, decodes and stores through the ChannelStore, and during a recovery drops entries
 * already stored.
 */
#include "scan/MemoryPaging.h"

#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "devlink/DeviceLink.h"
#include "scan/ScanLog.h"

#include <cmath>

namespace scan {

namespace {

constexpr int PointerEntryBytes = 10;

} // namespace

// Entry layout: u16 bytes in page, u16 oldest page, u16 current page, u32 current page serial.
// That is 10 bytes, matching PointerEntryBytes.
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

bool PositionTrusted(const MemoryPointer& p, const Bookkeeping& k) {
    // The -1 values that StoredBookkeeping gives for unusable stored values fail these checks.
    return k.B >= 0 && k.B <= PageBytes && k.L >= 0 && k.L <= p.CurrentPageSerial;
}

namespace {

qint64 storedCount(const QVariant& value) {
    // A null value counts as 0. A non-number, a fraction, or a value outside the 32-bit range
    // gives -1: 12.5 gives -1, 40.0 gives 40.
    if (value.isNull())
        return 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return -1;
    return static_cast<qint64>(d);
}

} // namespace

Bookkeeping StoredBookkeeping(const QVariant& L, const QVariant& B, const QVariant& N) {
    const qint64 b = storedCount(B);
    // B is also -1 above PageBytes, so it never passes as a position.
    return {storedCount(L), b < 0 || b > PageBytes ? -1 : static_cast<int>(b), storedCount(N)};
}

bool NumberTrusted(qint64 n) {
    // Leaves room for a full half page of entries, so that N plus one read's entries stays within
    // MaxRunningNumber.
    return n >= 0 && n <= MaxRunningNumber - MaxEntriesPerHalf;
}

bool DataPending(const MemoryPointer& p, const Bookkeeping& k) {
    const qint64 s = p.CurrentPageSerial;
    // A logger whose page serials went back (its memory was cleared) holds data never read.
    if (k.L > s)
        return true;
    // Pending in three cases: the same page has grown past B; the next page has bytes or page L
    // was unfinished; or two or more pages lie ahead. For example, L 7 with B at PageBytes and
    // serial 8 with 0 bytes is not pending.
    return (s == k.L && p.BytesInPage > k.B) || (s - k.L == 1 && (p.BytesInPage > 0 || k.B < PageBytes)) ||
           s - k.L > 1;
}

bool NeedsResync(const MemoryPointer& p, const Bookkeeping& k, int ringSize) {
    const qint64 s = p.CurrentPageSerial;
    // Resync when nothing was read yet (L 0, B 0), when the logger is a whole ring or more ahead
    // so page L was overwritten, or when serials went back.
    return (k.L == 0 && k.B == 0) || (s - k.L >= ringSize && k.L < s) || k.L > s;
}

qint64 PagesBehind(const MemoryPointer& p, const Bookkeeping& k, int ringSize) {
    if (!DataPending(p, k))
        return 0;
    if (NeedsResync(p, k, ringSize)) {
        // Pages held, counted around the ring: with ring 100, oldest 90 and current 5, 5-90 gives
        // -85, plus 100 is 15, plus 1 is 16 pages.
        const int held = p.CurrentPage - p.OldestPage;
        return (held < 0 ? held + ringSize : held) + 1;
    }
    // Pages from L up to the current one, plus page L itself while unfinished. For example, L 7
    // with B below PageBytes and serial 9 gives 3.
    return p.CurrentPageSerial - k.L + (k.B < PageBytes ? 1 : 0);
}

ReadPlan NormalReadPlan(const MemoryPointer& p, const Bookkeeping& k, int ringSize) {
    ReadPlan plan;
    // Ring slot of page L, found by stepping back from the current slot by the serial difference.
    // With current 1, serial 50, L 49 and ring 100: 1-1 is 0. With L 48 it is -1, which wraps to
    // 99.
    int x = static_cast<int>(p.CurrentPage - (p.CurrentPageSerial - k.L));
    if (x < 0)
        x += ringSize;
    plan.serial = k.L;
    // A full page L means the next ring slot (wrapping to 0) and serial L+1, starting at the top
    // of its first half.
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
    // Always the first half of the oldest page. Its end is cut short only when that page is also
    // the current one and less than a half is written. The serial is filled in later by
    // AfterResyncRead.
    plan.end = p.OldestPage == p.CurrentPage && p.BytesInPage < HalfPageBytes ? p.BytesInPage : HalfPageBytes;
    plan.serial = 0;
    return plan;
}

Bookkeeping AfterNormalRead(const ReadPlan& plan, const Bookkeeping&, qint64 lastNumber) {
    // The old bookkeeping is not used. B counts from the page start: a second-half read ending at
    // 100 gives HalfPageBytes+100.
    return {plan.serial, plan.end + (plan.firstHalf ? 0 : HalfPageBytes), lastNumber};
}

Bookkeeping AfterResyncRead(const MemoryPointer& p, const ReadPlan& plan, int ringSize, qint64 lastNumber) {
    int d = p.CurrentPage - p.OldestPage;
    if (d < 0)
        d += ringSize;
    // The oldest page's serial, taken back from the current one by its ring distance: current
    // serial 50 at distance 15 gives 35.
    return {p.CurrentPageSerial - d, plan.end, lastNumber};
}

bool BlockChecksumRight(QByteArrayView half, int block) {
    const int base = BlockBytes * block;
    if (base + BlockBytes > half.size())
        return false;
    // The last byte of each block is the XOR of the rest. A block running past the data counts as
    // bad.
    return devlink::XorChecksum(half.sliced(base, BlockBytes - 1)) == quint8(half[base + BlockBytes - 1]);
}

bool VisitBlocks(QByteArrayView half, int start, int end, int slotBytes, int lastGridSlot,
                 const std::function<int(int)>& gridOf,
                 const std::function<void(int, int, int, int)>& visit) {
    bool checksumError = false;
    start = std::max(start, 0);
    // The range is kept within the data received and within one half page.
    end = std::min<int>(end, static_cast<int>(std::min<qsizetype>(half.size(), HalfPageBytes)));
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
        // In the final block, last is the start of the last slot that ends before end: with
        // (end-1)%BlockBytes at 40 and 9-byte slots, last is 32. Earlier blocks use lastGridSlot.
        const int last = b == lastBlock ? (end - 1) % BlockBytes - (slotBytes - 1) : lastGridSlot;
        visit(base, grid, first, last);
    }
    return checksumError;
}

std::optional<qint64> HighestStored(db::DbConnection& db, const char* table, const char* column,
                                    const char* where, const QVariantList& binds) {
    const std::optional<QVariant> last =
        db::queryValue(db,
                       QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3")
                           .arg(QLatin1String(column), QLatin1String(table), QLatin1String(where)),
                       binds);
    if (!last)
        return std::nullopt;
    // A failed query gives nullopt. An empty match, where MAX is null, gives 0.
    return last->isNull() ? 0 : last->toLongLong();
}

void HalfPageRequest(QByteArray& request, int channel, bool firstHalf, int ring) {
    request.fill('\0', devlink::RequestSize);
    request[0] = char(devlink::command::ReadHalfPage);
    request[1] = char(channel);
    // Request layout: command, channel, u16 offset of the half (0 or HalfPageBytes), then u16 ring
    // slot. The remaining bytes stay zero.
    devlink::WriteU16(request, 2, firstHalf ? 0 : HalfPageBytes);
    devlink::WriteU16(request, 4, ring);
}

namespace {

// The number to continue from: the stored one when it can be trusted, never below the highest
// number the database holds (so that none is ever given twice).
std::optional<qint64> continueNumber(const Bookkeeping& k, ChannelStore& store, bool verify) {
    // Without verify, a trusted stored number is used as is and the database is not asked.
    if (NumberTrusted(k.N) && !verify)
        return k.N;
    const std::optional<qint64> last = store.lastStoredNumber();
    if (!last)
        return std::nullopt;
    // Stored 500 with 520 in the database gives 520. An untrusted stored number gives the
    // database's highest.
    return NumberTrusted(k.N) ? std::max(k.N, *last) : *last;
}

} // namespace

SectionResult ChannelRead(StepContext& step, const MemoryPointer& p, const Bookkeeping& stored,
                          const ChannelSpec& spec, ChannelStore& store) {
    // A reference into the system's per-channel state, so recovery progress carries over to the
    // next step.
    std::optional<Bookkeeping>& recovering = step.system.Recovering[size_t(spec.channel)];
    const bool entering = !recovering && !PositionTrusted(p, stored);
    Bookkeeping k = recovering ? *recovering : stored;
    if (entering) {
        qCInfo(lcScan).noquote() << step.serial() << "memory channel" << spec.channel << "bookkeeping L"
                                 << stored.L << "B" << stored.B << "N" << stored.N
                                 << "cannot be trusted: reading again from the oldest page, without twins";
        k = Bookkeeping{}; // read from the oldest page
    }
    // Entering a recovery always checks the database, so that numbering resumes above anything
    // already stored.
    if (entering || !NumberTrusted(k.N)) {
        const std::optional<qint64> n = continueNumber(stored, store, entering);
        if (!n)
            return SectionResult::databaseFailed();
        k.N = *n;
    }
    // Still untrusted after the database check: the channel is skipped without failing the
    // section.
    if (!NumberTrusted(k.N)) {
        qCWarning(lcScan).noquote() << step.serial() << "memory channel" << spec.channel
                                    << "has no running number left: nothing is stored";
        return {};
    }
    if (entering)
        recovering = k;
    // While recovering, every read removes entries the database already holds.
    const bool dedupe = recovering.has_value();
    if (!DataPending(p, k)) {
        // A recovery that caught up: everything up to here is stored, the position may be written.
        if (dedupe && !entering) {
            // Nothing new was decoded, so only the bookkeeping is stored, with the position now
            // allowed to be written.
            store.clearDecoded();
            if (!store.store(k.N, k, true))
                return SectionResult::databaseFailed();
            recovering.reset();
        }
        return {};
    }
    const bool resync = NeedsResync(p, k, spec.ringSize);
    if (resync && !dedupe)
        qCInfo(lcScan).noquote() << step.serial() << "memory channel" << spec.channel
                                 << "reading from the oldest page held";
    const ReadPlan plan = resync ? ResyncReadPlan(p) : NormalReadPlan(p, k, spec.ringSize);
    Bookkeeping now = k;
    // At most two reads of the same plan. The second happens only when the first decode found a
    // bad block.
    for (int read = 0; read < 2; ++read) {
        HalfPageRequest(step.request, spec.channel, plan.firstHalf, plan.ring);
        devlink::Result result = step.transact(6, step.response);
        if (result != devlink::Success)
            return SectionResult::linkFailed(result);
        const QByteArrayView half = QByteArrayView(step.response).first(HalfPageBytes);
        bool skip = false;
        // After reading the oldest page's second half, the pointer is read again. If the oldest
        // page has moved, the page may have been overwritten during the read, so nothing from it
        // is stored this time.
        if (!plan.firstHalf && plan.ring == p.OldestPage) {
            // The oldest page may be about to be overwritten: is it still the oldest?
            step.request.fill('\0', devlink::RequestSize);
            step.request[0] = char(devlink::command::ReadMemoryPointer);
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
        const DecodedHalf decoded = store.decode(half, plan.firstHalf, plan.start, plan.end);
        if (decoded.checksumError && read == 0)
            continue; // one more read; a second bad one is taken with its good blocks
        int entries = decoded.entries;
        int twins = 0;
        if (dedupe) {
            const std::optional<int> dropped = store.dropStored();
            if (!dropped)
                return SectionResult::databaseFailed();
            twins = *dropped;
            // Duplicates are not counted, so numbering continues only over new entries.
            entries -= twins;
        }
        const qint64 last = k.N + entries;
        now = resync ? AfterResyncRead(p, plan, spec.ringSize, last) : AfterNormalRead(plan, k, last);
        // The recovery ends with a half page of new entries only, or where the logger is writing.
        const bool recovered = dedupe && ((entries > 0 && twins == 0) || !DataPending(p, now));
        if (!store.store(k.N, now, !dedupe || recovered))
            return SectionResult::databaseFailed();
        if (recovered) {
            qCInfo(lcScan).noquote() << step.serial() << "memory channel" << spec.channel << "recovered at L"
                                     << now.L << "B" << now.B << "N" << now.N;
            recovering.reset();
        } else if (dedupe) {
            // The recovery goes on from the new position next time.
            recovering = now;
        }
        break;
    }
    // Only ever set here, never cleared, so one channel with more data keeps the flag up for the
    // step.
    if (DataPending(p, now))
        step.system.MorePending = true;
    step.system.PagesCounted += PagesBehind(p, now, spec.ringSize);
    base::yieldOnce();
    return {};
}

} // namespace scan
