// What a settings image holds: the f32 reader, the sensor type list, the layout of a model, the
// regions of each layout, and the decoded view of both layouts.
#include "codec/Names.h"
#include "codec/SettingsImage.h"
#include "codec/ValueDecoders.h"
#include "devlink/Bytes.h"
#include "sim/logger/SettingsMemory.h"

#include <QTest>

#include <cmath>
#include <cstring>

using registry::Layout;

namespace {

// Overwrites exactly b.size() bytes at offset, so the 4096-byte test images keep their length and
// every later offset stays where the layout puts it.
void put(QByteArray& image, int offset, const QByteArray& b) {
    image.replace(offset, b.size(), b);
}

// Copies the float's four bytes in host order. The readFloat32 rows show the reader takes the low
// byte first, so on a little-endian host these bytes read back as the same value.
void putFloat(QByteArray& image, int offset, float value) {
    char b[4];
    std::memcpy(b, &value, 4);
    image.replace(offset, 4, QByteArray(b, 4));
}

} // namespace

class TestSettingsImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs four stored bytes, low byte first, with the float they must decode to; for
    // example 00 00 80 3F gives 1.0.
    void readFloat32_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<float>("value");
        QTest::newRow("zero") << bytes({0, 0, 0, 0}) << 0.0f;
        // The expected value is +0.0 and the comparison is bitwise, so a stored negative zero must
        // come back with its sign bit cleared.
        QTest::newRow("zero with the sign bit") << bytes({0, 0, 0, 0x80}) << 0.0f;
        QTest::newRow("one") << bytes({0, 0, 0x80, 0x3F}) << 1.0f;
        QTest::newRow("minus 25") << bytes({0, 0, 0xC8, 0xC1}) << -25.0f;
        QTest::newRow("6.25") << bytes({0, 0, 0xC8, 0x40}) << 6.25f;
        QTest::newRow("largest single") << bytes({0xFF, 0xFF, 0x7F, 0x7F}) << 3.40282346638528859811704e38f;
        // Unlike negative zero, a negative subnormal must keep its sign and its single low
        // mantissa bit.
        QTest::newRow("subnormal") << bytes({1, 0, 0, 0x80}) << -1.40129846e-45f;
        QTest::newRow("infinity") << bytes({0, 0, 0x80, 0x7F}) << INFINITY;
        QTest::newRow("minus infinity") << bytes({0, 0, 0x80, 0xFF}) << -INFINITY;
    }
    // Three 0x55 bytes go before the value, so reading at offset 3 only passes if the reader
    // honours the offset. Comparing bit patterns instead of float values also separates +0 from -0
    // and lets infinities compare exactly.
    void readFloat32() {
        QFETCH(QByteArray, bytes);
        QFETCH(float, value);
        const QByteArray image = QByteArray(3, '\x55') + bytes;
        const float read = registry::ReadFloat32(image, 3);
        QCOMPARE(std::bit_cast<quint32>(read), std::bit_cast<quint32>(value));
    }

    // Bytes 01 00 80 7F have an all-ones exponent and a nonzero mantissa, and the reader must pass
    // that through as NaN rather than turning it into zero or infinity.
    void notANumberStaysNotANumber() {
        QVERIFY(std::isnan(registry::ReadFloat32(bytes({1, 0, 0x80, 0x7F}), 0)));
        // Bytes past the end of the image read as 0.
        QCOMPARE(registry::ReadFloat32(bytes({0, 0, 0x80}), 0), 0.0f);
    }

    // Codes 0 to 22 all have text, and anything outside that range, such as 23 or -1, gives an
    // empty string. Passing true lists all 23 codes, ending with 22. Passing false lists only 2, 3
    // and 4.
    void sensorTypes() {
        QCOMPARE(registry::SensorTypeText(0), QStringLiteral("4-20mA \u00B0C"));
        QCOMPARE(registry::SensorTypeText(2), QStringLiteral("VC1-TSx"));
        QCOMPARE(registry::SensorTypeText(3), QStringLiteral("Επαφή"));
        QCOMPARE(registry::SensorTypeText(4), QStringLiteral("Επαφή (ΑΝ)"));
        QCOMPARE(registry::SensorTypeText(10), QStringLiteral("4-20mA \u00B0F"));
        QCOMPARE(registry::SensorTypeText(16), QStringLiteral("4-20mA %"));
        QCOMPARE(registry::SensorTypeText(22), QStringLiteral("4-20mA r/s"));
        QCOMPARE(registry::SensorTypeText(23), QString());
        QCOMPARE(registry::SensorTypeText(-1), QString());
        QCOMPARE(registry::SensorTypeCodes(false), (QList<int>{2, 3, 4}));
        QCOMPARE(registry::SensorTypeCodes(true).size(), 23);
        QCOMPARE(registry::SensorTypeCodes(true).last(), 22);
    }

    // Each row maps a sensor type code to two database codes: one used when the sensor is analog,
    // one when it is a digital input. Every code except the probe (2) maps to digital code 2.
    void databaseTypes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("analog");
        QTest::addColumn<int>("digital");
        QTest::newRow("0") << 0 << 0 << 2;
        QTest::newRow("1") << 1 << 1 << 2;
        QTest::newRow("probe") << 2 << 0 << 0;
        QTest::newRow("contact") << 3 << 2 << 2;
        QTest::newRow("contact, second kind") << 4 << 2 << 2;
        QTest::newRow("bar") << 5 << 3 << 2;
        QTest::newRow("r/s") << 22 << 20 << 2;
    }
    void databaseTypes() {
        QFETCH(int, code);
        QFETCH(int, analog);
        QFETCH(int, digital);
        QCOMPARE(int(registry::DbSensorType(quint8(code))), analog);
        QCOMPARE(int(registry::DbDigitalInputType(quint8(code))), digital);
    }

    // Names starting with VALCORIN-1 get the twenty-sensor layout, and any other name, including
    // an empty one, gets the eight-sensor layout. A bypass duration is expected for 1E, 1F and 1G
    // in either case, but not for plain VALCORIN-1 or 1X.
    void layoutOfModel_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("bypass");
        QTest::newRow("VALCORIN-1") << QStringLiteral("VALCORIN-1") << Layout::TwentySensor << false;
        QTest::newRow("VALCORIN-1E") << QStringLiteral("VALCORIN-1E") << Layout::TwentySensor << true;
        QTest::newRow("VALCORIN-1G") << QStringLiteral("VALCORIN-1G") << Layout::TwentySensor << true;
        QTest::newRow("lower case") << QStringLiteral("valcorin-1f") << Layout::TwentySensor << true;
        QTest::newRow("VALCORIN-1X") << QStringLiteral("VALCORIN-1X") << Layout::TwentySensor << false;
        QTest::newRow("VALCORIN-2") << QStringLiteral("VALCORIN-2") << Layout::EightSensor << false;
        QTest::newRow("empty") << QString() << Layout::EightSensor << false;
    }
    void layoutOfModel() {
        QFETCH(QString, model);
        QFETCH(Layout, layout);
        QFETCH(bool, bypass);
        QCOMPARE(registry::LayoutOfModel(model), layout);
        QCOMPARE(registry::HasBypassDuration(model), bypass);
    }

    void layoutOffsetsTileTheirRegions_data() {
        QTest::addColumn<Layout>("layout");
        QTest::newRow("twenty") << Layout::TwentySensor;
        QTest::newRow("eight") << Layout::EightSensor;
    }
    // Each check chains one field's end to the next field's start, so a changed size or count
    // shows up as a gap or an overlap.
    void layoutOffsetsTileTheirRegions() {
        QFETCH(Layout, layout);
        const registry::ImageLayout& l = registry::LayoutOffsets(layout);
        // The fields follow each other without gaps and end where their regions end.
        QCOMPARE(l.primaryMirror + l.primarySize(), l.checksum);
        QCOMPARE(l.checksum + 4, l.primaryStart);
        // The carried byte sits right after the schedule, at 673 in the twenty-sensor layout and
        // 357 in the eight-sensor one. The decode tests below write it there.
        QCOMPARE(l.scheduleDay(registry::ScheduleDays), layout == Layout::TwentySensor ? 673 : 357);
        QCOMPARE(l.securityCode + registry::CodeFieldSize, l.entryCode);
        QCOMPARE(l.entryCode + registry::CodeFieldSize, l.analogBlocks);
        // analogBlock and sensorRecord are passed a sensor index. Only sensors from digitalCount
        // up have an analog block, so analogBlock(sensorCount) is the end of the last block.
        QCOMPARE(l.analogBlock(l.sensorCount), l.digitalTypes);
        QCOMPARE(l.digitalType(l.digitalCount), l.sensorRecords);
        QCOMPARE(l.sensorRecord(l.sensorCount), l.primaryEnd);
        QCOMPARE(l.telephones, l.namesStart);
        QCOMPARE(l.telephone(registry::TelephoneCount), l.sensorNames);
        QCOMPARE(l.sensorName(l.sensorCount), l.voltageNames);
        QCOMPARE(l.voltageName(l.voltageNameCount), l.systemName);
        QCOMPARE(l.systemName + registry::NameFieldSize, l.namesEnd);
        QCOMPARE(l.namesEnd, l.namesMirror);
    }

    // Both layouts decoded from bytes put at the offsets the loggers use.
    void decodeEightSensorImage() {
        // Eight-sensor offsets: 297 holds the power flags, 298 the outage delay, 300 the power
        // mode, 358 and 359 the ring count and system number, and 360 and 369 the two codes.
        // Because the code field is 9 bytes, the entry code starts at 369.
        QByteArray image(4096, '\0');
        image[297] = char(0x02);
        put(image, 298, bytes({0x40, 0x9C})); // 40000: above 32767
        image[300] = char(1);
        image[357] = char(0x77);
        image[301 + 8 * 6 + 4] = char(23); // Saturday, second period, start hour
        image[358] = char(7);
        image[359] = char(42);
        put(image, 360, "87654321");
        put(image, 369, "1234");
        // Analog blocks start at 378 and are 9 bytes each. Sensors 0 to 3 are digital here, so
        // sensor index 6 uses block 6 - 4 = 2.
        image[378 + 9 * 2] = char(13); // sensor 7: 4-20mA %CO2
        // The first float is the offset and the second is the slope: -25 + 6.25 × 4 = 0 at 4 mA,
        // and -25 + 6.25 × 20 = 100 at 20 mA.
        putFloat(image, 378 + 9 * 2 + 1, -25);
        putFloat(image, 378 + 9 * 2 + 5, 6.25f);
        // Digital type bytes start at 414, one byte per digital sensor. The four of them end at
        // 418, where the 21-byte sensor records begin.
        image[414 + 1] = char(3); // sensor 2: contact
        // A flags byte of 0x05 sets bits 0 and 2 and leaves bit 1 clear, which is what the flag
        // checks below expect.
        image[418 + 21 * 1] = char(0x05);
        putFloat(image, 418 + 21 * 6 + 1, 12.5f);
        // Inside a record, the maximum limit is at +1 and two 16-bit values start at +17. Here
        // they give an out-of-limits delay of 60 and a recording rate of 15.
        put(image, 418 + 21 * 6 + 17, bytes({60, 0, 15, 0}));
        image[586] = char(0);
        // Telephones start at 588 and are 22 bytes each. Four of them end at 676, where the
        // 25-byte sensor names begin. Eight names end at 876, where the voltage names begin, and
        // one voltage name ends at 901, where the system name begins.
        put(image, 588 + 22 * 3, "2101234567");
        // The name bytes run up to the first zero, and the tag is those bytes in hex, including
        // that zero; FF 02 31 and the zero after them give FF023100.
        put(image, 676 + 25 * 7, bytes({0xFF, 0x02, 0x31}));
        put(image, 876, bytes({0xFF, 0x10}));
        put(image, 901, bytes({0x80, 0x81}));

        const registry::SettingsImageView v = registry::DecodeSettingsImage(image, Layout::EightSensor, "X");
        QCOMPARE(v.powerFlags, quint8(2));
        QVERIFY(!v.logPowerEvents());
        QVERIFY(v.powerMessages());
        // The stored value is 40000, and the decoded delay is capped at 32767.
        QCOMPARE(v.outageDelay, 32767);
        QCOMPARE(v.powerMode, quint8(1));
        QVERIFY(v.powerChannelUsed(2));
        // The eight-sensor layout has only one carried byte, so the second slot is -1.
        QCOMPARE(v.carriedBytes, (std::array<int, 2>{0x77, -1}));
        QCOMPARE(v.schedule[8 * 6 + 4], quint8(23));
        QCOMPARE(v.ringCount, quint8(7));
        QCOMPARE(v.systemNumber, quint8(42));
        QCOMPARE(v.securityCode, QStringLiteral("87654321"));
        QCOMPARE(v.entryCode, QStringLiteral("1234"));
        QCOMPARE(v.bypassMeaning, registry::BypassMeaning::Hours);
        QCOMPARE(v.bypassHours(), 1);
        QCOMPARE(v.sensors.size(), 8);
        QCOMPARE(v.sensors[1].type, quint8(3));
        QCOMPARE(v.sensors[1].dbType(), quint8(2));
        QVERIFY(v.sensors[1].flag(0) && v.sensors[1].flag(2) && !v.sensors[1].flag(1));
        QCOMPARE(v.sensors[6].type, quint8(13));
        QCOMPARE(v.sensors[6].dbType(), quint8(11));
        QCOMPARE(v.sensors[6].maxLimit, 12.5f);
        QCOMPARE(v.sensors[6].outOfLimitsDelay, 60);
        QCOMPARE(v.sensors[6].recordingRate, 15);
        QCOMPARE(v.sensors[6].readingAt(4), 0.0);
        QCOMPARE(v.sensors[6].readingAt(20), 100.0);
        // Sensor 0 is digital, so its type byte 0 is looked up as a digital input and gives
        // database code 2, as in the databaseTypes rows.
        QCOMPARE(v.sensors[0].dbType(), quint8(2)); // a digital type byte 0 is no probe
        QCOMPARE(v.telephones[3], QStringLiteral("2101234567"));
        QCOMPARE(v.sensors[7].name, QStringLiteral("ΨΥΓΕΙΟ 1"));
        QCOMPARE(v.sensors[7].nameTag, QStringLiteral("FF023100"));
        QCOMPARE(v.voltageNames, QStringList{QStringLiteral("ΚΤΗΡΙΟ")});
        QCOMPARE(v.systemName, QStringLiteral("ΑΒ"));
        QCOMPARE(v.systemNameTag, QStringLiteral("808100"));
    }

    void decodeTwentySensorImage_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<registry::BypassMeaning>("meaning");
        QTest::newRow("VALCORIN-1F: bypass hours")
            << QStringLiteral("VALCORIN-1F") << registry::BypassMeaning::Hours;
        QTest::newRow("VALCORIN-1: ZQ-2 supply")
            << QStringLiteral("VALCORIN-1") << registry::BypassMeaning::Zq2Supply;
    }
    void decodeTwentySensorImage() {
        QFETCH(QString, model);
        QFETCH(registry::BypassMeaning, meaning);
        // Twenty-sensor offsets: 611 holds the bypass byte, 612 the power flags, 613 the outage
        // delay, 615 the power mode, 616 and 673 the two carried bytes, 674 and 675 the ring count
        // and system number, and 676 the security code.
        QByteArray image(4096, '\0');
        image[611] = char(9);
        image[612] = char(1);
        // The outage delay is stored low byte first, so 0xA0 + 0x05 × 256 = 1440.
        put(image, 613, bytes({0xA0, 0x05}));
        image[615] = char(3);
        image[616] = char(0x11);
        image[673] = char(0x22);
        image[674] = char(15);
        image[675] = char(200);
        put(image, 676, "55556666");
        // With ten digital sensors, sensor index 19 uses analog block 19 - 10 = 9. Its offset
        // float stays 0, and the slope 1.5 gives 30 at 20 mA.
        image[694 + 9 * 9] = char(22); // sensor 20
        putFloat(image, 694 + 9 * 9 + 5, 1.5f);
        // Digital types start at 784, which is 694 + 9 × 10, and records start ten bytes later at
        // 794.
        image[784 + 9] = char(2); // sensor 10: probe
        // The recording rate is at +19 in the record. Bytes FF FF decode to 32767, the same cap
        // the outage delay has.
        put(image, 794 + 21 * 19 + 19, bytes({0xFF, 0xFF}));
        put(image, 1216, "*#p1");
        // Sensor names start at 1304, right after four 22-byte telephones from 1216. Twenty
        // 25-byte names end at 1804, where the voltage names begin, and three voltage names end at
        // 1879, where the system name begins.
        put(image, 1304 + 25 * 19, bytes({0xFF, 0x1E}));
        put(image, 1804 + 25 * 2, bytes({0xFF, 0x22}));
        put(image, 1879, bytes({0x39}));

        const registry::SettingsImageView v =
            registry::DecodeSettingsImage(image, Layout::TwentySensor, model);
        QCOMPARE(v.bypassMeaning, meaning);
        QCOMPARE(v.bypassByte, quint8(9));
        QVERIFY(v.logPowerEvents());
        QCOMPARE(v.outageDelay, 1440);
        QCOMPARE(v.powerMode, quint8(3));
        QVERIFY(v.powerChannelUsed(4));
        QCOMPARE(v.carriedBytes, (std::array<int, 2>{0x11, 0x22}));
        QCOMPARE(v.ringCount, quint8(15));
        QCOMPARE(v.systemNumber, quint8(200));
        QCOMPARE(v.securityCode, QStringLiteral("55556666"));
        QCOMPARE(v.sensors.size(), 20);
        QVERIFY(v.sensors[19].analog && !v.sensors[9].analog);
        QCOMPARE(v.sensors[19].type, quint8(22));
        QCOMPARE(v.sensors[19].readingAt(20), 30.0);
        QCOMPARE(v.sensors[19].recordingRate, 32767);
        QCOMPARE(v.sensors[9].dbType(), quint8(0));
        QCOMPARE(v.telephones[0], QStringLiteral("*#p1"));
        QCOMPARE(v.sensors[19].name, QStringLiteral("CAMPYLOBACTER"));
        QCOMPARE(v.voltageNames.size(), 3);
        QCOMPARE(v.voltageNames[2], QStringLiteral("ΥΓΡΟΥ ΑΖΩΤΟΥ"));
        QCOMPARE(v.systemName, QStringLiteral("9"));
    }

    // A complete image of each layout as the simulator builds it from a logger's set-up, decoded
    // field by field against that set-up.
    void decodeSimulatorImages_data() {
        QTest::addColumn<QString>("model");
        QTest::newRow("twenty sensors, bypass hours") << QStringLiteral("VALCORIN-1F");
        QTest::newRow("twenty sensors, ZQ-2 supply") << QStringLiteral("VALCORIN-1");
        QTest::newRow("eight sensors") << QStringLiteral("VALCORIN-2");
    }
    // This checks that the simulator's image builder and the decoder agree on every field for each
    // layout.
    void decodeSimulatorImages() {
        QFETCH(QString, model);
        const Layout layout = registry::LayoutOfModel(model);
        sim::LoggerSetup setup = layout == Layout::TwentySensor ? sim::LoggerSetup::TwentySensor("S", model)
                                                                : sim::LoggerSetup::EightSensor("S", model);
        // Setting zq2Supply to 1 gives the ZQ-2 branch below a nonzero byte to check, so an unread
        // byte would not pass as zero.
        setup.zq2Supply = 1;
        const QByteArray image = sim::SettingsMemory::BuildImage(setup);
        const registry::SettingsImageView v = registry::DecodeSettingsImage(image, layout, model);
        QCOMPARE(v.systemNumber, quint8(setup.systemNumber));
        QCOMPARE(v.securityCode, setup.securityCode);
        QCOMPARE(v.entryCode, setup.entryCode);
        QCOMPARE(v.powerMode, quint8(setup.powerMode));
        QCOMPARE(v.outageDelay, setup.outageDelay);
        QCOMPARE(v.logPowerEvents(), setup.logPowerEvents);
        QCOMPARE(v.powerMessages(), setup.powerMessages);
        QCOMPARE(v.ringCount, quint8(setup.ringCount));
        // Only one of the two readings of the bypass byte applies. For each model, the test
        // compares only the field that the model's meaning selects.
        if (v.bypassMeaning == registry::BypassMeaning::Hours)
            QCOMPARE(v.bypassHours(), setup.bypassHours);
        else
            QCOMPARE(v.bypassByte, quint8(setup.zq2Supply));
        QCOMPARE(v.bypassMeaning == registry::BypassMeaning::Zq2Supply, model == QLatin1String("VALCORIN-1"));
        for (int k = 0; k < registry::TelephoneCount; ++k)
            QCOMPARE(v.telephones[size_t(k)], setup.telephones.value(k));
        QCOMPARE(v.systemName, setup.systemName);
        QCOMPARE(v.voltageNames, setup.voltageNames);
        QCOMPARE(v.sensors.size(), qsizetype(setup.sensors.size()));
        for (qsizetype j = 0; j < v.sensors.size(); ++j) {
            const registry::SensorSettings& d = v.sensors[j];
            const sim::SensorSetup& s = setup.sensors[size_t(j)];
            const bool contact = registry::IsContactType(s.type);
            QCOMPARE(d.type, s.type);
            QCOMPARE(d.name, s.name);
            QCOMPARE(d.flag(registry::SensorRecord::FlagActive), s.active);
            // For contact types, the max and min flags hold the alarm-on-open and alarm-on-closed
            // choices, and their limits are not compared.
            QCOMPARE(d.flag(registry::SensorRecord::FlagMaxUsed), contact ? s.alarmOnOpen : s.maxUsed);
            QCOMPARE(d.flag(registry::SensorRecord::FlagMinUsed), contact ? s.alarmOnClosed : s.minUsed);
            QCOMPARE(d.flag(registry::SensorRecord::FlagLogLeaving), s.logLeaving);
            QCOMPARE(d.flag(registry::SensorRecord::FlagLogReturning), s.logReturning);
            QCOMPARE(d.flag(registry::SensorRecord::FlagMessages), s.messages);
            if (!contact) {
                QCOMPARE(d.maxLimit, s.maxLimit);
                QCOMPARE(d.minLimit, s.minLimit);
            }
            QCOMPARE(d.deviation, s.deviation);
            QCOMPARE(d.hysteresis, s.hysteresis);
            QCOMPARE(d.outOfLimitsDelay, s.outOfLimitsDelay);
            QCOMPARE(d.recordingRate, s.recordingRate);
            // The first digitalCount sensors are digital and the rest are analog, which matches
            // the offsets used in the hand-built images.
            QCOMPARE(d.analog, j >= registry::LayoutOffsets(layout).digitalCount);
            if (d.analog) {
                // Readings come from float offset and slope values, so they are compared within a
                // tolerance and not exactly.
                QVERIFY(qAbs(d.readingAt(4) - s.reading4mA) < 1e-3);
                QVERIFY(qAbs(d.readingAt(20) - s.reading20mA) < 1e-3);
            }
        }
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestSettingsImage)
#include "test_settings_image.moc"
