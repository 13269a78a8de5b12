// The memory downloads as plain functions: read plans and bookkeeping, the page decoders, the
// event kinds, the event slots.
#include "base/Clock.h"
#include "codec/ValueDecoders.h"
#include "scan/EventLog.h"
#include "scan/MemoryPaging.h"
#include "scan/Records.h"
#include "scan/SensorEvents.h"

#include <QTest>

using namespace scan;

// Lets MemoryPointer and Bookkeeping serve as columns in the data-driven tests.
Q_DECLARE_METATYPE(scan::MemoryPointer)
Q_DECLARE_METATYPE(scan::Bookkeeping)

namespace {

QDateTime at(int y, int mo, int d, int h, int mi) {
    return base::naive(QDate(y, mo, d), QTime(h, mi));
}

// A block with its checksum byte set.
void seal(QByteArray& half, int block) {
    // A block is 44 bytes: 43 of data, then a byte holding the XOR of those 43.
    const int base = 44 * block;
    half[base + 43] = char(devlink::XorChecksum(QByteArrayView(half).sliced(base, 43)));
}

// The stamp layout used here: hour, minute, day, month, year less 2000, the summer flag, then the
// interval in minutes as a 16-bit value at offset + 6.
void stamp(QByteArray& half, int offset, const QDateTime& t, bool summer, int minutes) {
    half[offset] = char(t.time().hour());
    half[offset + 1] = char(t.time().minute());
    half[offset + 2] = char(t.date().day());
    half[offset + 3] = char(t.date().month());
    half[offset + 4] = char(t.date().year() - 2000);
    half[offset + 5] = char(summer ? 1 : 0);
    devlink::WriteU16(half, offset + 6, minutes);
}

// A records half: every block stamped at t0 (+ one hour per block) with the summer flag of that
// time, samples 0.1, 0.2, ...
QByteArray recordsHalf(bool firstHalf, const QDateTime& t0, int minutes) {
    // Filled with 0xFF so that unwritten slots stay empty; the decoder skips empty slots.
    QByteArray half(HalfPageBytes, char(0xFF));
    int value = 1;
    for (int b = 0; b < 6; ++b) {
        // Only block 0 of a first half carries the page header: the stamp at byte 5, a 16-bit
        // value at byte 2, and samples from byte 13. That gives 15 samples, against 17 from byte 9
        // in the other blocks.
        const bool header = b == 0 && firstHalf;
        const int base = 44 * b;
        const QDateTime t = t0.addSecs(3600 * b);
        // The flag is set from SummerTimeStart until one hour before SummerTimeEnd; this is the
        // rule the test uses when it writes the stamps.
        const bool summer =
            t >= SummerTimeStart(t.date().year()) && t < SummerTimeEnd(t.date().year()).addSecs(-3600);
        stamp(half, header ? 5 : base + 1, t, summer, minutes);
        if (header)
            devlink::WriteU16(half, 2, 777);
        for (int slot = header ? 13 : 9; slot <= 41; slot += 2, ++value) {
            // The values 1, 2, 3 and so on are written high byte first; the checks below expect
            // them to read as 0.1, 0.2, 0.3.
            half[base + slot] = char(value >> 8);
            half[base + slot + 1] = char(value & 0xFF);
        }
        seal(half, b);
    }
    return half;
}

// One read step copied from a ReadPlan: the ring page, which half, and the byte range within that
// half.
struct Step {
    int ring;
    bool firstHalf;
    int start;
    int end;
};

} // namespace

class TestMemoryDecoders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new sensor whose logger holds pages 5..9: from the oldest page, a half at a time, until
    // page 9 is read up to its byte 100.
    void firstDownloadWalksThePages() {
        // The newest page is 9, written up to byte 100, and the oldest is 5. The fourth field,
        // 1000, numbers the newest page, so page 5, four pages back, comes out as 996 after the
        // resync.
        const MemoryPointer p{100, 5, 9, 1000};
        Bookkeeping k;
        QVERIFY(DataPending(p, k) && NeedsResync(p, k, SensorRingPages));
        // The resync reads the oldest page's first half, bytes 0 to 264; the walk below then
        // begins with that page's second half.
        ReadPlan plan = ResyncReadPlan(p);
        QCOMPARE(plan.ring, 5);
        QCOMPARE(plan.end, 264);
        k = AfterResyncRead(p, plan, SensorRingPages, 0);
        // Afterwards the bookkeeping holds page number 996 read to byte 264; with 0 as the last
        // argument, N stays 0.
        QCOMPARE(k, (Bookkeeping{996, 264, 0}));
        QList<Step> steps;
        // Each normal read moves on by one half page; the cap of 20 steps ends the loop if a plan
        // never advances.
        while (DataPending(p, k)) {
            QVERIFY(!NeedsResync(p, k, SensorRingPages));
            plan = NormalReadPlan(p, k, SensorRingPages);
            steps.append({plan.ring, plan.firstHalf, plan.start, plan.end});
            k = AfterNormalRead(plan, k, 0);
            QVERIFY(steps.size() < 20);
        }
        // Pages 5 to 8 are read a half at a time, 264 bytes each, and page 9 only up to byte 100,
        // where the logger is still writing.
        const QList<std::tuple<int, bool, int, int>> expected = {
            {5, false, 0, 264}, {6, true, 0, 264}, {6, false, 0, 264}, {7, true, 0, 264},
            {7, false, 0, 264}, {8, true, 0, 264}, {8, false, 0, 264}, {9, true, 0, 100}};
        QCOMPARE(steps.size(), expected.size());
        for (int i = 0; i < steps.size(); ++i)
            QCOMPARE(std::make_tuple(steps[i].ring, steps[i].firstHalf, steps[i].start, steps[i].end),
                     expected[i]);
        // The bookkeeping ends matching the pointer: page number 1000 at byte 100.
        QCOMPARE(k, (Bookkeeping{1000, 100, 0}));
    }

    void pendingAndPlans_data() {
        QTest::addColumn<MemoryPointer>("p");
        QTest::addColumn<Bookkeeping>("k");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("resync");
        QTest::addColumn<int>("ring");
        QTest::addColumn<bool>("firstHalf");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("serial");
        QTest::newRow("all read") << MemoryPointer{300, 0, 7, 50} << Bookkeeping{50, 300, 9} << false << false
                                  << 0 << true << 0 << 0 << qint64(0);
        // A new page numbered 51 has no bytes yet, and the old page was read to 528, its full
        // length, so nothing is pending.
        QTest::newRow("new page still empty") << MemoryPointer{0, 0, 8, 51} << Bookkeeping{50, 528, 9}
                                              << false << false << 0 << true << 0 << 0 << qint64(0);
        // Once 44 bytes of page 8 are written, the plan reads them from byte 0 and numbers the
        // page 51.
        QTest::newRow("new page begun") << MemoryPointer{44, 0, 8, 51} << Bookkeeping{50, 528, 9} << true
                                        << false << 8 << true << 0 << 44 << qint64(51);
        QTest::newRow("rest of the page being written")
            << MemoryPointer{300, 0, 7, 50} << Bookkeeping{50, 100, 9} << true << false << 7 << true << 100
            << 264 << qint64(50);
        // With the first half read (300 is past 264), the second half is read, with bounds within
        // that half: 300 − 264 = 36 to 400 − 264 = 136.
        QTest::newRow("second half being written") << MemoryPointer{400, 0, 7, 50} << Bookkeeping{50, 300, 9}
                                                   << true << false << 7 << false << 36 << 136 << qint64(50);
        // After the wrap the plan reads ring page 0, and the page number keeps counting to 1001.
        QTest::newRow("ring wrap") << MemoryPointer{10, 150, 0, 1001} << Bookkeeping{1000, 528, 9} << true
                                   << false << 0 << true << 0 << 10 << qint64(1001);
        // The stored page 1000 still has its second half to read, so that comes first; the page
        // sits four ring pages behind page 3, across the wrap, at ring page 203.
        QTest::newRow("complete page behind") << MemoryPointer{10, 150, 3, 1004} << Bookkeeping{1000, 264, 9}
                                              << true << false << 203 << false << 0 << 264 << qint64(1000);
        // The pointer is 300 pages past the stored number, and the case expects a resync from the
        // oldest page, 4.
        QTest::newRow("fell a ring behind") << MemoryPointer{10, 4, 3, 1300} << Bookkeeping{1000, 264, 9}
                                            << true << true << 4 << true << 0 << 264 << qint64(0);
        // A pointer numbered 1, below the stored 1000, needs a resync, which reads page 0 up to
        // byte 88.
        QTest::newRow("logger memory cleared") << MemoryPointer{88, 0, 0, 1} << Bookkeeping{1000, 264, 9}
                                               << true << true << 0 << true << 0 << 88 << qint64(0);
    }
    void pendingAndPlans() {
        QFETCH(MemoryPointer, p);
        QFETCH(Bookkeeping, k);
        QFETCH(bool, pending);
        QFETCH(bool, resync);
        QCOMPARE(DataPending(p, k), pending);
        if (!pending)
            return;
        QCOMPARE(NeedsResync(p, k, SensorRingPages), resync);
        const ReadPlan plan = resync ? ResyncReadPlan(p) : NormalReadPlan(p, k, SensorRingPages);
        QTEST(plan.ring, "ring");
        QTEST(plan.firstHalf, "firstHalf");
        QTEST(plan.start, "start");
        QTEST(plan.end, "end");
        if (!resync)
            QTEST(plan.serial, "serial");
    }

    // Bookkeeping from the database steers nothing until it is checked: a position outside the
    // page or past the logger's newest page, or a number that cannot take a half page more, is not
    // trusted. Values that are not whole numbers of 32 bits read as untrusted too.
    void storedBookkeepingIsChecked_data() {
        QTest::addColumn<QVariant>("L");
        QTest::addColumn<QVariant>("B");
        QTest::addColumn<QVariant>("N");
        QTest::addColumn<bool>("position");
        QTest::addColumn<bool>("number");
        // A null QVariant of int type, the form a NULL column takes; the row below expects it to
        // count as never read.
        const QVariant null(QMetaType::fromType<int>());
        QTest::newRow("in range") << QVariant(996) << QVariant(264) << QVariant(505) << true << true;
        QTest::newRow("never read") << QVariant(0) << QVariant(0) << QVariant(0) << true << true;
        QTest::newRow("NULLs read as never read") << null << null << null << true << true;
        // 528 means a whole page read and is trusted; -100, 600 and 100000 lie outside the page.
        QTest::newRow("B = 528") << QVariant(996) << QVariant(528) << QVariant(5) << true << true;
        QTest::newRow("B = -100") << QVariant(996) << QVariant(-100) << QVariant(5) << false << true;
        QTest::newRow("B = 600") << QVariant(996) << QVariant(600) << QVariant(5) << false << true;
        QTest::newRow("B = 100000") << QVariant(996) << QVariant(100000) << QVariant(5) << false << true;
        // 2^40 does not fit in 32 bits and 12.5 is not a whole number, so neither is trusted.
        QTest::newRow("B = 2^40") << QVariant(996) << QVariant(qlonglong(1) << 40) << QVariant(5) << false
                                  << true;
        QTest::newRow("B = 12.5") << QVariant(996) << QVariant(12.5) << QVariant(5) << false << true;
        QTest::newRow("L = -5") << QVariant(-5) << QVariant(100) << QVariant(5) << false << true;
        QTest::newRow("L = 100000") << QVariant(100000) << QVariant(100) << QVariant(5) << false << true;
        // A string that is not a number makes L untrusted.
        QTest::newRow("L = 'x'") << QVariant(QStringLiteral("x")) << QVariant(100) << QVariant(5) << false
                                 << true;
        QTest::newRow("N = -5") << QVariant(996) << QVariant(100) << QVariant(-5) << true << false;
        // 2147483640 fits in 32 bits but leaves no room for a half page more; 2147483545 still
        // does.
        QTest::newRow("N = 2147483640")
            << QVariant(996) << QVariant(100) << QVariant(2147483640) << true << false;
        QTest::newRow("N = 2147483545")
            << QVariant(996) << QVariant(100) << QVariant(2147483545) << true << true;
    }
    void storedBookkeepingIsChecked() {
        QFETCH(QVariant, L);
        QFETCH(QVariant, B);
        QFETCH(QVariant, N);
        // The same pointer as in the first test, so an L of 100000 lies past the newest page,
        // 1000.
        const MemoryPointer p{100, 5, 9, 1000};
        const Bookkeeping k = StoredBookkeeping(L, B, N);
        QTEST(PositionTrusted(p, k), "position");
        QTEST(NumberTrusted(k.N), "number");
    }

    void summerTimeWalk() {
        // Both dates are the last Sunday of March or October; the expected naive times are 03:00
        // and 04:00.
        QCOMPARE(SummerTimeStart(2010), at(2010, 3, 28, 3, 0));
        QCOMPARE(SummerTimeEnd(2010), at(2010, 10, 31, 4, 0));
        QCOMPARE(SummerTimeStart(2026), at(2026, 3, 29, 3, 0));
        // 01:50 on the last Sunday of March, summer flag clear, every 10 minutes.
        QByteArray half = recordsHalf(false, at(2010, 3, 28, 1, 50), 10);
        // The bounds 0 to 44 cover block 0 alone, hence 17 samples.
        const RecordsHalf decoded = DecodeRecordsHalf(half, false, 0, 44);
        QStringList times;
        for (const RecordSample& s : decoded.samples)
            times.append(s.time.toString(QStringLiteral("HH:mm")));
        QCOMPARE(times.mid(0, 9), (QStringList{"01:50", "02:00", "02:10", "02:20", "02:30", "02:40", "02:50",
                                               "04:00", "04:10"}));
        QCOMPARE(decoded.samples.size(), 17);
        // And back in October: 03:50 summer → 03:00 standard at 04:00.
        half = recordsHalf(false, at(2010, 10, 31, 3, 40), 10);
        // Byte 6 is block 0's summer flag (stamp at 1, flag at +5); it is set so the block starts
        // in summer time, then the block is sealed again.
        half[6] = 1;
        seal(half, 0);
        QStringList autumn;
        for (const RecordSample& s : DecodeRecordsHalf(half, false, 0, 44).samples.mid(0, 4))
            autumn.append(s.time.toString(QStringLiteral("HH:mm")));
        // After 03:50 summer time the times step back to 03:00 standard time.
        QCOMPARE(autumn, (QStringList{"03:40", "03:50", "03:00", "03:10"}));
    }

    void recordsHalfDecoding() {
        const QDateTime t0 = at(2026, 5, 4, 10, 0);
        QByteArray half = recordsHalf(true, t0, 15);
        // The page header holds 15 samples, every other block 17.
        RecordsHalf all = DecodeRecordsHalf(half, true, 0, 264);
        // 15 from the header block plus 17 from each of the other five blocks.
        QCOMPARE(all.samples.size(), 15 + 5 * 17);
        QCOMPARE(*all.samples[0].value, 0.1f);
        // Sample 15 is block 1's first, stamped one hour after t0.
        QCOMPARE(all.samples[15].time, t0.addSecs(3600));
        QVERIFY(!all.checksumError);
        // Empty slots are skipped without moving the times after them.
        half[13 + 2] = char(0xFF);
        seal(half, 0);
        all = DecodeRecordsHalf(half, true, 0, 264);
        QCOMPARE(all.samples.size(), 15 + 5 * 17 - 1);
        QCOMPARE(all.samples[1].time, t0.addSecs(2 * 15 * 60));
        // A sample cut by the end is left for later; a start inside a sample begins at it.
        const RecordsHalf cut = DecodeRecordsHalf(half, true, 44, 44 + 12);
        QCOMPARE(cut.samples.size(), 1); // the sample at 9..10; the one at 11..12 is cut
        const RecordsHalf rest = DecodeRecordsHalf(half, true, 44 + 12, 88);
        // The second read starts inside the cut sample, which is then taken first, at t0 + 1 h 15
        // min.
        QCOMPARE(rest.samples.first().time, t0.addSecs(3600 + 15 * 60));
        QCOMPARE(cut.samples.size() + rest.samples.size(), 17);
        // A spoilt block is reported and left out.
        half[50] = char(half[50] ^ 1);
        const RecordsHalf spoilt = DecodeRecordsHalf(half, true, 0, 264);
        QVERIFY(spoilt.checksumError);
        QCOMPARE(spoilt.samples.size(), all.samples.size() - 17);
        QVERIFY(DecodeRecordsHalf(half, true, 0, 0).samples.isEmpty());
        // Bytes outside the half are never read, whatever the bounds asked for.
        QCOMPARE(DecodeRecordsHalf(half, true, -100, 264).samples, spoilt.samples);
        // The first 100 bytes hold blocks 0 and 1, but block 1 is still spoilt, so only block 0's
        // 14 samples remain (15 minus the emptied one).
        QCOMPARE(DecodeRecordsHalf(half.first(100), true, 0, 264).samples.size(), 14); // block 0 alone
        // Bounds beyond both ends of a 10-byte half give no events.
        QVERIFY(DecodeEventsHalf(half.first(10), -50, 600).events.isEmpty());
    }

    void eventKinds_data() {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("info");
        const auto slot = [](int k, int d1, int d2) {
            // After the kind and two data bytes, each slot holds the same stamp, which every row
            // expects to read as 12:30 on 15 March 2010.
            const char bytes[] = {char(k), char(d1), char(d2), 12, 30, 15, 3, 10, 0};
            return QByteArray(bytes, 9);
        };
        // Sensor kinds give the sensor number as the source, with a value; the other kinds give
        // sources 21 to 25, with a condition or a list joined by ';'.
        QTest::newRow("sensor 4 into alarm") << slot(0x23, 0x00, 0xFE) << 4 << QVariant(25.4f) << 1 << "";
        QTest::newRow("sensor 1 back") << slot(0x00, 0x21, 0x05) << 1 << QVariant(-26.1f) << 0 << "";
        QTest::newRow("system condition") << slot(0x40, 5, 0) << 21 << QVariant() << 5 << "";
        QTest::newRow("sensor list") << slot(0x60, 0x01, 0x05) << 22 << QVariant() << 0 << "1;3;9";
        QTest::newRow("sensor list 17..20")
            << slot(0x6F, 0x00, 0x00) << 22 << QVariant() << 0 << "17;18;19;20";
        QTest::newRow("empty list") << slot(0x7C, 0, 0) << 23 << QVariant() << 0 << "";
        QTest::newRow("list 0..15") << slot(0x7C, 0x81, 0x80) << 23 << QVariant() << 0 << "0;7;15";
        QTest::newRow("two numbers") << slot(0x78, 3, 200) << 24 << QVariant() << 0 << "3;200";
        QTest::newRow("three numbers") << slot(0x70, 0x45, 7) << 25 << QVariant() << 0 << "2;6;7";
    }
    void eventKinds() {
        QFETCH(QByteArray, slot);
        QFETCH(int, source);
        QFETCH(QVariant, value);
        QFETCH(int, condition);
        QFETCH(QString, info);
        const LoggedEvent e = DecodeEventSlot(slot, 0);
        QCOMPARE(e.source, source);
        QCOMPARE(e.value.has_value(), value.isValid());
        if (value.isValid())
            QCOMPARE(*e.value, value.toFloat());
        QCOMPARE(e.condition, condition);
        QCOMPARE(e.info, info);
        QCOMPARE(e.time, at(2010, 3, 15, 12, 30));
    }

    void eventsHalfDecoding() {
        QByteArray half(HalfPageBytes, char(0xFF));
        for (int b = 0; b < 6; ++b) {
            for (int s = 7; s <= 34; s += 9) {
                // Four slots per block, at 7, 16, 25 and 34, all of the 0x40 kind. The first data
                // byte runs b × 4 + k, so the 24 slots are numbered 0 to 23.
                const char bytes[] = {char(0x40), char(b * 4 + (s - 7) / 9), 0, 1, 2, 3, 4, 26, 0};
                const QByteArray slot(bytes, 9);
                half.replace(44 * b + s, 9, slot);
            }
            // Each block's first 7 bytes are zeroed before the checksum is set.
            half.replace(44 * b, 7, QByteArray(7, 0));
            seal(half, b);
        }
        QCOMPARE(DecodeEventsHalf(half, 0, 264).events.size(), 24);
        // A slot cut by the end byte waits for the next read, which begins at that slot.
        const EventsHalf first = DecodeEventsHalf(half, 0, 44 + 20);
        // End 64 falls inside block 1's second slot (60 to 68), so only block 0's four slots and
        // block 1's first come back.
        QCOMPARE(first.events.size(), 5);
        const EventsHalf second = DecodeEventsHalf(half, 44 + 20, 264);
        // The second read begins at the cut slot, whose number is 5.
        QCOMPARE(second.events.first().condition, 5);
        QCOMPARE(first.events.size() + second.events.size(), 24);
    }

    void slotEvents() {
        // Flags 0x13: event 1 with a counter, event 2 with a time stamp.
        QByteArray block(13, '\0');
        block[0] = 0x13;
        devlink::WriteU16(block, 1, 500);
        block[5] = 0x01; // 26.1
        block[6] = 0x05;
        block[7] = 0x62;
        block[8] = 0x4F;
        block[9] = 0x03;
        block[10] = 0x0A;
        QList<SlotEvent> events = SensorSlotEvents(block);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].counter.value_or(-1), 500);
        QVERIFY(!events[0].time.isValid());
        QCOMPARE(*events[0].value, 26.1f);
        QVERIFY(!events[1].counter);
        QCOMPARE(events[1].time, at(2010, 3, 15, 12, 18));
        block[0] = 0x01;
        QCOMPARE(SensorSlotEvents(block).size(), 1);
        // Events are read in order and the walk stops at the first missing one, so event 2 alone
        // gives nothing.
        block[0] = 0x02; // event 2 alone: the walk stops at event 1
        QCOMPARE(SensorSlotEvents(block).size(), 0);
        block[0] = 0x0D; // event 1 and its type bit
        QCOMPARE(SensorSlotEvents(block).first().type, 1);
        // A power slot with flags 0x03 holds two events, whose conditions sit at bytes 5 and 10.
        QByteArray power(11, '\0');
        power[0] = 0x03;
        power[5] = 7;
        power[10] = 9;
        events = PowerSlotEvents(power);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].powerCondition, 7);
        QCOMPARE(events[1].powerCondition, 9);
    }
};

QTEST_GUILESS_MAIN(TestMemoryDecoders)
#include "test_memory_decoders.moc"
