/*
 * Tests the byte-level decoders and encoders used to read logger payloads: little-endian integers
 * that saturate and read missing bytes as 0, signed tenths with an empty-sample bit, six-byte and
 * packed four-byte time stamps whose out-of-range fields roll over through DateSerial, Greek
 * code-page strings, bit helpers and address splitting. Most slots take rows from a _data function
 * listing a buffer and the values expected from it, then call the decoders at offset 0. Writers
 * are checked to clip at the buffer's ends and never grow it.
 */
#include "base/Clock.h"
#include "codec/CodePage1253.h"
#include "codec/ValueDecoders.h"

#include "Bytes.h"

#include <QTest>

#include <cmath>

using namespace devlink;
using namespace base;

namespace {

// Builds an expected naive wall-clock value with base::naive; timeStamps checks that these carry
// Qt::UTC.
QDateTime at(int y, int mo, int d, int h, int mi) {
    return base::naive(QDate(y, mo, d), QTime(h, mi));
}

} // namespace

class TestValueDecoders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unsignedIntegers_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("u16");
        QTest::addColumn<int>("u24");
        QTest::addColumn<int>("u32");
        // Little-endian: 0x34 is the low byte, so 0x1234 = 4660.
        QTest::newRow("0x1234") << bytes({0x34, 0x12, 0, 0}) << 0 << 4660 << 4660 << 4660;
        QTest::newRow("u16 top of range") << bytes({0xFF, 0x7F, 0, 0}) << 0 << 32767 << 32767 << 32767;
        // With bit 15 set, the 16-bit read saturates at 32767, while the 24- and 32-bit reads see
        // 0x8000 unchanged.
        QTest::newRow("u16 bit 15 saturates") << bytes({0x00, 0x80, 0, 0}) << 0 << 32767 << 0x8000 << 0x8000;
        // All ones: u16 saturates at 32767, u24 gives the full 24 bits 16777215, u32 saturates at
        // 2147483647.
        QTest::newRow("u32 all ones saturates")
            << bytes({0xFF, 0xFF, 0xFF, 0xFF}) << 0 << 32767 << 16777215 << 2147483647;
        QTest::newRow("u32 bit 31 saturates") << bytes({0x01, 0x00, 0x00, 0x80}) << 0 << 1 << 1 << 2147483647;
        QTest::newRow("u32 largest value")
            << bytes({0xFE, 0xFF, 0xFF, 0x7F}) << 0 << 32767 << 16777214 << 2147483646;
        QTest::newRow("at an offset")
            << bytes({9, 0x01, 0x02, 0x03, 0x04}) << 1 << 0x0201 << 0x030201 << 0x04030201;
        // Offset 1 of a 3-byte buffer: bytes past the end read as 0, so all three widths give
        // 0x3322.
        QTest::newRow("past the end reads 0") << bytes({0x11, 0x22, 0x33}) << 1 << 0x3322 << 0x3322 << 0x3322;
        QTest::newRow("wholly outside") << bytes({0x11}) << 5 << 0 << 0 << 0;
        // Index -1 reads as 0, so 0x11 lands in the second byte: u16 0x1100, u24 0x221100, and u32
        // the same since index 2 is outside too.
        QTest::newRow("negative offset") << bytes({0x11, 0x22}) << -1 << 0x1100 << 0x221100 << 0x221100;
        QTest::newRow("empty buffer") << QByteArray() << 0 << 0 << 0 << 0;
    }
    void unsignedIntegers() {
        QFETCH(QByteArray, buffer);
        QFETCH(int, offset);
        QFETCH(int, u16);
        QFETCH(int, u24);
        QFETCH(int, u32);
        QCOMPARE(ReadU16(buffer, offset), u16);
        QCOMPARE(ReadU24(buffer, offset), u24);
        QCOMPARE(ReadU32(buffer, offset), u32);
    }

    // WriteU16 stores the low byte first and writes only the bytes whose index lies inside the
    // buffer.
    void writeU16() {
        QByteArray buffer(4, '\xAA');
        WriteU16(buffer, 1, 4660);
        QCOMPARE(buffer, bytes({0xAA, 0x34, 0x12, 0xAA}));
        WriteU16(buffer, 0, 32767);
        QCOMPARE(ReadU16(buffer, 0), 32767);
        QCOMPARE(buffer.left(2), bytes({0xFF, 0x7F}));
        // Half outside: only the byte inside is written, the buffer never grows.
        WriteU16(buffer, 3, 0x0102);
        QCOMPARE(buffer, bytes({0xFF, 0x7F, 0x12, 0x02}));
        WriteU16(buffer, -1, 0x0102);
        QCOMPARE(buffer, bytes({0x01, 0x7F, 0x12, 0x02}));
    }

    // Magnitude in tenths: the second byte gives the low 8 bits, bits 0 to 4 of the first byte the
    // next five, and bit 6 adds 8192; bit 5 is the sign and bit 7 marks an empty sample. E.g.
    // 0x5F,0xFF gives 8192 + 0x1FFF = 16383, so 1638.3.
    void tenths_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<float>("value");
        QTest::newRow("26.1") << bytes({0x01, 0x05}) << true << 26.1f;
        QTest::newRow("-26.1") << bytes({0x21, 0x05}) << true << -26.1f;
        QTest::newRow("819.2 from bit 6") << bytes({0x40, 0x00}) << true << 819.2f;
        QTest::newRow("largest") << bytes({0x5F, 0xFF}) << true << 1638.3f;
        QTest::newRow("smallest") << bytes({0x7F, 0xFF}) << true << -1638.3f;
        QTest::newRow("zero") << bytes({0x00, 0x00}) << true << 0.0f;
        QTest::newRow("negative zero") << bytes({0x20, 0x00}) << true << 0.0f;
        QTest::newRow("bit 7: empty sample") << bytes({0xFF, 0xFF}) << false << 0.0f;
        QTest::newRow("bit 7 alone") << bytes({0x80, 0x05}) << false << 0.0f;
        // The missing low byte reads as 0: 0x01,0x00 is 256 tenths, so 25.6.
        QTest::newRow("low byte past the end") << bytes({0x01}) << true << 25.6f;
    }
    void tenths() {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, valid);
        QFETCH(float, value);
        const std::optional<float> decoded = ReadTenths(buffer, 0);
        QCOMPARE(decoded.has_value(), valid);
        if (valid) {
            QCOMPARE(*decoded, value);
            QVERIFY(!std::signbit(*decoded) || *decoded != 0.0f); // never a negative zero
        }
    }

    // Out-of-range fields roll over rather than fail, and the flag is true for any nonzero sixth
    // byte (1 and 255 both give true).
    void timeStamps_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<bool>("flag");
        // hour, minute, day, month, year - 2000, flag
        QTest::newRow("plain") << bytes({13, 45, 28, 2, 24, 1}) << at(2024, 2, 28, 13, 45) << true;
        QTest::newRow("day 0 rolls back a year")
            << bytes({0, 0, 0, 1, 10, 0}) << at(2009, 12, 31, 0, 0) << false;
        QTest::newRow("month 13 is January") << bytes({1, 2, 5, 13, 10, 0}) << at(2011, 1, 5, 1, 2) << false;
        QTest::newRow("month 0 is December") << bytes({1, 2, 5, 0, 10, 0}) << at(2009, 12, 5, 1, 2) << false;
        // Day 30 of February 2023 is 2 days past the 28th, so 2 March.
        QTest::newRow("day 30 of February") << bytes({0, 0, 30, 2, 23, 0}) << at(2023, 3, 2, 0, 0) << false;
        // Hour 25 and minute 70 add 26 h 10 min to 31 December 2009, giving 2010-01-01 02:10.
        QTest::newRow("hours and minutes carry")
            << bytes({25, 70, 31, 12, 9, 0}) << at(2010, 1, 1, 2, 10) << false;
        QTest::newRow("all 0xFF")
            << bytes({255, 255, 255, 255, 255, 255})
            << base::naive(DateSerial(2255, 255, 255), QTime(0, 0)).addSecs(255 * 3600 + 255 * 60) << true;
        // Day 15 is read, month and year read as 0, and month 0 of 2000 becomes December 1999.
        QTest::newRow("past the end reads 0") << bytes({10, 20, 15}) << at(1999, 12, 15, 10, 20) << false;
    }
    void timeStamps() {
        QFETCH(QByteArray, buffer);
        QFETCH(QDateTime, expected);
        QFETCH(bool, flag);
        QCOMPARE(ReadTimeStamp(buffer, 0), expected);
        const TimeStampFlag withFlag = ReadTimeStampFlag(buffer, 0);
        QCOMPARE(withFlag.time, expected);
        QCOMPARE(withFlag.flag, flag);
        QCOMPARE(expected.timeSpec(), Qt::UTC); // naive wall-clock values
        // Same stamp at an offset.
        QCOMPARE(ReadTimeStamp(QByteArray("xyz") + buffer, 3), expected);
    }

    // Packing: hour is byte 0 >> 3; minute is (byte 0 & 7) << 3 plus byte 1 >> 5; day is byte 1 &
    // 0x1F; month the low nibble of byte 2; year byte 3 + 2000. For 0x62,0x4F: hour 12, minute 2*8
    // + 2 = 18, day 15.
    void packedTimeStamps_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("2010-03-15 12:18") << bytes({0x62, 0x4F, 0x03, 0x0A}) << at(2010, 3, 15, 12, 18);
        QTest::newRow("high month bits ignored")
            << bytes({0x62, 0x4F, 0xF3, 0x0A}) << at(2010, 3, 15, 12, 18);
        QTest::newRow("23:59") << bytes({(23 << 3) | 7, (3 << 5) | 31, 12, 99}) << at(2099, 12, 31, 23, 59);
        // Day 0 of January 2000 is 31 December 1999, and hour 31 carries 7 hours into 1 January.
        QTest::newRow("hour 31 carries, day 0") << bytes({31 << 3, 0, 1, 0}) << at(2000, 1, 1, 7, 0);
        // Month 0 and day 0 of 2000 step back to 30 November 1999.
        QTest::newRow("all zero") << bytes({0, 0, 0, 0}) << at(1999, 11, 30, 0, 0);
    }
    void packedTimeStamps() {
        QFETCH(QByteArray, buffer);
        QFETCH(QDateTime, expected);
        QCOMPARE(ReadPackedTimeStamp(buffer, 0), expected);
    }

    // Months outside 1 to 12 move the year, day 0 is the previous month's last day, and large days
    // run on: day 400 of January 2010 is 399 days after 1 January, so 4 February 2011.
    void dateSerialRollsOver() {
        QCOMPARE(DateSerial(2010, 14, 1), QDate(2011, 2, 1));
        QCOMPARE(DateSerial(2010, 25, 0), QDate(2011, 12, 31));
        QCOMPARE(DateSerial(2010, -1, 1), QDate(2009, 11, 1));
        QCOMPARE(DateSerial(2010, -12, 1), QDate(2008, 12, 1));
        QCOMPARE(DateSerial(2024, 3, 0), QDate(2024, 2, 29));
        QCOMPARE(DateSerial(2010, 1, 400), QDate(2011, 2, 4));
    }

    // Reading stops at the first 0 byte or the buffer's end; an offset at or past the end, or
    // negative, gives an empty string.
    void cStrings() {
        QCOMPARE(ReadCString(bytes({0, 'A'}), 0), QString());
        QCOMPARE(ReadCString(QByteArray("ab\0cd", 5), 0), QStringLiteral("ab"));
        QCOMPARE(ReadCString(QByteArray("ab\0cd", 5), 3), QStringLiteral("cd")); // no 0: stops at the end
        QCOMPARE(ReadCString(QByteArray("abc"), 3), QString());
        QCOMPARE(ReadCString(QByteArray("abc"), -2), QString());
        // Greek capitals of a logger name.
        QCOMPARE(ReadCString(bytes({0xC1, 0xD8, 0x20, 0xE1, 0}), 0), QStringLiteral("ΑΨ α"));

        // WriteCString writes each character as one code-page byte, then a 0, clipped to the
        // buffer.
        QByteArray buffer(6, 'x');
        WriteCString(buffer, 1, u"abc");
        QCOMPARE(buffer, QByteArray("xabc\0x", 6)); // 3 characters, 4 bytes, the last one 0
        WriteCString(buffer, 0, u"Ωμέγα");
        QCOMPARE(buffer, bytes({0xD9, 0xEC, 0xDD, 0xE3, 0xE1, 0x00}));
        QCOMPARE(ReadCString(buffer, 0), QStringLiteral("Ωμέγα"));
        // Cut at the end of the buffer: nothing written outside, not even the 0 byte.
        WriteCString(buffer, 4, u"XYZ");
        QCOMPARE(buffer, bytes({0xD9, 0xEC, 0xDD, 0xE3, 'X', 'Y'}));
    }

    // Every defined byte decodes to a character that encodes back to the same byte; each undefined
    // byte decodes to U+FFFD, which encodes as '?'.
    void codePageRoundTrip() {
        const QList<int> undefined = {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98,
                                      0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF};
        for (int b = 0; b < 256; ++b) {
            const QChar c = Cp1253ToUnicode(quint8(b));
            if (undefined.contains(b)) {
                QCOMPARE(c, QChar(0xFFFD));
                QCOMPARE(UnicodeToCp1253(c.unicode()), quint8('?'));
            } else {
                QCOMPARE(UnicodeToCp1253(c.unicode()), quint8(b));
            }
        }
        QCOMPARE(Cp1253ToUnicode(0xC1), QChar(0x0391));              // Α
        QCOMPARE(Cp1253ToUnicode(0xA2), QChar(0x0386));              // Ά
        QCOMPARE(Cp1253ToUnicode(0x80), QChar(0x20AC));              // €
        // The emoji is one character made of two UTF-16 units, yet it yields a single '?'.
        QCOMPARE(ToCp1253(u"Ж€\U0001F600."), QByteArray("?\x80?.")); // one '?' per character
        QCOMPARE(FromCp1253(bytes({'O', 'K', 0xFF})), QStringLiteral("OK\uFFFD"));
    }

    // BitIsSet is false for any bit number outside 0 to 7; ShiftByte shifts left for positive
    // counts and right for negative ones, keeping 8 bits, so 0xB6 << 3 = 0x5B0 gives 0xB0 and a
    // count of 8 or more either way gives 0.
    void bitsAndShifts() {
        QVERIFY(BitIsSet(0x80, 7));
        QVERIFY(!BitIsSet(0x7F, 7));
        QVERIFY(BitIsSet(0x01, 0));
        QVERIFY(BitIsSet(0x02, 1));
        QVERIFY(!BitIsSet(0xFF, 8));
        QVERIFY(!BitIsSet(0xFF, -1));
        QCOMPARE(ShiftByte(0xB6, 0), quint8(0xB6));
        QCOMPARE(ShiftByte(0xB6, -3), quint8(0x16));
        QCOMPARE(ShiftByte(0xB6, 3), quint8(0xB0));
        QCOMPARE(ShiftByte(0xB6, 7), quint8(0x00));
        QCOMPARE(ShiftByte(0xB7, 7), quint8(0x80));
        QCOMPARE(ShiftByte(0xB6, 8), quint8(0));
        QCOMPARE(ShiftByte(0xB6, -9), quint8(0));
    }

    // Part 0 is the text before the first ':' and part 2 the speed after the last '-' that follows
    // it; the port is what lies between, dashes and colons included, as "b-2:4001" shows. Without
    // a ':', as in "3-115200", only the speed is found.
    void addressParts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("speed");
        QTest::newRow("network") << "192.168.1.20:4001-9600"
                                 << "192.168.1.20"
                                 << "4001"
                                 << "9600";
        QTest::newRow("host with : and -") << "gw-a:b-2:4001-9600"
                                           << "gw-a"
                                           << "b-2:4001"
                                           << "9600";
        QTest::newRow("host with - and :") << "dev-srv-1:4001-9600"
                                           << "dev-srv-1"
                                           << "4001"
                                           << "9600";
        QTest::newRow("serial") << "3-115200"
                                << ""
                                << ""
                                << "115200";
        QTest::newRow("no speed") << "my-host:4001"
                                  << "my-host"
                                  << "4001"
                                  << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void addressParts() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, speed);
        QCOMPARE(AddressPart(text, 0), host);
        QCOMPARE(AddressPart(text, 1), port);
        QCOMPARE(AddressPart(text, 2), speed);
        // Any part number past 2 gives an empty string.
        QCOMPARE(AddressPart(text, 3), QString());
    }
};

// Runs the test object without a GUI application; the moc include supplies the meta-object code
// for the Q_OBJECT class in this file.
QTEST_GUILESS_MAIN(TestValueDecoders)
#include "test_value_decoders.moc"
