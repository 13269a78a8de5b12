// The editor's number parsing, and the editor filled from images of both layouts, values its
// controls cannot show included.
#include "devlink/Bytes.h"
#include "editor/SettingsValues.h"
#include "sim/logger/SettingsMemory.h"

#include <QTest>

#include <optional>

using editor::SettingsValues;
using registry::Layout;

namespace {

// The Greek locale writes decimals with a comma, so every expected text below uses "," as its
// decimal mark.
const QLocale Greek(QLocale::Greek, QLocale::Greece);

// Overwrites in place from offset; replacing with the same length keeps the image size unchanged.
void put(QByteArray& image, int offset, const QByteArray& b) {
    image.replace(offset, b.size(), b);
}

// The unpatched eight-sensor image that the other tests fill from or patch byte by byte.
QByteArray eightSensorImage() {
    return sim::SettingsMemory::BuildImage(sim::LoggerSetup::EightSensor("S8"));
}

} // namespace

class TestSettingsValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one input with the result expected from each parser; an empty optional means
    // that parser refuses the text.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("decimal");
        QTest::addColumn<std::optional<int>>("whole");
        using D = std::optional<double>;
        using W = std::optional<int>;
        // Point and comma are both read as the decimal mark. For ParseWhole, ties go to the even
        // neighbour: 12,5 gives 12 and 13,5 gives 14.
        QTest::newRow("decimal comma") << QStringLiteral("12,5") << D(12.5) << W(12);
        QTest::newRow("decimal point") << QStringLiteral("13.5") << D(13.5) << W(14);
        QTest::newRow("blanks and sign") << QStringLiteral(" -2,5 ") << D(-2.5) << W(-2);
        QTest::newRow("plus sign") << QStringLiteral("+7") << D(7.0) << W(7);
        QTest::newRow("no integer digits") << QStringLiteral(",5") << D(0.5) << W(0);
        QTest::newRow("no decimals") << QStringLiteral("5,") << D(5.0) << W(5);
        QTest::newRow("tenth of a tie") << QStringLiteral("1440,4") << D(1440.4) << W(1440);
        // ParseWhole must fit a signed 16-bit range. 32767,4 rounds down to 32767, but 32767,5
        // rounds to 32768 and is refused, while ParseDecimal still accepts it.
        QTest::newRow("largest whole") << QStringLiteral("32767,4") << D(32767.4) << W(32767);
        QTest::newRow("rounds past 16 bits") << QStringLiteral("32767,5") << D(32767.5) << W();
        // -32768,5 rounds half to even to -32768, which still fits; -32769 is one below the range.
        QTest::newRow("lowest whole, half to even") << QStringLiteral("-32768,5") << D(-32768.5) << W(-32768);
        QTest::newRow("below 16 bits") << QStringLiteral("-32769") << D(-32769.0) << W();
        // Two separators, an exponent, letters, an inner blank, non-ASCII digits, a lone sign and
        // empty text are refused by both parsers alike.
        QTest::newRow("thousands separator") << QStringLiteral("1.638,3") << D() << W();
        QTest::newRow("exponent") << QStringLiteral("1e3") << D() << W();
        QTest::newRow("letters") << QStringLiteral("12a") << D() << W();
        QTest::newRow("inner blank") << QStringLiteral("1 000") << D() << W();
        QTest::newRow("other digits") << QStringLiteral("\u0661\u0662") << D() << W();
        QTest::newRow("sign alone") << QStringLiteral("-") << D() << W();
        QTest::newRow("empty") << QString() << D() << W();
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, decimal);
        QFETCH(std::optional<int>, whole);
        // Both parsers get the same text, so each row compares their ranges and rounding directly.
        QCOMPARE(editor::ParseDecimal(text), decimal);
        QCOMPARE(editor::ParseWhole(text), whole);
    }

    // The layout decides which rows and controls are enabled, and the image supplies their values.
    void eightSensorLayout() {
        const SettingsValues f =
            editor::FillSettingsValues(Layout::EightSensor, "VALCORIN-2", eightSensorImage(), Greek);
        // Of the twenty sensor rows, only the first eight are enabled in this layout.
        for (int j = 0; j < 20; ++j)
            QCOMPARE(f.sensors[size_t(j)].enabled, j < 8);
        QCOMPARE(f.voltageEnabled, (std::array<bool, 3>{true, false, false}));
        QVERIFY(!f.zq2Enabled);
        QVERIFY(f.Text10Enabled);
        QCOMPARE(f.Combo10Count, 2);
        // A disabled row keeps its design values, in the locale's format.
        QCOMPARE(f.sensors[8].Text6, QStringLiteral("0,5"));
        QCOMPARE(f.sensors[8].Text9, QStringLiteral("100,0"));
        QCOMPARE(f.sensors[8].Label44, QString());

        // Row 0 shows the number formats: decimal fields have one decimal place ("7,0"), and Text4
        // and Text7 are whole numbers.
        const editor::SensorControls& probe = f.sensors[0];
        QCOMPARE(probe.Label44, QStringLiteral("ΨΥΓΕΙΟ"));
        QCOMPARE(probe.Label44Tag, QStringLiteral("FF0200"));
        QCOMPARE(probe.Combo1, 2);
        QCOMPARE(probe.Text2, QStringLiteral("7,0"));
        QCOMPARE(probe.Text3, QStringLiteral("0,0"));
        QCOMPARE(probe.Text4, QStringLiteral("5"));
        QCOMPARE(probe.Text5, QStringLiteral("0,0"));
        QCOMPARE(probe.Text6, QStringLiteral("0,5"));
        QCOMPARE(probe.Text7, QStringLiteral("5"));
        QVERIFY(probe.Check1 && probe.Check2 && probe.Check3 && probe.Check4);
        const editor::SensorControls& contact = f.sensors[2];
        // With Combo1 at 3, Text3 comes back empty, where row 0 shows "0,0".
        QCOMPARE(contact.Combo1, 3);
        QCOMPARE(contact.Combo2, 1);
        QCOMPARE(contact.Text3, QString());
        const editor::SensorControls& loop = f.sensors[4];
        QCOMPARE(loop.Combo1, 0);
        QCOMPARE(loop.Text8, QStringLiteral("-20,0"));
        QCOMPARE(loop.Text9, QStringLiteral("80,0"));

        QCOMPARE(f.Text13, QStringLiteral("10"));
        QCOMPARE(f.Text10, QStringLiteral("2"));
        QCOMPARE(f.Combo10, 1);
        QCOMPARE(f.Check5, (std::array<bool, 2>{true, true}));
        QCOMPARE(f.Text1[0], QStringLiteral("2310123456"));
        QCOMPARE(f.Text1[1], QString());
        QCOMPARE(f.Combo3, 3);
        QCOMPARE(f.Text14, QStringLiteral("1"));
        QCOMPARE(f.Label66, QStringLiteral("ΚΑΤΑΣΤΗΜΑ"));
        QCOMPARE(f.Label83[0], QStringLiteral("ΚΤΗΡΙΟ"));
        QCOMPARE(f.Text15, (std::array<QString, 2>{QStringLiteral("4321"), QStringLiteral("4321")}));
        QCOMPARE(f.Text16, (std::array<QString, 2>{QStringLiteral("1234"), QStringLiteral("1234")}));
        // Sunday is not set; Monday 08:00-14:00 and 15:00-20:00.
        QCOMPARE(f.Combo6[0], 0);
        QCOMPARE(f.Combo9[1], 0);
        // Combo6 and Combo8 sit one above the hour: 08 gives 9, 15 gives 15 for the 14:00 end, 20
        // gives 21. This leaves 0 for an unset time.
        QCOMPARE(f.Combo6[2], 9);
        QCOMPARE(f.Combo7[2], 1);
        QCOMPARE(f.Combo8[2], 15);
        QCOMPARE(f.Combo8[3], 21);
        QVERIFY(f.Check6);
    }

    // The model decides whether Text10 or the zq2 choice is enabled. For zq2 models the stored
    // byte picks the option: 0 gives Option1 and 5 gives Option2. For the other models, a stored 0
    // shows as "1" and 12 shows as "12".
    void byte611ByModel_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("hours");
        QTest::addColumn<QString>("text10");
        QTest::addColumn<bool>("option1");
        QTest::newRow("ZQ-2 at 5 V") << QStringLiteral("VALCORIN-1") << 0 << false << QString() << true;
        QTest::newRow("ZQ-2 at 12 V") << QStringLiteral("VALCORIN-1") << 5 << false << QString() << false;
        QTest::newRow("bypass 0 shows 1")
            << QStringLiteral("VALCORIN-1E") << 0 << true << QStringLiteral("1") << true;
        QTest::newRow("bypass 12") << QStringLiteral("VALCORIN-1G") << 12 << true << QStringLiteral("12")
                                   << true;
    }
    void byte611ByModel() {
        QFETCH(QString, model);
        QFETCH(int, stored);
        QFETCH(bool, hours);
        QFETCH(QString, text10);
        QFETCH(bool, option1);
        QByteArray image = sim::SettingsMemory::BuildImage(sim::LoggerSetup::TwentySensor("S20", model));
        // The byte is set after the image is built, so each row's value replaces whatever the
        // setup stored there.
        image[611] = char(stored);
        const SettingsValues f = editor::FillSettingsValues(Layout::TwentySensor, model, image, Greek);
        QCOMPARE(f.Text10Enabled, hours);
        QCOMPARE(f.zq2Enabled, !hours);
        QCOMPARE(f.Text10, text10);
        QCOMPARE(f.Option1, option1);
        QCOMPARE(f.Option2, !option1);
        // Nothing else of the twenty-sensor layout is disabled.
        QCOMPARE(f.Combo10Count, 4);
        QCOMPARE(f.voltageEnabled, (std::array<bool, 3>{true, true, true}));
        QVERIFY(f.sensors[19].enabled);
        QCOMPARE(f.Label83[2], QStringLiteral("ΕΡΓΑΣΤΗΡΙΟ"));
    }

    // Patches the image with values that no control lists or can show, and checks what the editor
    // makes of each one.
    void valuesTheControlsCannotShow() {
        QByteArray image = eightSensorImage();
        image[414] = char(9);    // sensor 1: no digital type
        image[378] = char(200);  // sensor 5: no analog type
        image[300] = char(3);    // power mode beyond the two entries
        image[358] = char(0);    // ring count below 2
        image[301] = char(200);  // Sunday's first start hour
        image[302] = char(0);    // Sunday's first start minute: "00"
        image[418] = char(0x39); // sensor 1: maximum not in use, minimum not in use, bits 0, 3, 4, 5
        put(image, 418 + 9, bytes({0, 0, 0xC0, 0x7F}));          // deviation NaN
        put(image, 418 + 13, bytes({0, 0, 0x80, 0x7F}));         // hysteresis infinite
        put(image, 418 + 19, bytes({0x40, 0x9C}));               // rate 40000
        image[418 + 21 * 2] = char(0x07);                        // the contact: both alarm bits
        image[418 + 21 * 3] = char(0x03);                        // sensor 4: maximum in use ...
        put(image, 418 + 21 * 3 + 1, bytes({1, 0, 0x80, 0xFF})); // ... and NaN
        put(image, 378 + 5, bytes({0, 0, 0x80, 0x7F}));          // sensor 5: infinite slope
        // With this byte at zero, the final check expects Text10 to read "1". This is the same
        // zero-shows-one rule as byte 611 in byte611ByModel.
        image[586] = char(0);

        const SettingsValues f = editor::FillSettingsValues(Layout::EightSensor, "VALCORIN-2", image, Greek);
        // Type codes outside the lists, 9 and 200, pass straight into Combo1, and the power mode
        // gives Combo10 3. An index can therefore exceed the combo's entries.
        QCOMPARE(f.sensors[0].Combo1, 9);
        QCOMPARE(f.sensors[4].Combo1, 200);
        QCOMPARE(f.Combo10, 3);
        // A ring count of 0 gives -2, which fits an index equal to the count minus 2.
        QCOMPARE(f.Combo3, -2);
        // Hour 200 gives 201, following the same one-above-the-hour rule as the baseline schedule.
        QCOMPARE(f.Combo6[0], 201);
        QCOMPARE(f.Combo7[0], 1);
        // Fields flagged not in use come back empty. The NaN deviation and infinite hysteresis
        // show "0,0" and "0,5", the same as the baseline.
        QCOMPARE(f.sensors[0].Text2, QString());
        QCOMPARE(f.sensors[0].Text3, QString());
        QCOMPARE(f.sensors[0].Text5, QStringLiteral("0,0"));
        QCOMPARE(f.sensors[0].Text6, QStringLiteral("0,5"));
        // The rate of 40000 shows as 32767, the largest signed 16-bit value.
        QCOMPARE(f.sensors[0].Text4, QStringLiteral("32767"));
        QCOMPARE(f.sensors[2].Combo2, 2);
        QCOMPARE(f.sensors[3].Text2, QString());
        // The infinite slope leaves Text8 and Text9 at "0,0" and "100,0". These are the design
        // values a disabled row keeps.
        QCOMPARE(f.sensors[4].Text8, QStringLiteral("0,0"));
        QCOMPARE(f.sensors[4].Text9, QStringLiteral("100,0"));
        QCOMPARE(f.Text10, QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsValues)
#include "test_settings_values.moc"
