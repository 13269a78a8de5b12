// The new image: the single-precision writer, every field with its default, the mirrors and both
// checksum places with the software-version rule, and the round trip image -> editor -> image on
// loggers of both layouts, with the bytes that legitimately change.
#include "codec/SettingsImage.h"
#include "codec/ValueDecoders.h"
#include "devlink/Bytes.h"
#include "editor/SettingsEncoding.h"
#include "editor/SettingsValues.h"
#include "sim/logger/SettingsMemory.h"

#include <QTest>

#include <bit>
#include <cmath>

using editor::SettingsValues;
using registry::Layout;

namespace {

const QLocale Greek(QLocale::Greek, QLocale::Greece);

sim::LoggerSetup setupOf(const QString& model) {
    return registry::LayoutOfModel(model) == Layout::EightSensor
               ? sim::LoggerSetup::EightSensor("S8", model)
               : sim::LoggerSetup::TwentySensor("S20", model);
}

// An image as the read-in gets it, the editor it fills, and the image the editor gives back.
struct RoundTrip {
    QByteArray read;
    SettingsValues form;
    QByteArray written;
};

RoundTrip roundTrip(const QString& model, const QString& version, const QByteArray& read) {
    const Layout layout = registry::LayoutOfModel(model);
    RoundTrip t{read, editor::FillSettingsValues(layout, model, read, Greek), {}};
    t.written = editor::EncodeSettingsImage(t.form, read, layout, version);
    return t;
}

// The eight-sensor editor as read, with one change, encoded for software version 1.28.
QByteArray encodedEight(const std::function<void(SettingsValues&)>& edit, const QString& version = "1.28") {
    SettingsValues form = editor::FillSettingsValues(
        Layout::EightSensor, "VALCORIN-2", sim::SettingsMemory::BuildImage(setupOf("VALCORIN-2")), Greek);
    edit(form);
    return editor::EncodeSettingsImage(form, QByteArray(), Layout::EightSensor, version);
}

// Eight-sensor sensor records and their fields.
constexpr int Record1 = 418;          // sensor 1, a probe
constexpr int Record3 = 418 + 21 * 2; // sensor 3, a contact
constexpr int Record5 = 418 + 21 * 4; // sensor 5, 4-20 mA
constexpr int Block5 = 378;           // its scaling block

} // namespace

class TestSettingsEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeFloat32_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("25.3") << 25.3 << bytes({0x66, 0x66, 0xCA, 0x41});
        QTest::newRow("0.5") << 0.5 << bytes({0x00, 0x00, 0x00, 0x3F});
        // The bits after the 23rd are dropped: one step towards zero from the nearest single.
        QTest::newRow("12.34") << 12.34 << bytes({0xA3, 0x70, 0x45, 0x41});
        QTest::newRow("1638.3") << 1638.3 << bytes({0x99, 0xC9, 0xCC, 0x44});
        QTest::newRow("-1638.3") << -1638.3 << bytes({0x99, 0xC9, 0xCC, 0xC4});
        QTest::newRow("12.345") << 12.345 << bytes({0x1E, 0x85, 0x45, 0x41});
        QTest::newRow("12.35") << 12.35 << bytes({0x99, 0x99, 0x45, 0x41});
        QTest::newRow("123456.789") << 123456.789 << bytes({0x64, 0x20, 0xF1, 0x47});
        QTest::newRow("1e20") << 1e20 << bytes({0xEB, 0x78, 0xAD, 0x60});
        // Below 1 the fraction's own single is kept whole.
        QTest::newRow("0.1") << 0.1 << bytes({0xCD, 0xCC, 0xCC, 0x3D});
        QTest::newRow("-0.001") << -0.001 << bytes({0x6F, 0x12, 0x83, 0xBA});
        QTest::newRow("1e-13") << 1e-13 << bytes({0x13, 0x2E, 0xE1, 0x29});
        QTest::newRow("6.25") << 6.25 << bytes({0x00, 0x00, 0xC8, 0x40});
        QTest::newRow("-25") << -25.0 << bytes({0x00, 0x00, 0xC8, 0xC1});
        QTest::newRow("zero") << 0.0 << bytes({0, 0, 0, 0});
        QTest::newRow("negative zero") << -0.0 << bytes({0, 0, 0, 0});
        QTest::newRow("0 at 13 decimals") << 4e-14 << bytes({0, 0, 0, 0});
        // A fraction that becomes 1 as a single carries into the integer part.
        QTest::newRow("0.99999999") << 0.99999999 << bytes({0x00, 0x00, 0x80, 0x3F});
        QTest::newRow("1.999999999") << 1.999999999 << bytes({0x00, 0x00, 0x00, 0x40});
        QTest::newRow("largest single") << 3.4028235e38 << bytes({0xFF, 0xFF, 0x7F, 0x7F});
        QTest::newRow("beyond the singles") << -1e39 << bytes({0xFF, 0xFF, 0x7F, 0xFF});
        QTest::newRow("infinity") << double(INFINITY) << bytes({0xFF, 0xFF, 0x7F, 0x7F});
        QTest::newRow("not a number") << double(NAN) << bytes({0, 0, 0, 0});
    }
    void writeFloat32() {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        QByteArray image(6, '\x55');
        editor::WriteFloat32(image, 1, value);
        QCOMPARE(image.toHex(' '), (QByteArray(1, '\x55') + written + QByteArray(1, '\x55')).toHex(' '));
        editor::WriteFloat32(image, 4, value); // the bytes past the end stay unwritten
        QCOMPARE(image.size(), 6);
    }

    // Whatever the operator types with two decimals within the limits' range is shown again as
    // typed once written, and the database keeps the typed value.
    void typedLimitsComeBackAsTyped() {
        QByteArray image(4, '\0');
        for (int hundredths = -163830; hundredths <= 163830; hundredths += 7) {
            const QString typed = registry::FormatDecimal(hundredths / 100.0, 2, u",");
            editor::WriteFloat32(image, 0, *editor::ParseDecimal(typed));
            const float held = registry::ReadFloat32(image, 0);
            QCOMPARE(registry::DisplayText(held, Greek), typed);
            QCOMPARE(std::bit_cast<quint32>(registry::AtDisplayPrecision(held)),
                     std::bit_cast<quint32>(float(hundredths / 100.0)));
        }
    }

    void writersOfIntegersAndBits() {
        QByteArray image(6, '\0');
        editor::WriteU32(image, 1, 0x12345678u);
        QCOMPARE(image, bytes({0, 0x78, 0x56, 0x34, 0x12, 0}));
        QCOMPARE(editor::SetBit(0x01, 3), quint8(0x09));
        QCOMPARE(editor::SetBit(0x08, 3), quint8(0x08));
        QCOMPARE(editor::SetBit(0x00, 7), quint8(0x80));
        QCOMPARE(editor::SetBit(0x00, 8), quint8(0x00));
    }

    void emptyFieldsGetTheirDefaults() {
        const QByteArray image = encodedEight([](SettingsValues& f) {
            editor::SensorControls& probe = f.sensors[0];
            probe.Text2.clear();
            probe.Text3.clear();
            probe.Text4.clear();
            probe.Text5.clear();
            probe.Text6.clear();
            probe.Text7.clear();
            f.sensors[4].Text8.clear();
            f.sensors[4].Text9.clear();
            f.Text13.clear();
            f.Text10.clear();
            f.Text1 = {};
            f.sensors[1].Label44Tag.clear();
        });
        QCOMPARE(quint8(image[Record1]), quint8(0x39)); // limits not in use: bits 1 and 2 clear
        QCOMPARE(image.mid(Record1 + 1, 4), bytes({0x00, 0x00, 0xC8, 0x42}));  // maximum 100
        QCOMPARE(image.mid(Record1 + 5, 4), bytes({0, 0, 0, 0}));              // minimum 0
        QCOMPARE(image.mid(Record1 + 9, 4), bytes({0, 0, 0, 0}));              // deviation 0
        QCOMPARE(image.mid(Record1 + 13, 4), bytes({0x00, 0x00, 0x00, 0x3F})); // hysteresis 0.5
        QCOMPARE(devlink::ReadU16(image, Record1 + 17), 60);
        QCOMPARE(devlink::ReadU16(image, Record1 + 19), 15);
        // Readings 0 and 100: slope 6.25, offset -25.
        QCOMPARE(image.mid(Block5 + 1, 4), bytes({0x00, 0x00, 0xC8, 0xC1}));
        QCOMPARE(image.mid(Block5 + 5, 4), bytes({0x00, 0x00, 0xC8, 0x40}));
        QCOMPARE(devlink::ReadU16(image, 298), 10);
        QCOMPARE(quint8(image[586]), quint8(1));
        QCOMPARE(quint8(image[587]), quint8(1));
        QCOMPARE(image.mid(588, 4 * 22), QByteArray(4 * 22, '\0'));
        QCOMPARE(image.mid(676 + 25, 25), QByteArray(25, '\0'));
    }

    void fieldsFromTheControls() {
        const QByteArray image = encodedEight([](SettingsValues& f) {
            f.sensors[2].Combo2 = 0;  // the contact: no alarm ...
            f.sensors[2].Text2 = "x"; // ... and a limit it does not check
            f.sensors[5].Combo1 = 2;  // a probe on an analog input has no readings to check
            f.sensors[5].Text8 = "x";
            f.sensors[5].Text9 = "80";
            f.sensors[0].Combo1 = 3; // the probe becomes a contact ...
            f.sensors[0].Combo2 = 2; // ... alarming when closed
            f.sensors[0].Check3 = false;
            f.sensors[4].Text8 = "4"; // 4..20 mA read as 4..20
            f.sensors[4].Text9 = "20";
            f.Text15 = {"1234", "1234"};
            f.Text16 = {"87654321", "87654321"};
            f.Combo6[0] = 0; // Sunday, first period: blank
            f.Combo7[0] = 0;
            f.Combo8[0] = 0;
            f.Combo9[0] = 0;
            f.Combo6[1] = 1; // Sunday, second period: 00:00 to 00:00
            f.Combo7[1] = 1;
            f.Combo8[1] = 1;
            f.Combo9[1] = 1;
            f.Combo3 = 13; // 15 rings
            f.Combo10 = 0;
            f.Check5 = {false, true};
            f.Text14 = "200,5"; // whole numbers: halves to even
            f.Label66Tag = "8081" + QString("82").repeated(30) + "00";
        });
        QCOMPARE(quint8(image[Record3]), quint8(0x39)); // neither bit 1 nor bit 2
        // Unchecked fields that hold no number give their defaults: maximum 100; readings 0 and 80.
        QCOMPARE(image.mid(Record3 + 1, 4), bytes({0x00, 0x00, 0xC8, 0x42}));
        QCOMPARE(quint8(image[Block5 + 9]), quint8(2));
        QCOMPARE(image.mid(Block5 + 9 + 5, 4), bytes({0x00, 0x00, 0xA0, 0x40})); // slope 5
        QCOMPARE(quint8(image[Record1]), quint8(0x2D)); // bit 2 only; no event on return
        QCOMPARE(quint8(image[414]), quint8(3));
        QCOMPARE(image.mid(Block5 + 1, 4), bytes({0, 0, 0, 0}));             // offset 0
        QCOMPARE(image.mid(Block5 + 5, 4), bytes({0x00, 0x00, 0x80, 0x3F})); // slope 1
        QCOMPARE(image.mid(369, 9), bytes({0x31, 0x32, 0x33, 0x34, 0, 0, 0, 0, 0}));
        QCOMPARE(image.mid(360, 9), QByteArray("87654321") + bytes({0}));
        QCOMPARE(image.mid(301, 8), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
        QCOMPARE(quint8(image[358]), quint8(15));
        QCOMPARE(quint8(image[300]), quint8(0));
        QCOMPARE(quint8(image[297]), quint8(0x02));
        QCOMPARE(quint8(image[359]), quint8(200));
        // A name tag too long for its field is cut to 24 codes and its 0; the next field is
        // untouched (the system name is the last field of the names block).
        QCOMPARE(image.mid(901, 25), bytes({0x80, 0x81}) + QByteArray(22, '\x82') + bytes({0}));
        QCOMPARE(quint8(image[926]), quint8(image[588]));
    }

    void zq2Supply_data() {
        QTest::addColumn<bool>("option1");
        QTest::addColumn<int>("byte611");
        QTest::newRow("5 V") << true << 0;
        QTest::newRow("12 V") << false << 1;
    }
    void zq2Supply() {
        QFETCH(bool, option1);
        QFETCH(int, byte611);
        const QByteArray read = sim::SettingsMemory::BuildImage(setupOf("VALCORIN-1"));
        SettingsValues form = editor::FillSettingsValues(Layout::TwentySensor, "VALCORIN-1", read, Greek);
        QVERIFY(!form.Text10Enabled);
        form.Option1 = option1;
        form.Option2 = !option1;
        form.Text10 = "77"; // a disabled field is not written
        QCOMPARE(int(editor::EncodeSettingsImage(form, read, Layout::TwentySensor, "1.30")[611]), byte611);
    }

    // Mirrors, both checksum places and the software-version rule of byte 586.
    void checksum_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("bypassCounted");
        QTest::newRow("eight, 1.30") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.30") << true;
        QTest::newRow("eight, 1.28") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.28") << true;
        QTest::newRow("eight, 1.27") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.27") << false;
        QTest::newRow("eight, 1.20") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.20") << false;
        // The digits around the first point are joined: 1.3 reads as 13, 2.1 as 21.
        QTest::newRow("eight, 1.3") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.3") << false;
        QTest::newRow("eight, 2.1") << QStringLiteral("VALCORIN-2") << QStringLiteral("2.1") << false;
        QTest::newRow("eight, 1.3b") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.3b") << false;
        QTest::newRow("eight, no point") << QStringLiteral("VALCORIN-2") << QStringLiteral("130") << false;
        QTest::newRow("twenty, 1.30") << QStringLiteral("VALCORIN-1F") << QStringLiteral("1.30") << false;
    }
    void checksum() {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(bool, bypassCounted);
        const Layout layout = registry::LayoutOfModel(model);
        const registry::ImageLayout& l = registry::LayoutOffsets(layout);
        const RoundTrip t = roundTrip(model, version, sim::SettingsMemory::BuildImage(setupOf(model)));
        const QByteArray& image = t.written;
        QCOMPARE(image.mid(l.primaryMirror, l.primarySize()), image.mid(l.primaryStart, l.primarySize()));
        QCOMPARE(image.mid(l.namesMirror, l.namesSize()), image.mid(l.namesStart, l.namesSize()));
        quint32 sum = 0;
        for (int i = l.primaryStart; i < l.primaryEnd; ++i)
            sum += quint8(image[i]);
        for (int i = l.namesStart; i < l.namesEnd; ++i)
            sum += quint8(image[i]);
        if (bypassCounted)
            sum += quint8(image[586]);
        QCOMPARE(quint32(devlink::ReadU32(image, l.checksum)), sum);
        QCOMPARE(image.left(4), image.mid(l.checksum, 4));
        if (layout == Layout::EightSensor) {
            QCOMPARE(quint8(image[586]), quint8(2));
            QCOMPARE(image[587], image[586]);
        }
        // What a logger of that version checks before it takes the image.
        QVERIFY(sim::SettingsMemory::IsConsistent(image, layout, version));
    }

    // A logger's image read into the editor and written back unchanged is the same image, byte for
    // byte, mirrors, checksums and unused bytes included.
    void roundTripGivesTheSameImage_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("zq2Supply");
        QTest::newRow("VALCORIN-1F") << QStringLiteral("VALCORIN-1F") << QStringLiteral("1.30") << 0;
        QTest::newRow("VALCORIN-1, 12 V") << QStringLiteral("VALCORIN-1") << QStringLiteral("1.20") << 1;
        QTest::newRow("VALCORIN-2, 1.28") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.28") << 0;
        QTest::newRow("VALCORIN-2, 1.27") << QStringLiteral("VALCORIN-2") << QStringLiteral("1.27") << 0;
    }
    void roundTripGivesTheSameImage() {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(int, zq2Supply);
        sim::LoggerSetup setup = setupOf(model);
        setup.softwareVersion = version;
        setup.zq2Supply = zq2Supply;
        setup.sensors[1].deviation = -1.25f;
        setup.sensors[1].hysteresis = 0.3f;
        setup.sensors[setup.sensors.size() - 1].reading4mA = -12.5f;
        const RoundTrip t = roundTrip(model, version, sim::SettingsMemory::BuildImage(setup));
        QCOMPARE(t.written.size(), 4096);
        QCOMPARE(t.written.toHex(' '), t.read.toHex(' '));
    }

    // Bytes that come back changed: each row stores `stored` at offset in a logger's image; the image
    // written back holds `written` there and is otherwise the image as read (with its mirrors and
    // checksum brought up to date).
    void bytesThatChange_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        const QString eight = QStringLiteral("VALCORIN-2");
        auto row = [&](const char* name, int offset, const QByteArray& stored, const QByteArray& written) {
            QTest::newRow(name) << eight << offset << stored << written;
        };
        row("a limit the usual conversion wrote", Record1 + 1, bytes({0xA4, 0x70, 0x45, 0x41}),
            bytes({0xA3, 0x70, 0x45, 0x41}));
        row("a limit of three decimals is kept at two", Record1 + 1, bytes({0x1F, 0x85, 0x45, 0x41}),
            bytes({0x99, 0x99, 0x45, 0x41}));
        row("a limit not in use gets its default", Record1, bytes({0x3D, 0x00, 0x00, 0x20, 0x41}),
            bytes({0x3D, 0x00, 0x00, 0xC8, 0x42}));
        row("a rate above 32767", Record1 + 19, bytes({0x40, 0x9C}), bytes({0xFF, 0x7F}));
        row("flag bits 6 and 7", Record1, bytes({0xFF}), bytes({0x3F}));
        row("a contact with both alarm bits", Record3, bytes({0x3F}), bytes({0x3D}));
        row("a deviation that is no number", Record1 + 9, bytes({0, 0, 0xC0, 0x7F}), bytes({0, 0, 0, 0}));
        row("an infinite hysteresis", Record1 + 13, bytes({0, 0, 0x80, 0x7F}), bytes({0, 0, 0, 0x3F}));
        row("a deviation below the hundredths", Record1 + 9, bytes({0x6F, 0x12, 0x83, 0x3A}),
            bytes({0, 0, 0, 0}));
        row("a reading below the hundredths", Block5 + 1, bytes({0x6F, 0x12, 0x83, 0x3A}),
            bytes({0, 0, 0, 0}));
        row("bypass 0", 586, bytes({0}), bytes({1}));
        row("a copy byte unlike its byte", 587, bytes({9}), bytes({2}));
        row("bytes after a telephone's 0", 588 + 22, QByteArray("123\0X", 5), QByteArray("123\0\0", 5));
        row("bytes after a name's 0", 676, bytes({0xFF, 0x02, 0, 0x55}), bytes({0xFF, 0x02, 0, 0}));
        QTest::newRow("a ZQ-2 supply other than 0 and 1")
            << QStringLiteral("VALCORIN-1") << 611 << bytes({5}) << bytes({1});
        // Values no list holds are written back as they were.
        row("a type code the lists lack", Block5, bytes({200}), bytes({200}));
        row("a digital type the list lacks", 414, bytes({7}), bytes({7}));
        row("a power mode beyond the list", 300, bytes({3}), bytes({3}));
        row("a ring count below 2", 358, bytes({0}), bytes({0}));
        row("a schedule hour beyond 23", 301, bytes({200}), bytes({200}));
    }
    void bytesThatChange() {
        QFETCH(QString, model);
        QFETCH(int, offset);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        const Layout layout = registry::LayoutOfModel(model);
        const QString version = QStringLiteral("1.30");
        QByteArray read = sim::SettingsMemory::BuildImage(setupOf(model));
        read.replace(offset, stored.size(), stored);
        QByteArray expected = sim::SettingsMemory::BuildImage(setupOf(model));
        expected.replace(offset, written.size(), written);
        editor::FinishSettingsImage(expected, layout, version);
        QCOMPARE(roundTrip(model, version, read).written.toHex(' '), expected.toHex(' '));
    }

    void carriedBytesComeFromTheReadImage() {
        QByteArray read = sim::SettingsMemory::BuildImage(setupOf("VALCORIN-1F"));
        read[616] = char(0xA1);
        read[673] = char(0xA2);
        read[1214] = char(0xA3); // not carried
        const QByteArray image = roundTrip("VALCORIN-1F", "1.30", read).written;
        QCOMPARE(quint8(image[616]), quint8(0xA1));
        QCOMPARE(quint8(image[673]), quint8(0xA2));
        QCOMPARE(quint8(image[1214]), quint8(0));
        QCOMPARE(image.mid(2592), QByteArray(4096 - 2592, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestSettingsEncoding)
#include "test_settings_encoding.moc"
