/*
 * Checks, through QtTest's data-driven slots, how database values become the text operators read:
 * each *_data slot builds a table, and QtTest feeds its rows one at a time to the slot of the same
 * name, which reads the columns with QFETCH. sensorTypeOf turns a database type held in a QVariant
 * into a SensorType. That type drives the unit and formatting in valueText and the event texts, so
 * the types table underpins the next two tables. faults calls faultText directly, without a table.
 */
#include "db/RowTexts.h"
#include "db/SensorTypes.h"

#include <QTest>

// What operators read of the loggers' values and events: units by the database sensor type, numbers
// with a decimal comma, contacts in words, events in words with a sensor's name, codes whose meaning
// is not known shown as they stand and labelled.
class TestSensorWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Type numbers are paired with the units they must map to. A number past the list, a negative
    // one, NULL or a non-numeric text must all fall back to a measure with an empty unit rather
    // than fail.
    void types_data() {
        QTest::addColumn<QVariant>("dbType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("kelvinAt20"); // a reading of 20 in kelvin; 0 for no temperature
        // Celsius to kelvin adds 273.15, so 20 gives 293.15.
        QTest::newRow("0: °C (4-20 mA and probes)") << QVariant(0) << "temperature"
                                                    << "°C" << 293.15;
        QTest::newRow("1: %RH") << QVariant(1) << "measure"
                                << "%RH" << 0.0;
        QTest::newRow("2: contacts") << QVariant(2) << "contact"
                                     << "" << 0.0;
        QTest::newRow("3: bar (logger code 5)") << QVariant(3) << "measure"
                                                << "bar" << 0.0;
        // Fahrenheit to kelvin is (20 - 32) × 5/9 + 273.15 = 266.48333…, given here to six
        // decimals.
        QTest::newRow("8: °F (logger code 10)") << QVariant(8) << "temperature"
                                                << "°F" << 266.483333;
        // Kelvin needs scale 1 and offset 0, so 20 stays 20.
        QTest::newRow("9: K (logger code 11)") << QVariant(9) << "temperature"
                                               << "K" << 20.0;
        QTest::newRow("17: ppm (logger code 19)") << QVariant(17) << "measure"
                                                  << "ppm" << 0.0;
        QTest::newRow("20: r/s, the last") << QVariant(20) << "measure"
                                           << "r/s" << 0.0;
        QTest::newRow("21: beyond the list") << QVariant(21) << "measure"
                                             << "" << 0.0;
        QTest::newRow("-1") << QVariant(-1) << "measure"
                            << "" << 0.0;
        QTest::newRow("NULL") << QVariant() << "measure"
                              << "" << 0.0;
        QTest::newRow("text that is no number") << QVariant(QStringLiteral("x")) << "measure"
                                                << "" << 0.0;
    }
    void types() {
        QFETCH(QVariant, dbType);
        QFETCH(QString, kind);
        QFETCH(QString, unit);
        QFETCH(double, kelvinAt20);
        const db::SensorType t = db::sensorTypeOf(dbType);
        QCOMPARE(db::sensorKindKey(t.kind), kind);
        QCOMPARE(t.unit, unit);
        // Only temperature rows check kelvinScale and kelvinOffset, so the 0.0 in the other rows
        // is never read. The 1e-4 tolerance absorbs the six-decimal rounding of the °F row, and a
        // failure prints the computed kelvin value.
        if (t.kind == db::SensorKind::Temperature)
            QVERIFY2(qAbs(20 * t.kelvinScale + t.kelvinOffset - kelvinAt20) < 1e-4,
                     qPrintable(QString::number(20 * t.kelvinScale + t.kelvinOffset)));
    }

    // Numbers take a decimal comma, drop trailing zeros and carry the type's unit after a space.
    // Contacts are shown as words instead of numbers.
    void values_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("dbType");
        QTest::addColumn<QString>("text");
        QTest::newRow("tenths") << QVariant(25.4) << QVariant(0) << "25,4 °C";
        // 25.4f widened to double is 25.39999961…, so the text must come from rounding, not from
        // printing every digit.
        QTest::newRow("a float's tenths") << QVariant(double(25.4f)) << QVariant(0) << "25,4 °C";
        QTest::newRow("whole") << QVariant(1006.0) << QVariant(4) << "1006 mbar";
        // 12345.678 rounds to 12345,68: at most two decimals and no thousands separator.
        QTest::newRow("no grouping, two decimals at most")
            << QVariant(12345.678) << QVariant(7) << "12345,68 Pa";
        QTest::newRow("negative") << QVariant(-0.5) << QVariant(0) << "-0,5 °C";
        // -0.001 rounds to zero, and the sign must be dropped rather than shown as -0.
        QTest::newRow("never minus zero") << QVariant(-0.001) << QVariant(0) << "0 °C";
        // For the contact type, 1 reads as open and 0 as closed.
        QTest::newRow("contact open") << QVariant(1.0) << QVariant(2) << "Ανοιχτή";
        QTest::newRow("contact closed") << QVariant(0.0) << QVariant(2) << "Κλειστή";
        QTest::newRow("no unit known") << QVariant(3.25) << QVariant() << "3,25";
        // A NULL value and NaN both show a dash instead of a number.
        QTest::newRow("no value") << QVariant() << QVariant(0) << "—";
        QTest::newRow("not a number") << QVariant(qQNaN()) << QVariant(0) << "—";
    }
    void values() {
        QFETCH(QVariant, value);
        QFETCH(QVariant, dbType);
        QFETCH(QString, text);
        QCOMPARE(db::valueText(value, db::sensorTypeOf(dbType)), text);
    }

    // Sources 4, 5 and 12 are sensors, labelled with their number and name or, without a name,
    // with a generic sensor label. Condition 1 means out of limits and 0 back within, and the
    // value is formatted with the row's sensor type the way valueText does it.
    void events_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("condition");
        QTest::addColumn<QVariant>("sensorType");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("a sensor leaves its limits")
            << 4 << QVariant(25.4) << QVariant(1) << QVariant(0) << QString() << "ΘΑΛΑΜΟΣ 1"
            << "4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 25,4 °C";
        QTest::newRow("back within, no name")
            << 12 << QVariant(59.0) << QVariant(0) << QVariant(1) << QString() << QString()
            << "Αισθητήρας 12: Επιστροφή εντός ορίων, 59 %RH";
        QTest::newRow("a door opened")
            << 5 << QVariant(1.0) << QVariant(1) << QVariant(2) << QString() << "ΠΟΡΤΑ"
            << "5. ΠΟΡΤΑ: Εκτός ορίων, Ανοιχτή";
        // Source 21 is the power supply; its condition code has no known meaning, so it is shown
        // as it stands, with a label.
        QTest::newRow("mains condition: its code labelled")
            << 21 << QVariant() << QVariant(5) << QVariant() << QString() << QString()
            << "Τροφοδοσία: Μεταβολή κατάστασης τροφοδοσίας (κωδικός κατάστασης: 5)";
        // Sources 23 and 24 are system events. The info text is shown verbatim, and an empty info
        // gets a word meaning empty instead of nothing.
        QTest::newRow("a happening: the info as it stands")
            << 24 << QVariant() << QVariant() << QVariant() << "3;200" << QString()
            << "Σύστημα: Συμβάν συστήματος, είδος 24 (πληροφορία: 3;200)";
        QTest::newRow("an empty list")
            << 23 << QVariant() << QVariant() << QVariant() << QString() << QString()
            << "Σύστημα: Συμβάν συστήματος, είδος 23 (πληροφορία: κενή)";
        // A source that matches no known kind is still reported, with its number and its info.
        QTest::newRow("a source no logger writes")
            << 40 << QVariant() << QVariant() << QVariant() << "1" << QString()
            << "Σύστημα: Άγνωστη προέλευση 40 (πληροφορία: 1)";
    }
    void events() {
        QFETCH(int, source);
        QFETCH(QVariant, value);
        QFETCH(QVariant, condition);
        QFETCH(QVariant, sensorType);
        QFETCH(QString, info);
        QFETCH(QString, name);
        QFETCH(QString, text);
        // eventWords takes a brace-initialised record in the order source, value, condition,
        // sensor type, info, plus the sensor name; the text member of its result is compared.
        QCOMPARE(db::eventWords({source, value, condition, sensorType, info}, name).text, text);
    }

    // Kind 1 is a sensor fault, named by its number and trimmed name (the trailing space is gone),
    // or by the generic sensor label when no name is passed. Kind 0 is a system fault: code 4 gets
    // an explanation about the system clock, and code 7 is shown bare.
    void faults() {
        QCOMPARE(db::faultText(1, QStringLiteral("12"), QStringLiteral("ΨΥΓΕΙΟ ")),
                 QStringLiteral("Βλάβη αισθητήρα: 12. ΨΥΓΕΙΟ"));
        QCOMPARE(db::faultText(1, QStringLiteral("3")), QStringLiteral("Βλάβη αισθητήρα: Αισθητήρας 3"));
        QCOMPARE(db::faultText(0, QStringLiteral("4")),
                 QStringLiteral("Βλάβη συστήματος 4: το ρολόι του συστήματος δεν είναι έγκυρο"));
        QCOMPARE(db::faultText(0, QStringLiteral("7")), QStringLiteral("Βλάβη συστήματος 7"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSensorWords)
#include "test_sensor_words.moc"
