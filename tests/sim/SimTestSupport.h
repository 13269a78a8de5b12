#pragma once

#include "base/Clock.h"
#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "devlink/Bytes.h"
#include "sim/logger/LoggerClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimer>

#include <optional>

// What the tests need to read the simulator's memory pages the way the server reads them.
namespace simtest {

inline QDateTime at(int y, int mo, int d, int h, int mi) {
    return base::naive(QDate(y, mo, d), QTime(h, mi));
}

// Lets the event loop run until done() holds or ms have passed; true when done() holds.
template <typename Condition> bool waitFor(Condition done, int ms) {
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { expired = true; });
    timer.start(ms);
    base::waitUntil([&] { return expired || done(); });
    return done();
}

struct Sample {
    QDateTime time;
    float value = 0;
    bool operator==(const Sample&) const = default;
};

// One step of the server's walk over sample times: t moves on by m minutes and by an hour where
// the walk crosses the start or the end of summer time.
inline void walk(QDateTime& t, bool& s, int m) {
    t = t.addSecs(qint64(m) * 60);
    const QDateTime start = sim::SummerTimeStart(t.date().year());
    const QDateTime end = sim::SummerTimeEnd(t.date().year());
    if (t >= start && !s && t < end.addSecs(-3600)) {
        s = true;
        t = t.addSecs(3600);
    } else if (s && t >= end) {
        s = false;
        t = t.addSecs(-3600);
    }
}

// The samples of the bytes [0, endByte) of a records page (528 bytes), as the server decodes
// them: per block its time stamp, summer flag and interval, the samples from the first slot on,
// empty slots skipped without shifting the times after them. Blocks with a wrong checksum are
// counted in *badBlocks and skipped.
inline QList<Sample> decodeRecordsPage(const QByteArray& page, int endByte, int* badBlocks = nullptr) {
    QList<Sample> out;
    for (int b = 0; b * 44 < endByte; ++b) {
        const int base = 44 * b;
        quint8 x = 0;
        for (int i = 0; i < 43; ++i)
            x ^= quint8(page[base + i]);
        if (x != quint8(page[base + 43])) {
            if (badBlocks)
                ++*badBlocks;
            continue;
        }
        const int head = b == 0 ? base + 5 : base + 1;
        const devlink::TimeStampFlag ts = devlink::ReadTimeStampFlag(page, head);
        const int m = devlink::ReadU16(page, head + 6);
        QDateTime t = ts.time;
        bool s = ts.flag;
        const int last = std::min(base + 41, endByte - 2);
        for (int o = head + 8; o <= last; o += 2) {
            if (o > head + 8)
                walk(t, s, m);
            if (quint8(page[o]) == 0xFF)
                continue;
            const std::optional<float> v = devlink::ReadTenths(page, o);
            out.append(Sample{t, v.value_or(-9999)});
        }
    }
    return out;
}

} // namespace simtest

#include "codec/Frame.h"
#include "sim/logger/Logger.h"
#include "sim/logger/ValueEncoders.h"

namespace simtest {

// A request frame: the command, its parameter bytes, zeros, the checksum.
inline QByteArray frame(quint8 command, const QByteArray& parameters = {}) {
    QByteArray f(1, char(command));
    f += parameters;
    devlink::CompleteFrame(f, int(f.size()));
    return f;
}

// Parameters that start with an access code (ASCII digits, a 0 byte) and go on at byte 10.
inline QByteArray withCode(const QString& code, const QByteArray& from10 = {}) {
    QByteArray p = code.toLatin1();
    p.append('\0');
    p = p.leftJustified(9, '\0', true);
    return p + from10;
}

// The events of an event-log ring in order, oldest page first: nine bytes each.
inline QList<QByteArray> eventLogSlots(const sim::MemoryRing& ring) {
    QList<QByteArray> out;
    const sim::MemoryPointer& p = ring.pointer();
    for (int i = p.oldestPage;; i = (i + 1) % ring.pages()) {
        const QByteArray page(ring.page(i), sim::PageBytes);
        const int end = i == p.currentPage ? p.bytesInPage : sim::PageBytes;
        for (int b = 0; b * 44 < end; ++b)
            for (int s = 7; s <= 34 && 44 * b + s + 9 <= end; s += 9)
                if (quint8(page[44 * b + s]) != 0xFF)
                    out.append(page.mid(44 * b + s, 9));
        if (i == p.currentPage)
            break;
    }
    return out;
}

// Every sample a records ring holds, oldest page first.
inline QList<Sample> heldSamples(const sim::MemoryRing& ring) {
    QList<Sample> out;
    const sim::MemoryPointer& p = ring.pointer();
    for (int i = p.oldestPage;; i = (i + 1) % ring.pages()) {
        const QByteArray page(ring.page(i), sim::PageBytes);
        out += decodeRecordsPage(page, i == p.currentPage ? p.bytesInPage : sim::PageBytes);
        if (i == p.currentPage)
            break;
    }
    return out;
}

// An image as the editor writes it after a change: the mirrors copied from their blocks and the
// checksum (by the logger's software version) at both places.
inline QByteArray sealed(QByteArray image, const sim::Logger& logger) {
    const registry::ImageLayout& l = logger.settings().offsets();
    image.replace(l.primaryMirror, l.primarySize(), image.mid(l.primaryStart, l.primarySize()));
    image.replace(l.namesMirror, l.namesSize(), image.mid(l.namesStart, l.namesSize()));
    const quint32 sum =
        sim::SettingsMemory::ComputedChecksum(image, l.layout, logger.setup().softwareVersion);
    sim::WriteLe32(image.data() + l.checksum, sum);
    sim::WriteLe32(image.data() + l.checksumCopy, sum);
    return image;
}

} // namespace simtest
