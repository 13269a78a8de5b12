// The simulated logger's encodings: values, time stamps, pages, event slots, names, the settings
// memory and the HEX records of an upload, checked against worked examples and read back with the
// server's decoders.
#include "SimTestSupport.h"

#include "codec/HexRecords.h"
#include "codec/SettingsImageLayout.h"
#include "codec/ValueDecoders.h"
#include "sim/logger/EventRecords.h"
#include "sim/logger/HexRecordReceiver.h"
#include "sim/logger/LoggerClock.h"
#include "sim/logger/MemoryRing.h"
#include "sim/logger/NameCoding.h"
#include "sim/logger/SettingsMemory.h"
#include "sim/logger/ValueEncoders.h"

#include <QTest>

using namespace simtest;
using registry::Layout;

class TestSimEncodings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tenths_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<float>("readBack");
        // Magnitude in tenths, big-endian: 261 is 0x0105. A negative value sets 0x20 in the first
        // byte, as the next row shows (0x21 0x05).
        QTest::newRow("26.1") << 26.1 << bytes({0x01, 0x05}) << 26.1f;
        QTest::newRow("-26.1") << -26.1 << bytes({0x21, 0x05}) << -26.1f;
        QTest::newRow("819.2 uses bit 6") << 819.2 << bytes({0x40, 0x00}) << 819.2f;
        // 16383 tenths is 0x3FFF. Its low 13 bits give 0x1F 0xFF, and bit 13 is moved to 0x40
        // because 0x20 is the sign bit, so the result is 0x5F 0xFF.
        QTest::newRow("top of range") << 1638.3 << bytes({0x5F, 0xFF}) << 1638.3f;
        // -2000 is clamped to the largest magnitude 0x5F 0xFF and the sign 0x20 is added, giving
        // 0x7F 0xFF, which reads back as -1638.3.
        QTest::newRow("beyond the range is held") << -2000.0 << bytes({0x7F, 0xFF}) << -1638.3f;
        QTest::newRow("rounded to tenths") << 25.36 << bytes({0x00, 0xFE}) << 25.4f;
        // -0.04 rounds to 0 tenths, and the sign bit stays clear.
        QTest::newRow("a small negative is no negative zero") << -0.04 << bytes({0x00, 0x00}) << 0.0f;
    }
    void tenths() {
        QFETCH(double, value);
        QFETCH(QByteArray, encoded);
        QFETCH(float, readBack);
        // The bytes are written with the simulator's encoder and read back with the server's
        // decoder, so both directions have to agree.
        QByteArray b(2, '\0');
        sim::WriteTenths(b.data(), value);
        QCOMPARE(b, encoded);
        QCOMPARE(devlink::ReadTenths(b, 0).value(), readBack);
    }

    void timeStamps() {
        // The worked example of the packed form: 0x62 0x4F 0x03 0x0A is 2010-03-15 12:18.
        QByteArray packed(4, '\0');
        sim::WritePackedTimeStamp(packed.data(), at(2010, 3, 15, 12, 18));
        QCOMPARE(packed, bytes({0x62, 0x4F, 0x03, 0x0A}));
        QByteArray plain(5, '\0');
        // Each time is written both in the 4-byte packed form and in the 5-byte plain form, and
        // each must read back exactly through the server's decoders.
        for (const QDateTime& t : {at(2010, 3, 15, 12, 18), at(2031, 12, 31, 23, 59), at(2000, 1, 1, 0, 0)}) {
            sim::WritePackedTimeStamp(packed.data(), t);
            sim::WriteTimeStamp(plain.data(), t);
            QCOMPARE(devlink::ReadPackedTimeStamp(packed, 0), t);
            QCOMPARE(devlink::ReadTimeStamp(plain, 0), t);
        }
    }

    void summerTimeRule() {
        // The expected dates are the last Sundays of March and October: the change happens at
        // 03:00 in spring and at 04:00 in autumn.
        QCOMPARE(sim::SummerTimeStart(2024), at(2024, 3, 31, 3, 0));
        QCOMPARE(sim::SummerTimeEnd(2024), at(2024, 10, 27, 4, 0));
        QCOMPARE(sim::SummerTimeStart(2010), at(2010, 3, 28, 3, 0));
        sim::LoggerClock clock;
        clock.setWall(at(2024, 3, 31, 2, 59));
        QVERIFY(!clock.summer());
        // advance() takes seconds: the 60 seconds from 02:59 reach the switch moment.
        clock.advance(60); // 03:00 winter time is 04:00 summer time
        QCOMPARE(clock.wall(), at(2024, 3, 31, 4, 0));
        QVERIFY(clock.summer());
        clock.setWall(at(2024, 10, 27, 3, 59));
        QVERIFY(clock.summer());
        clock.advance(60); // 04:00 summer time is 03:00 winter time
        QCOMPARE(clock.wall(), at(2024, 10, 27, 3, 0));
        QVERIFY(!clock.summer());
        clock.setWall(at(2024, 7, 1, 12, 0));
        QCOMPARE(clock.wall(), at(2024, 7, 1, 12, 0));
    }

    // Each sample is appended at a standard-time minute, and the expected wall time comes from
    // LoggerClock::WallAt. Block 0's head is at byte 5, with the flag at 10, the interval at 11
    // and slots from 13. Later blocks start their head at 44b + 1.
    void recordsPageLayout() {
        // Samples every 10 minutes from 01:50 on the day summer time starts: the block that holds
        // 01:50 ends at 02:50, and 04:00 summer time opens a new block with the flag set.
        sim::RecordRing ring(1000);
        sim::LoggerClock clock;
        clock.setWall(at(2024, 3, 31, 1, 50));
        const qint64 first = clock.standardMinute();
        QList<Sample> expected;
        for (int i = 0; i < 40; ++i) {
            ring.append(first + 10 * i, 20 + i * 0.5, 10);
            expected.append(Sample{sim::LoggerClock::WallAt((first + 10 * i) * 60), float(20 + i * 0.5)});
        }
        const QByteArray page(ring.page(0), sim::PageBytes);
        // The page serial is the ring's constructor argument, stored as 3 bytes at offset 2.
        QCOMPARE(devlink::ReadU24(page, 2), 1000);                         // page serial
        QCOMPARE(devlink::ReadTimeStamp(page, 5), at(2024, 3, 31, 1, 50)); // first sample
        QCOMPARE(quint8(page[10]), quint8(0));                             // winter time
        QCOMPARE(devlink::ReadU16(page, 11), 10);                          // interval
        QCOMPARE(devlink::ReadTenths(page, 13).value(), 20.0f);
        QCOMPARE(devlink::ReadTimeStamp(page, 45), at(2024, 3, 31, 4, 0)); // block 1
        QCOMPARE(quint8(page[50]), quint8(1));                             // summer time
        // The samples from 01:50 to 02:50 are seven slots. The next standard minute is 04:00
        // summer time, which opens block 1.
        QCOMPARE(quint8(page[13 + 2 * 7]), quint8(0xFF)); // the header block holds 7 samples, the rest empty
        const int bytesInPage = ring.pointer().bytesInPage;
        QCOMPARE(decodeRecordsPage(page, bytesInPage), expected);
        // Unwritten slots of the open block are empty, and every block's checksum is right.
        int bad = 0;
        // Reading to the end of the page gives the same samples, because 0xFF slots are skipped.
        // Unused blocks still carry a correct XOR.
        QCOMPARE(decodeRecordsPage(page, sim::PageBytes, &bad), expected);
        QCOMPARE(bad, 0);

        // A new rate starts a new block; so does a sample that is not the next one in time.
        const int before = ring.pointer().bytesInPage;
        // Forty samples ending at first + 390 are followed by one at first + 405 with rate 5. Both
        // the gap and the new rate force a fresh block.
        ring.append(first + 400 + 5, 1.0, 5);
        const int base = ring.pointer().bytesInPage / 44 * 44;
        // A non-first block's header is 9 bytes: 1 byte of offset, a 5-byte time stamp, 1 flag and
        // 2 interval bytes. One 2-byte sample follows, so the total is 11.
        QCOMPARE(ring.pointer().bytesInPage, base + 9 + 2);
        QVERIFY(base >= before);
        QCOMPARE(devlink::ReadU16(QByteArray(ring.page(0), sim::PageBytes), base + 7), 5);
    }

    void ringWrapsAndOverwritesTheOldestPage() {
        sim::RecordRing ring(7);
        QCOMPARE(ring.pointer().bytesInPage, 0);
        // One page holds 15 + 11 x 17 = 202 samples without breaks.
        qint64 m = 0;
        for (int i = 0; i < 202; ++i)
            ring.append(m++, 1.0, 1);
        // The complete page moves the ring on to an empty page.
        QCOMPARE(ring.pointer().currentPage, 1);
        QCOMPARE(ring.pointer().bytesInPage, 0);
        QCOMPARE(ring.pointer().currentPageSerial, 8u);
        // 203 full pages plus 3 samples follow. That is 204 page advances from index 0 and serial
        // 7, which lands back at index 0 with serial 211 and 3 samples in the header block.
        for (int i = 0; i < 202 * 203 + 3; ++i)
            ring.append(m++, 2.0, 1);
        const sim::MemoryPointer& p = ring.pointer();
        QVERIFY(ring.full());
        QCOMPARE(p.currentPage, 0);
        QCOMPARE(p.oldestPage, 1);
        QCOMPARE(p.bytesInPage, 13 + 3 * 2);
        QCOMPARE(p.currentPageSerial, 7u + 204);
        // The page with serial S - d lies at ring index CurrentPage - d.
        for (int d = 0; d < sim::SensorRingPages; ++d) {
            // Walks back d pages with wraparound and reads each page's serial from its first 6
            // bytes.
            const int index = (p.currentPage - d + sim::SensorRingPages) % sim::SensorRingPages;
            QCOMPARE(devlink::ReadU24(QByteArray(ring.page(index), 6), 2), int(p.currentPageSerial) - d);
        }
    }

    void eventKinds_data() {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("kindAndData");
        sim::LoggerClock clock;
        clock.setWall(at(2024, 5, 6, 7, 8));
        const qint64 t = clock.standardSeconds();
        auto bytesOf = [](const sim::LogSlot& s) { return QByteArray(s.data(), 9); };
        // The sensor index is zero-based: index 3 into alarm gives 0x20 | 3, and index 19 back
        // within gives 0x13. The reading follows as tenths, so -3.5 becomes 0x20 0x23.
        QTest::newRow("sensor 4 into alarm at 25.4")
            << bytesOf(sim::SensorReadingEvent(3, true, 25.4, t)) << bytes({0x23, 0x00, 0xFE});
        QTest::newRow("sensor 20 back within")
            << bytesOf(sim::SensorReadingEvent(19, false, -3.5, t)) << bytes({0x13, 0x20, 0x23});
        QTest::newRow("system condition 5")
            << bytesOf(sim::SystemConditionEvent(5, t)) << bytes({0x40, 5, 0});
        // Fault masks are zero-based. For sensors 1 to 16, the high byte of the mask comes first
        // (0x01 for sensor 9) and the low byte second (0x05 for sensors 1 and 3).
        QTest::newRow("sensor faults 1;3;9")
            << bytesOf(sim::SensorFaultsEvent(0b1'0000'0101, t)) << bytes({0x60, 0x01, 0x05});
        // Sensors 17 to 20 go into the low nibble of the kind byte: bits 0 and 3 give 0x60 | 0x09.
        QTest::newRow("sensor faults 17;20")
            << bytesOf(sim::SensorFaultsEvent((1u << 16) | (1u << 19), t)) << bytes({0x69, 0, 0});
        QTest::newRow("no system fault") << bytesOf(sim::SystemFaultsEvent(0, t)) << bytes({0x7C, 0, 0});
        // The system fault mask 0x114 is written low byte first: 0x14, then 0x01.
        QTest::newRow("system faults 2;4;8")
            << bytesOf(sim::SystemFaultsEvent(0x114, t)) << bytes({0x7C, 0x14, 0x01});
        QTest::newRow("happening 3;200")
            << bytesOf(sim::SystemHappeningEvent(3, 200, t)) << bytes({0x78, 3, 200});
        // The first two arguments share byte 1 as 0x45, and the row name lists the second argument
        // as 6.
        QTest::newRow("notification 2;6;7")
            << bytesOf(sim::NotificationEvent(2, 5, 7, t)) << bytes({0x70, 0x45, 7});
    }
    void eventKinds() {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, kindAndData);
        // A slot is 9 bytes: kind and 2 data bytes, a 5-byte time stamp at offset 3, and the
        // summer flag at offset 8.
        QCOMPARE(slot.left(3), kindAndData);
        QCOMPARE(devlink::ReadTimeStamp(slot, 3), at(2024, 5, 6, 7, 8));
        QCOMPARE(quint8(slot[8]), quint8(1)); // summer time in May
    }

    void eventPageLayout() {
        // The event ring keeps its 3-byte serial at offset 4, not 2 as in a records page.
        sim::EventRing ring(0x123456);
        const qint64 t = sim::LoggerClock::ToSeconds(at(2024, 1, 2, 3, 4)); // winter: standard = wall
        for (int i = 0; i < 6; ++i)
            ring.append(sim::SystemConditionEvent(quint8(i), t).data());
        const QByteArray page(ring.page(0), sim::PageBytes);
        QCOMPARE(devlink::ReadU24(page, 4), 0x123456);
        for (int i = 0; i < 6; ++i) {
            // Slots start at byte 7 of a block and are 9 bytes each, so four slots fit before the
            // checksum at 43. Slot i lies in block i / 4.
            const int slot = 44 * (i / 4) + 7 + 9 * (i % 4);
            QCOMPARE(quint8(page[slot]), quint8(0x40));
            QCOMPARE(quint8(page[slot + 1]), quint8(i));
        }
        // Four slots fill a block; the fifth and sixth open the next one.
        QCOMPARE(ring.pointer().bytesInPage, 44 + 7 + 2 * 9);
        QCOMPARE(quint8(page[44 + 7 + 18]), quint8(0xFF));
        for (int b = 0; b < sim::BlocksPerPage; ++b)
            QCOMPARE(sim::XorOf(page.constData() + 44 * b, page.constData() + 44 * b + 43),
                     quint8(page[44 * b + 43]));
    }

    void names_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("coded");
        QTest::addColumn<QString>("display");
        QTest::newRow("letter, digit, word")
            << QStringLiteral("Α1 ΘΑΛΑΜΟΣ") << bytes({0x80, 0x31, 0xFF, 0x01, 0})
            << QStringLiteral("Α1 ΘΑΛΑΜΟΣ");
        // Lowercase input maps to the same uppercase dictionary words, and the display shows
        // uppercase.
        QTest::newRow("two words") << QStringLiteral("θαλαμος ψυγειο") << bytes({0xFF, 0x01, 0xFF, 0x02, 0})
                                   << QStringLiteral("ΘΑΛΑΜΟΣ ΨΥΓΕΙΟ");
        QTest::newRow("word, letter")
            << QStringLiteral("ΘΑΛΑΜΟΣ Α") << bytes({0xFF, 0x01, 0x80, 0}) << QStringLiteral("ΘΑΛΑΜΟΣ Α");
        QTest::newRow("two-word entry") << QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ") << bytes({0xFF, 0x1D, 0})
                                        << QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ");
        QTest::newRow("empty") << QString() << bytes({0}) << QString();
        // Twelve words take 24 bytes, the limit. The trailing "12" is dropped from the bytes and
        // from the display, but the 0 terminator is still added.
        QTest::newRow("cut to 24 code bytes")
            << QStringLiteral(
                   "ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ 12")
            << QByteArray(
                   "\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02\xFF\x02"
                   "\xFF\x02",
                   24) +
                   bytes({0})
            << QStringLiteral(
                   "ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ ΨΥΓΕΙΟ");
    }
    void names() {
        QFETCH(QString, text);
        QFETCH(QByteArray, coded);
        QFETCH(QString, display);
        const sim::CodedName name = sim::EncodeName(text);
        QCOMPARE(name.bytes, coded);
        QCOMPARE(name.display, display);
    }

    void settingsImage_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        // Both VALCORIN-2 versions are listed because IsConsistent and the checksum depend on the
        // software version.
        QTest::newRow("VALCORIN-1F") << QStringLiteral("VALCORIN-1F") << QStringLiteral("1.30");
        QTest::newRow("VALCORIN-1 (ZQ-2)") << QStringLiteral("VALCORIN-1") << QStringLiteral("1.20");
        QTest::newRow("VALCORIN-2 1.30") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.30");
        QTest::newRow("VALCORIN-2 1.27") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.27");
    }
    void settingsImage() {
        QFETCH(QString, model);
        QFETCH(QString, version);
        // The model decides whether the image uses the eight-sensor or the twenty-sensor layout,
        // and the setup builder is chosen to match.
        const Layout layout = registry::LayoutOfModel(model);
        sim::LoggerSetup setup = layout == Layout::TwentySensor ? sim::LoggerSetup::TwentySensor("S1", model)
                                                                : sim::LoggerSetup::EightSensor("S1", model);
        setup.softwareVersion = version;
        setup.securityCode = QStringLiteral("98765432");
        setup.systemNumber = 42;
        setup.bypassHours = 7;
        const QByteArray image = sim::SettingsMemory::BuildImage(setup);
        const registry::ImageLayout& l = registry::LayoutOffsets(layout);
        QCOMPARE(image.size(), 4096);
        // Mirrors and checksum as a logger of this version checks them.
        QVERIFY(sim::SettingsMemory::IsConsistent(image, layout, version));
        // Fields at their places.
        QCOMPARE(devlink::ReadCString(image, layout == Layout::TwentySensor ? 676 : 360),
                 QStringLiteral("98765432"));
        QCOMPARE(quint8(image[layout == Layout::TwentySensor ? 675 : 359]), quint8(42));
        if (layout == Layout::EightSensor) {
            // The eight-sensor layout stores the bypass hours twice. The twenty-sensor layout
            // keeps one byte, and it stays 0 for models without a bypass duration.
            QCOMPARE(quint8(image[586]), quint8(7));
            QCOMPARE(quint8(image[587]), quint8(7));
        } else {
            QCOMPARE(quint8(image[611]), quint8(registry::HasBypassDuration(model) ? 7 : 0));
        }
        const sim::SettingsMemory memory(model, version, image);
        QCOMPARE(memory.sensorCount(), layout == Layout::TwentySensor ? 20 : 8);
        for (int j = 0; j < memory.sensorCount(); ++j) {
            const sim::SensorSetup& s = setup.sensors[size_t(j)];
            QCOMPARE(memory.sensorType(j), s.type);
            QCOMPARE(memory.recordingRate(j), s.recordingRate);
            // Contact-type sensors have no max limit to compare.
            if (!registry::IsContactType(s.type))
                QCOMPARE(memory.maxLimit(j), s.maxLimit);
            // Only the encoded length of the 25-byte name field is compared, so bytes after the
            // terminator are not checked.
            QCOMPARE(image.mid(l.sensorName(j), 25).left(int(sim::EncodeName(s.name).bytes.size())),
                     sim::EncodeName(s.name).bytes);
        }
        // One changed byte in the names block breaks the checksum and the mirror.
        QByteArray spoilt = image;
        // One flipped bit in the names block breaks the checksum and makes the mirror copy differ.
        spoilt[l.systemName] = char(spoilt[l.systemName] ^ 1);
        QVERIFY(!sim::SettingsMemory::IsConsistent(spoilt, layout, version));
    }

    void hexStreamIsReceivedWholeOrRefused() {
        QByteArray image(4096, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 37) ^ (i >> 4));
        QByteArray stream = "*";
        // The stream is "*", then 256 records of 16 bytes each, then the end record. Each data
        // record takes 43 characters, which the offsets below rely on.
        for (int a = 0; a < 4096; a += 16)
            stream += editor::ScrambleHexDigits(editor::HexDataRecord(image, a)).toLatin1();
        stream += editor::ScrambleHexDigits(editor::HexEndRecord).toLatin1();
        stream += "trailing";

        // Delivered in uneven pieces, as a line does.
        sim::HexRecordReceiver receiver;
        receiver.begin();
        QByteArray pending;
        QByteArray acks;
        // In 29-byte pieces a record can be split. consume() leaves the incomplete tail in pending
        // for the next call, which is why the bytes are appended before each call.
        for (qsizetype i = 0; i < stream.size(); i += 29) {
            pending += stream.mid(i, 29);
            acks += receiver.consume(pending, '@');
        }
        // There is one acknowledgement per record: 256 data records plus the end record.
        QCOMPARE(acks, QByteArray(257, '@'));
        QVERIFY(receiver.finished());
        QVERIFY(receiver.complete());
        QCOMPARE(receiver.image(), image);
        QCOMPARE(pending, QByteArray("trailing")); // what follows the end record stays

        // A digit changed on the way breaks the record's checksum: refused, and the image is
        // incomplete when the end record comes.
        QByteArray spoilt = stream;
        // Character 20 of record 5 (zero-based) is changed, so only that record's acknowledgement
        // becomes '?'. Every record is still answered.
        spoilt[1 + 43 * 5 + 20] = spoilt[1 + 43 * 5 + 20] == '8' ? '9' : '8';
        receiver.begin();
        acks = receiver.consume(spoilt, '~');
        QCOMPARE(acks.size(), 257);
        QCOMPARE(acks.count('?'), 1);
        QCOMPARE(acks.indexOf('?'), 5);
        QVERIFY(receiver.finished());
        QVERIFY(!receiver.complete());

        // A record cut short, or with a spoilt count, does not swallow the records after it.
        receiver.begin();
        // Record 0 is cut to 20 characters and followed by record 1. From record 256 on, only the
        // end record and the trailing text remain. Both damaged records are refused, and the end
        // record is still found and acknowledged.
        QByteArray cut = stream.mid(0, 1 + 20) + stream.mid(1 + 43, 43) + stream.mid(1 + 43 * 256);
        cut[1 + 20 + 1] = '1'; // the second record's count becomes 0x90: longer than what follows
        QCOMPARE(receiver.consume(cut, '~'), QByteArray("??~"));
        QVERIFY(receiver.finished());

        // Records of another type or size are refused too.
        receiver.begin();
        // A type-05 record with 4 data bytes is refused. It is not an end record, so the receiver
        // does not finish.
        QByteArray other = editor::ScrambleHexDigits(QStringLiteral(":0400000500000000F7")).toLatin1();
        QCOMPARE(receiver.consume(other, '~'), QByteArray("?"));
        QVERIFY(!receiver.finished());
    }
};

QTEST_GUILESS_MAIN(TestSimEncodings)
#include "test_sim_encodings.moc"
