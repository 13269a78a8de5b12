// The simulated logger answering request frames (without a transport): every command, read back
// with the server's decoders, its clock, memory, alarms and event log, the settings upload, and
// the faults it injects.
#include "SimTestSupport.h"

#include "codec/Frame.h"
#include "codec/HexRecords.h"
#include "codec/SettingsImageLayout.h"
#include "codec/ValueDecoders.h"
#include "sim/logger/Logger.h"
#include "sim/logger/ValueEncoders.h"

#include <QTest>

using namespace simtest;
using sim::Logger;
using sim::LoggerSetup;

namespace {

// Start time for most loggers below; statusReadsBack counts its 5 h 30 s from it.
const QDateTime Start = at(2024, 3, 30, 12, 0);

// Builds what the logger takes in programming mode: "*", one scrambled data record for every 16
// bytes, then the scrambled end record. A 4096-byte image gives 256 data records; failedStores
// treats each of them as 43 characters.
QByteArray uploadStream(const QByteArray& image) {
    QByteArray stream = "*";
    for (int a = 0; a < image.size(); a += 16)
        stream += editor::ScrambleHexDigits(editor::HexDataRecord(image, a)).toLatin1();
    return stream + editor::ScrambleHexDigits(editor::HexEndRecord).toLatin1();
}

// An image as the editor would write it: fields changed, mirrors and checksum renewed.
QByteArray editedImage(const Logger& logger, int systemNumber, const QString& code, int rate0) {
    const registry::ImageLayout& l = logger.settings().offsets();
    QByteArray image = logger.settings().image();
    image[l.systemNumber] = char(systemNumber);
    image.replace(l.securityCode, registry::CodeFieldSize, code.toLatin1().leftJustified(9, '\0'));
    sim::WriteLe16(image.data() + l.sensorRecord(0) + registry::SensorRecord::RecordingRate, quint16(rate0));
    return sealed(image, logger);
}

} // namespace

// Lets LoggerSetup be a QTest data column.
Q_DECLARE_METATYPE(sim::LoggerSetup)

class TestSimLogger : public QObject {
    Q_OBJECT

    static sim::Reply ask(Logger& logger, quint8 command, const QByteArray& parameters = {}) {
        return logger.respond(frame(command, parameters));
    }

private Q_SLOTS:
    void everyAnswerHasItsReplyLength_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("parameters");
        // Commands that need no parameters. The rows after them give each other answering command
        // valid parameters, including the security code where one is needed.
        for (int c : {7, 14, 15, 2, 21, 22, 23, 24, 10})
            QTest::addRow("command %d", c) << c << QByteArray();
        QTest::newRow("1 sensor 20") << 1 << bytes({19});
        QTest::newRow("25 event log") << 25 << bytes({20});
        QTest::newRow("3 half page") << 3 << bytes({4, 8, 1, 0, 0});
        QTest::newRow("20 settings page") << 20 << withCode("1234", bytes({0, 0x0F}));
        QTest::newRow("9") << 9 << withCode("1234", bytes({3}));
        QTest::newRow("6") << 6 << withCode("1234", bytes({255}));
        QTest::newRow("32") << 32 << withCode("1234", bytes({4, 1}));
        QTest::newRow("11") << 11 << withCode("1234");
        QTest::newRow("19") << 19 << withCode("1234", bytes({0x62, 0x4F, 3, 10}));
    }
    // Each answer must be PayloadFollows, not silent, and carry one byte fewer data than
    // ReplyLength gives for the command.
    void everyAnswerHasItsReplyLength() {
        QFETCH(int, command);
        QFETCH(QByteArray, parameters);
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        const sim::Reply reply = ask(logger, quint8(command), parameters);
        QCOMPARE(reply.status, devlink::code::PayloadFollows);
        QVERIFY(!reply.silent);
        QCOMPARE(reply.data.size(), devlink::ReplyLength(quint8(command)) - 1);
    }

    void otherCommandsAreNotSupported() {
        Logger logger(LoggerSetup::EightSensor("VC2-1"), Start);
        // An eight-sensor logger answers each of these, 99 included, with NotSupported.
        for (quint8 c : {4, 5, 8, 12, 13, 16, 17, 18, 99})
            QCOMPARE(ask(logger, c).status, devlink::code::NotSupported);
    }

    void registrationDataReadsBack_data() {
        QTest::addColumn<LoggerSetup>("setup");
        QTest::newRow("twenty") << LoggerSetup::TwentySensor("VC1F-0042", "VALCORIN-1G");
        QTest::newRow("eight") << LoggerSetup::EightSensor("VC2-0007");
    }
    // setup is changed before the logger is built from it. The answers must therefore show system
    // number 17, an inactive second sensor and a negative upper limit on the third.
    void registrationDataReadsBack() {
        QFETCH(LoggerSetup, setup);
        setup.systemNumber = 17;
        setup.powerMode = 1;
        setup.sensors[1].active = false;
        setup.sensors[2].maxLimit = -12.5f;
        Logger logger(setup, Start);

        const QByteArray id = ask(logger, 7).data;
        QCOMPARE(devlink::ReadCString(id, 0), setup.softwareVersion);
        QCOMPARE(devlink::ReadCString(id, 8), setup.hardwareVersion);
        QCOMPARE(devlink::ReadCString(id, 16), setup.serialNumber);
        QCOMPARE(quint8(id[32]), quint8(17));
        QCOMPARE(devlink::ReadCString(ask(logger, 14).data, 0), setup.model);
        const QByteArray types = ask(logger, 15).data;
        // The sensor count comes from the model's layout: 20 or 8. The types answer always has 20
        // bytes, with 0 past the model's sensors, and those sensors are skipped for the per-sensor
        // query.
        const int n = registry::LayoutOfModel(setup.model) == registry::Layout::TwentySensor ? 20 : 8;
        for (int s = 0; s < 20; ++s) {
            QCOMPARE(quint8(types[s]), s < n ? setup.sensors[size_t(s)].type : quint8(0));
            if (s >= n)
                continue;
            const sim::SensorSetup& e = setup.sensors[size_t(s)];
            // Byte 0 is active. Bytes 10 and 11 mean alarm on open and on closed for a contact
            // type, and upper and lower limit used otherwise. Only non-contact sensors carry
            // limits, in tenths at 12 and 16; -12.5 comes back exactly.
            const QByteArray config = ask(logger, 1, bytes({s})).data;
            QCOMPARE(config[0] != 0, e.active);
            const bool contact = registry::IsContactType(e.type);
            QCOMPARE(config[10] != 0, contact ? e.alarmOnOpen : e.maxUsed);
            QCOMPARE(config[11] != 0, contact ? e.alarmOnClosed : e.minUsed);
            if (!contact) {
                QCOMPARE(devlink::ReadTenths(config, 12).value(), e.maxLimit);
                QCOMPARE(devlink::ReadTenths(config, 16).value(), e.minLimit);
            }
        }
        QCOMPARE(quint8(ask(logger, 2).data[0]), quint8(1));
    }

    void settingsPagesNeedTheSecurityCode() {
        LoggerSetup setup = LoggerSetup::TwentySensor("VC1-1");
        setup.securityCode = QStringLiteral("20240331");
        Logger logger(setup, Start);
        // Each page answer starts with a status byte: 2 with the 256 page bytes after it, 1 for a
        // read error (forced on page 5), 0 when the code is refused. Page 5 is filled from the
        // logger's own image, so the 16 pages still add up to the whole image.
        logger.faults().settingsReadErrorPage = 5;
        QByteArray image;
        // The second parameter byte after the code is the page number, 0 to 15.
        for (int p = 0; p < 16; ++p) {
            const QByteArray page = ask(logger, 20, withCode("20240331", bytes({0, p}))).data;
            QCOMPARE(quint8(page[0]), quint8(p == 5 ? 1 : 2));
            image += p == 5 ? logger.settings().image().mid(5 * 256, 256) : page.mid(1);
        }
        QCOMPARE(image, logger.settings().image());
        // A code one digit short and an empty code both get 0.
        QCOMPARE(quint8(ask(logger, 20, withCode("2024033", bytes({0, 0}))).data[0]), quint8(0));
        QCOMPARE(quint8(ask(logger, 20, withCode("", bytes({0, 0}))).data[0]), quint8(0));
        // An address that is not a page start is a read error.
        QCOMPARE(quint8(ask(logger, 20, withCode("20240331", bytes({1, 0}))).data[0]), quint8(1));
        // Page 16, one past the last, is also a read error.
        QCOMPARE(quint8(ask(logger, 20, withCode("20240331", bytes({0, 16}))).data[0]), quint8(1));
    }

    void statusReadsBack() {
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        logger.advanceSeconds(3600 * 5 + 30);
        logger.setClockInvalid(true);
        logger.setMemoryBlocked(true);
        logger.setSensorFaults(1u << 11);
        logger.setSystemFaults(logger.systemFaults() | 0x100);
        const QByteArray status = ask(logger, 21).data;
        // Three bytes per sensor. First the value in tenths, rounded like the logger's live value.
        // Then a state byte whose bit 0 is clear only for sensor index 11, the one whose fault bit
        // was set.
        for (int j = 0; j < 20; ++j) {
            QCOMPARE(devlink::ReadTenths(status, 3 * j).value(),
                     float(qRound(logger.liveValue(j) * 10) / 10.0));
            QCOMPARE(quint8(status[3 * j + 2]), logger.sensorState(j));
            QCOMPARE(devlink::BitIsSet(quint8(status[3 * j + 2]), 0), j != 11);
        }
        // 12:00 plus 5 h 30 s is 17:00:30, but the status time reads 17:00, so the seconds are not
        // carried.
        QCOMPARE(devlink::ReadTimeStamp(status, 61), at(2024, 3, 30, 17, 0));
        // Byte 73 reads 0x14 with the clock marked invalid and 0x04 once it is valid again, so the
        // invalid clock adds 0x10 there.
        QCOMPARE(quint8(status[73]), quint8(0x14));
        QCOMPARE(quint8(status[74]), quint8(1));
        QCOMPARE(quint8(status[70]), quint8(0x08));
        // The added system fault shows only in byte 70; bytes 69 and 71 stay zero.
        QCOMPARE(quint8(status[69]) | quint8(status[71]), 0);
        // Mains: supply and two monitored voltages present, the third not monitored.
        QCOMPARE(quint8(status[60]), quint8(0x07));
        logger.setClockInvalid(false);
        QCOMPARE(quint8(ask(logger, 21).data[73]), quint8(0x04));
    }

    void terminalRequests_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("systemAlarm");
        QTest::addColumn<int>("relayB");
        QTest::addColumn<int>("sensor5State");
        // An accepted request answers 255 and a refused one 0. Refusals here come from a wrong
        // code, a code cut to three digits, alarm digit 10, and sensor index 20, one past the
        // twenty sensors. None of them changes the status.
        QTest::newRow("system alarm 3") << 9 << withCode("1234", bytes({3})) << 255 << 3 << 0 << 4;
        QTest::newRow("system alarm, wrong code") << 9 << withCode("1243", bytes({3})) << 0 << 0 << 0 << 0;
        QTest::newRow("system alarm 10 is no digit")
            << 9 << withCode("1234", bytes({10})) << 0 << 0 << 0 << 0;
        QTest::newRow("relay B on") << 6 << withCode("1234", bytes({255})) << 255 << 0 << 1 << 0;
        QTest::newRow("relay B, code cut short") << 6 << withCode("123", bytes({255})) << 0 << 0 << 0 << 0;
        QTest::newRow("sensor 5 alarm on") << 32 << withCode("1234", bytes({4, 1})) << 255 << 0 << 0 << 4;
        QTest::newRow("sensor 21 does not exist")
            << 32 << withCode("1234", bytes({20, 1})) << 0 << 0 << 0 << 0;
    }
    void terminalRequests() {
        QFETCH(int, command);
        QFETCH(QByteArray, parameters);
        QFETCH(int, answer);
        QFETCH(int, systemAlarm);
        QFETCH(int, relayB);
        QFETCH(int, sensor5State);
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        if (command == 9 && answer == 255) // the alarm of sensor 5 set first, then the system alarm
            QCOMPARE(quint8(ask(logger, 32, withCode("1234", bytes({4, 1}))).data[0]), quint8(255));
        // The answer is byte 0. Status byte 67 holds the system alarm, 68 relay B, and the bit of
        // value 4 in the state byte at 3 × 4 + 2 holds sensor 5's alarm. The accepted system-alarm
        // row expects that bit because of the request made just before.
        QCOMPARE(quint8(ask(logger, quint8(command), parameters).data[0]), quint8(answer));
        const QByteArray status = ask(logger, 21).data;
        QCOMPARE(int(quint8(status[67])), systemAlarm);
        QCOMPARE(int(quint8(status[68])), relayB);
        QCOMPARE(int(quint8(status[3 * 4 + 2]) & 4), sensor5State);
    }

    void recordsFollowTheClock() {
        // Starting at 22:00 and running 24 hours crosses the switch to summer time, so the wall
        // clock ends at 23:00 the next day rather than 22:00.
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), at(2024, 3, 30, 22, 0));
        logger.advanceSeconds(24 * 3600); // through the start of summer time
        const QByteArray pointers = ask(logger, 24).data;
        // 21 channels of 10 bytes each: bytes in page, oldest page and current page as 16-bit
        // values, then the current page serial as 32 bits. Command 25 returns the same 10 bytes
        // for one channel.
        for (int c = 0; c < 21; ++c) {
            const sim::MemoryPointer& p = logger.channel(c).pointer();
            QCOMPARE(devlink::ReadU16(pointers, 10 * c), p.bytesInPage);
            QCOMPARE(devlink::ReadU16(pointers, 10 * c + 2), p.oldestPage);
            QCOMPARE(devlink::ReadU16(pointers, 10 * c + 4), p.currentPage);
            QCOMPARE(devlink::ReadU32(pointers, 10 * c + 6), int(p.currentPageSerial));
            QCOMPARE(ask(logger, 25, bytes({c})).data, pointers.mid(10 * c, 10));
        }
        // Sensor 1 (every 5 minutes): 288 samples over two pages, read back half by half as the
        // server reads them.
        QByteArray pages;
        // Pages 0 and 1 of sensor 1, each read as two halves. Page 0 is full at 528 bytes; page 1
        // is decoded only up to bytesInPage.
        for (int ring = 0; ring <= 1; ++ring)
            for (int half = 0; half < 2; ++half) {
                const sim::Reply r = ask(logger, 3, bytes({0, half ? 8 : 0, half ? 1 : 0, ring, 0}));
                QCOMPARE(r.data, logger.records(0).half(ring, half));
                pages += r.data;
            }
        QList<Sample> samples = decodeRecordsPage(pages.left(528), 528);
        samples += decodeRecordsPage(pages.mid(528), logger.records(0).pointer().bytesInPage);
        QCOMPARE(samples.size(), 24 * 12);
        // 24 h at one sample per 5 minutes gives 288 samples. Sample 59 falls on 03:00 and is
        // shown as 04:00. The last, sample 287, is 22:00 standard time, shown as 23:00, matching
        // the wall clock.
        for (int i = 0; i < samples.size(); ++i) {
            // Every 5 minutes from 22:05 on; summer time from 03:00 (shown as 04:00) on.
            QDateTime t = at(2024, 3, 30, 22, 5).addSecs(300 * i);
            if (t >= at(2024, 3, 31, 3, 0))
                t = t.addSecs(3600);
            QCOMPARE(samples[i].time, t);
        }
        QCOMPARE(logger.clock().wall(), at(2024, 3, 31, 23, 0));
        // Channel 21, past the 21 channels, and page 16 of channel 20 both get Repeat instead of
        // data.
        QCOMPARE(ask(logger, 3, bytes({21, 0, 0, 0, 0})).status, devlink::code::Repeat);
        QCOMPARE(ask(logger, 3, bytes({20, 0, 0, 16, 0})).status, devlink::code::Repeat);
    }

    void alarmsReachSlotsAndTheEventLog() {
        LoggerSetup setup = LoggerSetup::EightSensor("VC2-9");
        setup.sensors[0].level = 6.5; // ... against an upper limit of 7: crossings every day
        setup.sensors[0].outOfLimitsDelay = 1;
        Logger logger(setup, Start);
        // Holding slots for a day keeps the first event present while the loop polls hourly for
        // it, for up to 72 hours.
        logger.faults().slotHoldMinutes = 24 * 60;
        bool sawSlot = false;
        for (int h = 0; h < 72 && !sawSlot; ++h) {
            logger.advanceSeconds(3600);
            sawSlot = logger.sensorEvents(0)[0].present;
        }
        QVERIFY(sawSlot);
        // The events answer for sensor 1 has flags in byte 0, a packed time stamp from byte 1 and
        // the value in tenths from byte 5. That value must match the slot's value rounded to
        // tenths.
        const QByteArray events = ask(logger, 22).data;
        const quint8 flags = quint8(events[0]);
        QVERIFY(devlink::BitIsSet(flags, 0));
        QVERIFY(devlink::BitIsSet(flags, 2));  // out of limits
        QVERIFY(!devlink::BitIsSet(flags, 4)); // a time stamp, not a counter
        QCOMPARE(devlink::ReadPackedTimeStamp(events, 1), logger.sensorEvents(0)[0].time);
        const float value = devlink::ReadTenths(events, 5).value();
        QCOMPARE(value, float(qRound(logger.sensorEvents(0)[0].value * 10) / 10.0));
        QVERIFY(value > 7.0f - 0.5f); // beyond the limit, or still within its hysteresis

        // The crossing is in the event log: kind 0x20 (sensor 1, into alarm) with its value.
        const QList<QByteArray> log = eventLogSlots(logger.eventLog());
        QCOMPARE(quint8(log.first()[0]), quint8(0x78)); // power-up first
        auto into =
            std::find_if(log.begin(), log.end(), [](const QByteArray& s) { return quint8(s[0]) == 0x20; });
        QVERIFY(into != log.end());
        QVERIFY(devlink::ReadTenths(*into, 1).value() > 7.0f);

        // A clock marked invalid makes new events carry a counter.
        logger.setClockInvalid(true);
        // Both of sensor 1's slots are emptied, so the next crossing lands in slot 0 again, this
        // time stamped while the clock is invalid.
        logger.setSensorEvent(0, 0, {});
        logger.setSensorEvent(0, 1, {});
        for (int h = 0; h < 72 && !logger.sensorEvents(0)[0].present; ++h)
            logger.advanceSeconds(3600);
        QVERIFY(devlink::BitIsSet(quint8(ask(logger, 22).data[0]), 4));

        // Delivered events leave their slots and are logged as notifications (kind 0x70).
        logger.advanceSeconds(2 * 24 * 3600);
        // Two days exceed the 24-hour hold set above. The log must then show entries of kind 0x00,
        // kind 0x70 with second byte 0, and kind 0x7C with 0x10.
        const QList<QByteArray> later = eventLogSlots(logger.eventLog());
        QVERIFY(std::any_of(later.begin(), later.end(),
                            [](const QByteArray& s) { return quint8(s[0]) == 0x00; }));
        QVERIFY(std::any_of(later.begin(), later.end(),
                            [](const QByteArray& s) { return quint8(s[0]) == 0x70 && quint8(s[1]) == 0; }));
        QVERIFY(std::any_of(later.begin(), later.end(), [](const QByteArray& s) {
            return quint8(s[0]) == 0x7C && quint8(s[1]) == 0x10;
        }));
    }

    void mainsOutage() {
        LoggerSetup setup = LoggerSetup::TwentySensor("VC1-1");
        // The outage delay of 3 is passed by the 3 × 60 seconds below. Losing mains channel 3
        // takes status byte 60 from its full 0x07 to 0x03 at once, before the delay runs out.
        setup.outageDelay = 3;
        Logger logger(setup, Start);
        logger.setMainsPresent(3, false);
        QCOMPARE(quint8(ask(logger, 21).data[60]), quint8(0x03));
        logger.advanceSeconds(3 * 60);
        QCOMPARE(quint8(ask(logger, 21).data[60]), quint8(0x03 | (1 << 6))); // fault of channel 3
        const QByteArray power = ask(logger, 23).data;
        QCOMPARE(quint8(power[0]), quint8(0x01));
        QCOMPARE(quint8(power[5]), quint8(0x43));
        logger.setMainsPresent(3, true);
        logger.advanceSeconds(60);
        QCOMPARE(quint8(ask(logger, 23).data[0]), quint8(0x03)); // the return is the second event
        // The condition changes are logged (among whatever else happened meanwhile).
        QList<QByteArray> conditions = eventLogSlots(logger.eventLog());
        conditions.removeIf([](const QByteArray& s) { return quint8(s[0]) != 0x40; });
        QCOMPARE(conditions.size(), 2);
        QCOMPARE(quint8(conditions[0][1]), quint8(0x03));
        QCOMPARE(quint8(conditions[1][1]), quint8(0x07));
    }

    void programmingModeWaitsThenTakesTheUpload() {
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        // A wrong code answers 0 and does not set up byte mode. With two waits, each correct
        // request answers 255 until the third answers 1 and raw input is expected.
        logger.faults().programmingWaits = 2;
        QCOMPARE(quint8(ask(logger, 11, withCode("9999")).data[0]), quint8(0));
        QVERIFY(!logger.byteModeExpected());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(quint8(ask(logger, 11, withCode("1234")).data[0]), quint8(255));
            QVERIFY(logger.byteModeExpected());
        }
        QCOMPARE(quint8(ask(logger, 11, withCode("1234")).data[0]), quint8(1));
        QVERIFY(!logger.byteModeExpected());
        QVERIFY(logger.rawInputExpected());

        // System number 77, new code "55667788", sensor 1 at rate 2. uploadStream gives 256 data
        // records and an end record, hence 257 "~", one per record and none for "*".
        const QByteArray image = editedImage(logger, 77, QStringLiteral("55667788"), 2);
        QByteArray pending = uploadStream(image);
        QCOMPARE(logger.consumeRaw(pending), QByteArray(257, '~'));
        QVERIFY(!logger.rawInputExpected());
        QCOMPARE(logger.settings().image(), image);
        QCOMPARE(logger.settings().systemNumber(), 77);
        // Byte 1 of command 10 reads 0 after a good store, whereas failedStores expects its bit 1
        // set.
        QCOMPARE(quint8(ask(logger, 10).data[1]), quint8(0));
        QCOMPARE(quint8(ask(logger, 7).data[32]), quint8(77));
        // The new code sets the clock, the old one no longer does.
        QCOMPARE(quint8(ask(logger, 19, withCode("1234", bytes({0x62, 0x4F, 3, 10}))).data[0]), quint8(0));
        QCOMPARE(quint8(ask(logger, 19, withCode("55667788", bytes({0x62, 0x4F, 3, 10}))).data[0]),
                 quint8(255));
        QCOMPARE(logger.clock().wall(), at(2010, 3, 15, 12, 18));
        // The new recording rate of sensor 1 takes effect, in a new block from the new time on.
        logger.advanceSeconds(10 * 60);
        const sim::MemoryPointer& p = logger.records(0).pointer();
        const QByteArray page(logger.records(0).page(p.currentPage), sim::PageBytes);
        // base is the start of the 44-byte block holding the write position. Its length past base
        // must be stamp + 8 + 10: 8 bytes holding the time stamp, with the rate of 2 at stamp + 6.
        // Then come five 2-byte samples, 12:20 to 12:28, for the ten minutes after the 12:18 clock
        // setting.
        const int base = p.bytesInPage / 44 * 44;
        const int stamp = base == 0 ? 5 : 1; // the page header block has the serial first
        QCOMPARE(p.bytesInPage - base, stamp + 8 + 5 * 2);
        QCOMPARE(devlink::ReadTimeStamp(page, base + stamp), at(2010, 3, 15, 12, 20));
        QCOMPARE(devlink::ReadU16(page, base + stamp + 6), 2);
        // The store and the clock setting are in the event log.
        const QList<QByteArray> log = eventLogSlots(logger.eventLog());
        auto logged = [&](const QByteArray& head) {
            return std::any_of(log.begin(), log.end(),
                               [&](const QByteArray& e) { return e.startsWith(head); });
        };
        // Each log slot starts with its kind byte. These 0x78 entries carry a happening and, for
        // the store, the new system number 77.
        QVERIFY(logged(bytes({0x78, sim::Happening::SettingsStored, 77})));
        QVERIFY(logged(bytes({0x78, sim::Happening::ClockSet, 0})));
    }

    void failedStores_data() {
        QTest::addColumn<int>("how");
        // Four ways a store fails; each must leave the old image in place.
        QTest::newRow("the logger fails to store") << 0;
        QTest::newRow("a record is missing") << 1;
        QTest::newRow("a record is refused") << 2;
        QTest::newRow("image checksum wrong") << 3;
    }
    void failedStores() {
        QFETCH(int, how);
        Logger logger(LoggerSetup::EightSensor("VC2-1"), Start);
        logger.faults().failStore = how == 0;
        const QByteArray before = logger.settings().image();
        QByteArray image = editedImage(logger, 5, QStringLiteral("1111"), 3);
        if (how == 3)
            image[600] = char(image[600] ^ 1); // in the names block, checksum not renewed
        QByteArray stream = uploadStream(image);
        // The leading "*" takes one character and each data record 43, so this drops the eighth
        // record whole.
        if (how == 1)
            stream.remove(1 + 43 * 7, 43);
        // One character inside the eighth record is swapped between '8' and '9', whichever
        // differs.
        if (how == 2)
            stream[1 + 43 * 7 + 12] = stream[1 + 43 * 7 + 12] == '8' ? '9' : '8';
        QCOMPARE(quint8(ask(logger, 11, withCode("1234")).data[0]), quint8(1));
        const QByteArray acks = logger.consumeRaw(stream);
        // Only the altered record draws a '?'. A missing record, a wrong checksum or a failing
        // store are noticed without one.
        QCOMPARE(acks.count('?'), how == 2 ? 1 : 0);
        QVERIFY(!logger.rawInputExpected());
        QCOMPARE(logger.settings().image(), before);
        QVERIFY(devlink::BitIsSet(quint8(ask(logger, 10).data[1]), 1));
        QVERIFY(logger.lastStoreFailed());
    }

    void injectedFaults() {
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        logger.advanceSeconds(6 * 3600);
        logger.faults().reportedSerial = QStringLiteral("OTHER-7");
        QCOMPARE(devlink::ReadCString(ask(logger, 7).data, 16), QStringLiteral("OTHER-7"));

        logger.faults().keypadBusyUntil = QDeadlineTimer(QDeadlineTimer::Forever);
        // With the keypad busy, even requests sent with no parameters get LocalProgramming.
        for (quint8 c : {7, 21, 3, 11})
            QCOMPARE(ask(logger, c).status, devlink::code::LocalProgramming);
        logger.faults().keypadBusyUntil = QDeadlineTimer(0);
        QCOMPARE(ask(logger, 7).status, devlink::code::PayloadFollows);

        // A spoilt block on the first read of a half page only.
        logger.faults().corruptReads.push_back({4, 0, 0, 1, 1});
        // The fault spoils only the second 44-byte block, bytes 44 to 87; the first block and the
        // rest match, and the next read returns the good half.
        const QByteArray good = logger.records(4).half(0, 0);
        QByteArray first = ask(logger, 3, bytes({4, 0, 0, 0, 0})).data;
        QCOMPARE(first.left(44), good.left(44));
        QVERIFY(first.mid(44, 44) != good.mid(44, 44));
        QCOMPARE(first.mid(88), good.mid(88));
        QCOMPARE(ask(logger, 3, bytes({4, 0, 0, 0, 0})).data, good);

        // The ring moves on between the two halves of the oldest page.
        logger.faults().ringAdvanceChannel = 4;
        const int oldest = logger.records(4).pointer().oldestPage;
        ask(logger, 3, bytes({4, 8, 1, 0, 0})); // a second half changes nothing
        QCOMPARE(logger.records(4).pointer().oldestPage, oldest);
        // A first-half request moves oldestPage one page on, modulo SensorRingPages, and the fault
        // then clears itself to -1, so it acts once.
        ask(logger, 3, bytes({4, 0, 0, 0, 0}));
        QCOMPARE(devlink::ReadU16(ask(logger, 25, bytes({4})).data, 2), (oldest + 1) % sim::SensorRingPages);
        QCOMPARE(logger.faults().ringAdvanceChannel, -1);
    }

    void garbageNeverBreaksIt() {
        Logger logger(LoggerSetup::EightSensor("VC2-1"), Start);
        logger.advanceSeconds(3600);
        int ended = 0;
        // A fixed seed makes the 20000 frames the same on every run. Each step takes the top byte
        // of a 64-bit linear congruential generator.
        quint64 x = 12345;
        auto next = [&] {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            return quint8(x >> 56);
        };
        for (int i = 0; i < 20000; ++i) {
            QByteArray f(15, '\0');
            for (char& c : f)
                c = char(next());
            f[0] = char(next() % 36); // mostly known commands with random parameters
            if (i % 100 == 0)
                f = frame(11, withCode("1234")); // now and then into programming mode...
            const sim::Reply r = logger.respond(f);
            // No reply may carry more data than ReplyLength gives for the frame's command byte.
            QVERIFY(r.data.size() <= devlink::ReplyLength(quint8(f[0])));
            if (logger.rawInputExpected()) {
                QByteArray junk = f + ":1" + f.toHex() + ":88888889BB"; // scrambled end record last
                logger.consumeRaw(junk);                                // ... where garbage is refused
                // ended counts programming sessions that the junk closed. With a programming
                // request every 100 frames, more than 10 of those 200 must end.
                ended += logger.rawInputExpected() ? 0 : 1;
            }
        }
        // Afterwards the logger still answers identification, and its image equals one built anew
        // from its setup.
        QCOMPARE(logger.respond(frame(7)).status, devlink::code::PayloadFollows);
        QVERIFY(ended > 10);
        QCOMPARE(logger.storedUploads(), 0); // no upload was ever complete
        QCOMPARE(logger.settings().image(), sim::SettingsMemory::BuildImage(logger.setup()));
    }

    void backlogFillsWholeRings() {
        Logger logger(LoggerSetup::TwentySensor("VC1-1"), Start);
        logger.preloadBacklog(230);
        for (int c = 0; c < 20; ++c) {
            const sim::RecordRing& ring = logger.records(c);
            // Each ring holds 204 pages; full() and a current page serial above 205 show the
            // writing has wrapped.
            QVERIFY(ring.full());
            const sim::MemoryPointer& p = ring.pointer();
            QVERIFY(p.currentPageSerial > 1 + 204);
            // The newest page ends with the last sample before now.
            const QList<Sample> s =
                decodeRecordsPage(QByteArray(ring.page(p.currentPage), 528), p.bytesInPage);
            const QList<Sample> prev =
                decodeRecordsPage(QByteArray(ring.page((p.currentPage + 203) % 204), 528), 528);
            // A current page with no samples yet falls back to the last sample of the page before
            // it, (currentPage + 203) % 204.
            const Sample last = s.isEmpty() ? prev.last() : s.last();
            const int rate = logger.settings().recordingRate(c);
            // Rates count minutes here: the last sample lies within one interval before Start, for
            // example within 300 s at a rate of 5.
            QVERIFY(last.time <= Start);
            QVERIFY(last.time > Start.addSecs(-60 * rate));
        }
        // The event log is in time order and starts with the power-up.
        const QList<QByteArray> log = eventLogSlots(logger.eventLog());
        QVERIFY(log.size() > 100);
        // Time stamps sit at offset 3 of each slot. A stamp may be up to an hour earlier than the
        // one before it and still pass.
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(devlink::ReadTimeStamp(log[i - 1], 3) <= devlink::ReadTimeStamp(log[i], 3).addSecs(3600));
        // Running on continues the rings without a gap.
        const quint32 serial = logger.records(0).pointer().currentPageSerial;
        // A day later the newest page serial has moved on at least once.
        logger.advanceSeconds(24 * 3600);
        QVERIFY(logger.records(0).pointer().currentPageSerial >= serial + 1);
    }
};

QTEST_GUILESS_MAIN(TestSimLogger)
#include "test_sim_logger.moc"
