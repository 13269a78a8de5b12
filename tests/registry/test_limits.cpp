// Numbers as the operator reads them: the "###0.0#" texts and the limits at that precision, bit
// for bit.
#include "codec/Limits.h"
#include "devlink/Bytes.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// A locale whose decimal separator is a comma. Each row is checked under it and under the C
// locale, so the separator must come from the locale passed in and not from a fixed character.
const QLocale Greek(QLocale::Greek, QLocale::Greece);

// Reinterprets the first four bytes of b as a float in host byte order, so a row can name one
// exact single rather than a decimal literal the compiler rounds. b must hold at least four bytes.
float fromBytes(const QByteArray& b) {
    float f = 0;
    std::memcpy(&f, b.constData(), 4);
    return f;
}

} // namespace

class TestLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected texts keep one decimal always and a second only when it is not zero. For example,
    // 25 shows as "25.0" and 6.125 as "6.13". Both columns differ only in the separator.
    void displayText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("greek");
        QTest::addColumn<QString>("c");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0,0") << QStringLiteral("0.0");
        QTest::newRow("whole") << 25.0 << QStringLiteral("25,0") << QStringLiteral("25.0");
        // 6.1f widened to double is slightly below 6.1 (about 6.0999999). At two decimals it still
        // rounds to 6.10, and the trailing zero is dropped.
        QTest::newRow("one decimal") << double(6.1f) << QStringLiteral("6,1") << QStringLiteral("6.1");
        // 6.125 is exact in binary, so this row tests a true tie, which goes up.
        QTest::newRow("tie rounds up") << 6.125 << QStringLiteral("6,13") << QStringLiteral("6.13");
        QTest::newRow("negative tie rounds away from zero")
            << -6.125 << QStringLiteral("-6,13") << QStringLiteral("-6.13");
        // 12.345 is no single: the nearest one lies above it, the one written for it below.
        QTest::newRow("12.345 held above") << double(fromBytes(bytes({0x1F, 0x85, 0x45, 0x41})))
                                           << QStringLiteral("12,35") << QStringLiteral("12.35");
        QTest::newRow("12.345 held below") << double(fromBytes(bytes({0x1E, 0x85, 0x45, 0x41})))
                                           << QStringLiteral("12,34") << QStringLiteral("12.34");
        // 0.005f widens to about 0.00499999989, under the tie at 0.005. It therefore rounds down
        // to zero and not up to 0.01.
        QTest::newRow("0.005 as a single is below the tie")
            << double(0.005f) << QStringLiteral("0,0") << QStringLiteral("0.0");
        // 9.996 rounds to 10.00, so the carry reaches the integer part and the text gains a digit.
        QTest::newRow("carry into the integer part")
            << 9.996 << QStringLiteral("10,0") << QStringLiteral("10.0");
        // The integer part is written without any grouping, even in a locale that normally groups
        // thousands.
        QTest::newRow("no thousands separator")
            << 1234567.5 << QStringLiteral("1234567,5") << QStringLiteral("1234567.5");
        QTest::newRow("top of the limits")
            << double(1638.3f) << QStringLiteral("1638,3") << QStringLiteral("1638.3");
        // -0.001 rounds to zero, and the text carries no minus sign: "0.0", not "-0.0".
        QTest::newRow("a negative that rounds to zero")
            << -0.001 << QStringLiteral("0,0") << QStringLiteral("0.0");
        // Values that are not finite give an empty text, not "nan" or "inf".
        QTest::newRow("not a number") << double(NAN) << QString() << QString();
        QTest::newRow("infinity") << double(-INFINITY) << QString() << QString();
    }
    // The same value is formatted under both locales, and each result is compared with its own
    // column.
    void displayText() {
        QFETCH(double, value);
        QFETCH(QString, greek);
        QFETCH(QString, c);
        QCOMPARE(registry::DisplayText(value, Greek), greek);
        QCOMPARE(registry::DisplayText(value, QLocale::c()), c);
    }

    // QCOMPARE on floats compares fuzzily, so each result is reinterpreted as its 32-bit pattern
    // to require the exact single.
    void displayPrecision() {
        // Compared bit for bit: the database keeps exactly the single of the text shown.
        auto exact = [](float f) { return std::bit_cast<quint32>(f); };
        QCOMPARE(exact(registry::AtDisplayPrecision(fromBytes(bytes({0x1F, 0x85, 0x45, 0x41})))),
                 exact(12.35f));
        QCOMPARE(exact(registry::AtDisplayPrecision(fromBytes(bytes({0x1E, 0x85, 0x45, 0x41})))),
                 exact(12.34f));
        // 6.125f is an exact tie and goes up to 6.13f, matching the text DisplayText gives for it.
        QCOMPARE(exact(registry::AtDisplayPrecision(6.125f)), exact(6.13f));
        // A value already at two decimals, here the negative end of the limits, comes back
        // unchanged.
        QCOMPARE(exact(registry::AtDisplayPrecision(-1638.3f)), exact(-1638.3f));
        // NaN passes through as NaN. It is checked with isnan because NaN never compares equal.
        QVERIFY(std::isnan(registry::AtDisplayPrecision(NAN)));
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "test_limits.moc"
