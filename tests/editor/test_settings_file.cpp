// The settings file: a logger's settings written and read back give the editor's values again, names
// coded as the logger codes them; what a file may not hold is refused with its place in the file.
#include "editor/SettingsFile.h"
#include "sim/logger/SettingsMemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using editor::SettingsValues;
using registry::Layout;

namespace {

using Edit = std::function<void(QJsonObject&)>;

struct Logger {
    QString model;
    SettingsValues form; // filled from the stand-in logger's settings
    SettingsValues base; // the layout and model alone
    editor::SystemRow system;
};

// Chooses the eight-sensor setup when the registry puts the model in that layout, and the
// twenty-sensor setup otherwise. zq2Supply is copied into the setup before the image is built, so
// it reaches form. The serial number and model go into the system row, which SettingsFileText
// writes beside the values.
Logger logger(const QString& model, int zq2Supply = 0) {
    const Layout layout = registry::LayoutOfModel(model);
    sim::LoggerSetup setup = layout == Layout::EightSensor ? sim::LoggerSetup::EightSensor("S8", model)
                                                           : sim::LoggerSetup::TwentySensor("S20", model);
    setup.zq2Supply = zq2Supply;
    // base is filled from an image of ImageSize zero bytes, so whatever ParseSettingsFile returns
    // over base must have come from the file. The fill uses the C locale for both sets, so form
    // and base read numbers the same way.
    Logger l{model,
             editor::FillSettingsValues(layout, model, sim::SettingsMemory::BuildImage(setup), QLocale::c()),
             editor::FillSettingsValues(layout, model, QByteArray(registry::ImageSize, '\0'), QLocale::c()),
             {}};
    l.system.serialNumber = setup.serialNumber;
    l.system.model = model;
    // A clock of the operator's choosing, kept in the file.
    l.form.Check6 = false;
    // Combo4 holds list positions: {28, 1, 24} is written as day 29, month 2, year 2024, and
    // Combo5 {23, 59} as hour 23, minute 59. valuesAsShown checks exactly these. Check6 false is
    // written as fromComputer false, which keeps the typed clock in the file.
    l.form.Combo4 = {28, 1, 24};
    l.form.Combo5 = {23, 59};
    return l;
}

// Returns a copy of the j-th entry of the file's "sensors" array, for reading only. Changing the
// copy changes nothing in file; use setSensor for that.
QJsonObject sensor(const QJsonObject& file, int j) {
    return file[QStringLiteral("sensors")].toArray()[j].toObject();
}
// toArray and toObject hand back copies, so the change is written back level by level: the value
// into the sensor, the sensor into the array, the array into the file. If either write-back is
// left out, the edit is lost.
void setSensor(QJsonObject& file, int j, const QString& key, const QJsonValue& value) {
    QJsonArray sensors = file[QStringLiteral("sensors")].toArray();
    QJsonObject s = sensors[j].toObject();
    s[key] = value;
    sensors[j] = s;
    file[QStringLiteral("sensors")] = sensors;
}

} // namespace

// Lets QTest columns hold the edit lambdas, so addColumn<Edit> and QFETCH(Edit, ...) can carry
// them.
Q_DECLARE_METATYPE(Edit)

class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Written and read back over the bare layout: the same values, name codings included.
    void roundTrip_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("zq2Supply");
        QTest::newRow("twenty sensors with the bypass") << QStringLiteral("VALCORIN-1F") << 0;
        // The only row with a non-zero zq2Supply, on the one model whose file carries that key.
        QTest::newRow("twenty sensors, ZQ-2 at 12 V") << QStringLiteral("VALCORIN-1") << 1;
        QTest::newRow("eight sensors") << QStringLiteral("VALCORIN-2") << 0;
    }
    // Writes form and reads it back over base. Because base holds only the layout and model, the
    // whole-value equality shows that the file by itself carried every value, the name codings
    // included.
    void roundTrip() {
        QFETCH(QString, model);
        QFETCH(int, zq2Supply);
        const Logger l = logger(model, zq2Supply);
        const QByteArray file = editor::SettingsFileText(l.form, l.system);
        QString error;
        // error is filled only when parsing fails; QVERIFY2 prints it as the failure text.
        const std::optional<SettingsValues> read = editor::ParseSettingsFile(file, l.base, &error);
        QVERIFY2(read, qPrintable(error));
        QVERIFY(*read == l.form);
        const QJsonObject o = QJsonDocument::fromJson(file).object();
        QCOMPARE(o[QStringLiteral("serialNumber")].toString(), l.system.serialNumber);
        // Among these three models, bypassHours appears for every one but VALCORIN-1 and zq2Supply
        // only for VALCORIN-1, so each file carries exactly one of the two keys.
        QCOMPARE(o.contains(QStringLiteral("bypassHours")), model != QStringLiteral("VALCORIN-1"));
        QCOMPARE(o.contains(QStringLiteral("zq2Supply")), model == QStringLiteral("VALCORIN-1"));
    }

    // The values as the editor shows them: list entries by their text, numbers with a point.
    void valuesAsShown() {
        const Logger l = logger(QStringLiteral("VALCORIN-2"));
        const QJsonObject o = QJsonDocument::fromJson(editor::SettingsFileText(l.form, l.system)).object();
        QCOMPARE(sensor(o, 0)[QStringLiteral("type")].toString(), QStringLiteral("VC1-TSx"));
        // Numbers are written as strings with a point and one decimal, e.g. "7.0" for the maximum
        // and "-20.0" for the 4 mA reading of sensor 5.
        QCOMPARE(sensor(o, 0)[QStringLiteral("maximum")].toString(), QStringLiteral("7.0"));
        // Index 2 is the third sensor. A list field such as contactAlarm is written as its entry's
        // text, not as its position.
        QCOMPARE(sensor(o, 2)[QStringLiteral("contactAlarm")].toString(), QStringLiteral("Ανοιχτή"));
        QCOMPARE(sensor(o, 4)[QStringLiteral("reading4mA")].toString(), QStringLiteral("-20.0"));
        QCOMPARE(sensor(o, 0)[QStringLiteral("name")].toString(), QStringLiteral("ΨΥΓΕΙΟ"));
        QCOMPARE(o[QStringLiteral("powerMonitoring")].toString(), QStringLiteral("1 Τάσης"));
        // A schedule period is an array of four two-digit strings: start hour, start minute, end
        // hour, end minute. An unset period is four empty strings, as for Sunday's second period
        // below.
        QCOMPARE(o[QStringLiteral("schedule")][QStringLiteral("monday")].toArray()[0].toArray(),
                 QJsonArray::fromStringList({"08", "00", "14", "00"}));
        QCOMPARE(o[QStringLiteral("schedule")][QStringLiteral("sunday")].toArray()[1].toArray(),
                 QJsonArray::fromStringList({"", "", "", ""}));
        // The clock object comes from logger()'s Combo4, Combo5 and Check6, with the positions
        // turned back into the calendar values.
        QCOMPARE(o[QStringLiteral("clock")].toObject(), (QJsonObject{{"fromComputer", false},
                                                                     {"day", 29},
                                                                     {"month", 2},
                                                                     {"year", 2024},
                                                                     {"hour", 23},
                                                                     {"minute", 59}}));
    }

    // A file the editor's values cannot come from is refused, with the place of its fault.
    void refused_data() {
        // Each row edits a valid eight-sensor file and names the text the refusal must begin with.
        // refused() checks only the prefix, so a row may stop part-way through a long message.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("error");
        const auto row = [](const char* name, Edit edit, const QString& error) {
            QTest::newRow(name) << edit << error;
        };
        // %1 is the field's place in the file and %2 is why its value is refused.
        const QString wrong = QStringLiteral("Μη αποδεκτή τιμή στο πεδίο %1 του αρχείου ρυθμίσεων: %2.");
        row(
            "a key missing", [](QJsonObject& o) { o.remove(QStringLiteral("outageDelay")); },
            QStringLiteral("Λείπει το πεδίο 'outageDelay' από το αρχείο ρυθμίσεων."));
        row(
            "a sensor's key missing",
            [](QJsonObject& o) {
                // Index 3 is named sensor 4 in the message: sensors are counted from one there.
                QJsonObject s = sensor(o, 3);
                s.remove(QStringLiteral("active"));
                QJsonArray sensors = o[QStringLiteral("sensors")].toArray();
                sensors[3] = s;
                o[QStringLiteral("sensors")] = sensors;
            },
            QStringLiteral("Λείπει το πεδίο 'active' του αισθητηρίου 4 από το αρχείο ρυθμίσεων."));
        // roundTrip shows zq2Supply only in VALCORIN-1's file. Adding it to this VALCORIN-2 file
        // is refused as belonging to another system, even though the value is text.
        row(
            "a key of another layout",
            [](QJsonObject& o) { o[QStringLiteral("zq2Supply")] = QStringLiteral("5 V"); },
            QStringLiteral("Το πεδίο 'zq2Supply' του αρχείου ρυθμίσεων δεν αφορά αυτό το σύστημα."));
        row(
            "twenty sensors for eight",
            [](QJsonObject& o) {
                // Pads the array to 20 entries with copies of sensor 0. The message names both 20
                // and 8, so the sensor count is checked against the layout before any sensor's
                // content.
                QJsonArray sensors = o[QStringLiteral("sensors")].toArray();
                while (sensors.size() < 20)
                    sensors.append(sensors[0]);
                o[QStringLiteral("sensors")] = sensors;
            },
            QStringLiteral("Το αρχείο ρυθμίσεων είναι για σύστημα με 20 αισθητήρια και όχι 8."));
        row(
            "a type the row does not offer",
            [](QJsonObject& o) { setSensor(o, 0, QStringLiteral("type"), QStringLiteral("4-20mA %RH")); },
            wrong.arg(
                QStringLiteral("'type' του αισθητηρίου 1"),
                QStringLiteral("\"4-20mA %RH\" δεν είναι μία από τις επιλογές: VC1-TSx, Επαφή, Επαφή (ΑΝ)")));
        row(
            "a toggle as text",
            [](QJsonObject& o) { setSensor(o, 2, QStringLiteral("active"), QStringLiteral("Ναι")); },
            wrong.arg(QStringLiteral("'active' του αισθητηρίου 3"),
                      QStringLiteral("πρέπει να είναι true ή false")));
        row(
            "a schedule hour beyond the list",
            [](QJsonObject& o) {
                // The hour "24" is not among the hour choices. Unlike sensors, the place uses
                // zero-based indices: friday[0][0] is the first period's start hour. The expected
                // text ends where the list of choices begins.
                QJsonObject schedule = o[QStringLiteral("schedule")].toObject();
                schedule[QStringLiteral("friday")] =
                    QJsonArray{QJsonArray::fromStringList({"24", "00", "", ""}),
                               QJsonArray::fromStringList({"", "", "", ""})};
                o[QStringLiteral("schedule")] = schedule;
            },
            QStringLiteral(
                "Μη αποδεκτή τιμή στο πεδίο 'schedule.friday[0][0]' του αρχείου ρυθμίσεων: \"24\" δεν "
                "είναι μία από τις επιλογές: "));
        row(
            "three telephones",
            [](QJsonObject& o) {
                // telephones must be an array of exactly four entries; three are refused by length
                // before any entry is looked at.
                o[QStringLiteral("telephones")] = QJsonArray::fromStringList({"1", "2", "3"});
            },
            wrong.arg(QStringLiteral("'telephones'"), QStringLiteral("πρέπει να είναι πίνακας 4 στοιχείων")));
        row(
            "a name no logger can show",
            [](QJsonObject& o) { o[QStringLiteral("systemName")] = QStringLiteral("ΑΠΟΘΗΚΗ №1"); },
            QStringLiteral(
                "Το όνομα \"ΑΠΟΘΗΚΗ №1\" στο πεδίο 'systemName' δεν μπορεί να γραφτεί στο σύστημα: ο "
                "χαρακτήρας \"№\" (U+2116) δεν υπάρχει στα ονόματα του συστήματος. Τα ονόματα γράφονται όπως "
                "τα συνθέτει η εισαγωγή ονόματος: κεφαλαία ελληνικά γράμματα, ψηφία, \"-\", \"/\" και οι "
                "λέξεις του λεξικού ονομάτων, κάθε λέξη χωρισμένη με ένα κενό, έως 12 λέξεις και 40 "
                "χαρακτήρες."));
        row(
            "a telephone of letters",
            [](QJsonObject& o) {
                // Element 2 is named telephone 3 in the message. A boolean is neither a string nor
                // a number, so it is refused where a number would not be.
                o[QStringLiteral("telephones")] =
                    QJsonArray{QStringLiteral("1"), QStringLiteral("2"), true, QStringLiteral("4")};
            },
            wrong.arg(QStringLiteral("'telephones' του τηλεφώνου 3"),
                      QStringLiteral("πρέπει να είναι κείμενο ή αριθμός")));
        row(
            "no JSON",
            [](QJsonObject& o) {
                // Replaces the whole object with a marker key. refused() then cuts the text short,
                // so what is tested is a parse failure, not a missing field.
                o = QJsonObject{{QStringLiteral("broken"), true}};
            },
            QStringLiteral("Το αρχείο ρυθμίσεων δεν είναι έγκυρο αρχείο JSON"));
    }
    // Writes the file, turns it into a JSON object, applies the row's edit and serialises it again
    // with toJson. ParseSettingsFile must then fail with a message that begins with the row's
    // text.
    void refused() {
        QFETCH(Edit, edit);
        QFETCH(QString, error);
        const Logger l = logger(QStringLiteral("VALCORIN-2"));
        QJsonObject o = QJsonDocument::fromJson(editor::SettingsFileText(l.form, l.system)).object();
        edit(o);
        QByteArray file = QJsonDocument(o).toJson();
        if (o.contains(QStringLiteral("broken")))
            file.chop(3); // cut short
        QString why;
        QVERIFY(!editor::ParseSettingsFile(file, l.base, &why));
        QVERIFY2(why.startsWith(error), qPrintable(why));
    }

    // What QJsonDocument would take without a word is refused: a key given twice (it keeps the
    // last), at the top, within a sensor (counted as the operator counts it) or spelt with an
    // escape, and a key spelt with a byte-order mark (it drops the mark).
    void hiddenFaults_data() {
        // The key must appear in the written file exactly as given, quotes included, for the
        // search in hiddenFaults to find it.
        QTest::addColumn<QByteArray>("key");      // as the file spells it
        QTest::addColumn<int>("occurrence");      // before which of the key's occurrences
        QTest::addColumn<QByteArray>("inserted"); // a key inserted there with another value
        QTest::addColumn<QString>("error");
        const auto twice = [](const QString& field) {
            return QStringLiteral("Το πεδίο %1 υπάρχει δύο φορές στο αρχείο ρυθμίσεων.").arg(field);
        };
        QTest::newRow("top level") << QByteArray("\"outageDelay\"") << 0 << QByteArray("\"outageDelay\"")
                                   << twice(QStringLiteral("'outageDelay'"));
        // Occurrence 2 is the third "active" key in the text, which is the third sensor's. The
        // message counts it as sensor 3.
        QTest::newRow("in the third sensor") << QByteArray("\"active\"") << 2 << QByteArray("\"active\"")
                                             << twice(QStringLiteral("'active' του αισθητηρίου 3"));
        QTest::newRow("spelt with an escape")
            << QByteArray("\"ringCount\"") << 0 << QByteArray("\"ring\\u0043ount\"")
            << twice(QStringLiteral("'ringCount'"));
        // The inserted key has the UTF-8 byte-order mark before the name. The expected message is
        // the BOM message, not the duplicate one, so that fault is the one reported here.
        QTest::newRow("a byte-order mark before a key")
            << QByteArray("\"outageDelay\"") << 0 << QByteArray("\"\xEF\xBB\xBFoutageDelay\"")
            << QStringLiteral(
                   "Το πεδίο 'outageDelay' του αρχείου ρυθμίσεων περιέχει σημάδι διάταξης byte (BOM, "
                   "U+FEFF).");
    }
    // Works on the raw text because a QJsonObject cannot hold the same key twice. The fault has to
    // be put into the bytes before any parser sees them.
    void hiddenFaults() {
        QFETCH(QByteArray, key);
        QFETCH(int, occurrence);
        QFETCH(QByteArray, inserted);
        QFETCH(QString, error);
        const Logger l = logger(QStringLiteral("VALCORIN-2"));
        QByteArray file = editor::SettingsFileText(l.form, l.system);
        // at starts at -1, so the first search begins at offset 0. Each later search starts one
        // past the last hit, and the loop runs occurrence + 1 times: occurrence 2 lands on the
        // third match.
        qsizetype at = -1;
        for (int n = 0; n <= occurrence; ++n)
            at = file.indexOf(key + ':', at + 1);
        QVERIFY(at >= 0);
        // Puts the extra member, with the string value "3", just before the found key. The
        // original key comes last, so a parser that keeps the last value would keep the original
        // and accept the file without a word.
        file.insert(at, inserted + ": \"3\", ");
        QString why;
        QVERIFY(!editor::ParseSettingsFile(file, l.base, &why));
        // Here the whole message must match, unlike the prefix check in refused().
        QCOMPARE(why, error);
    }

    // Text fields take a number as well as a text; a typed number the checks refuse is left to them.
    void numbersAsNumbers() {
        const Logger l = logger(QStringLiteral("VALCORIN-2"));
        QJsonObject o = QJsonDocument::fromJson(editor::SettingsFileText(l.form, l.system)).object();
        // Text2 holds the maximum and Text3 the minimum. A JSON number is taken as its text
        // "25.5", and a non-numeric string still parses: refusing it is left to
        // CheckSettingsEdits.
        setSensor(o, 4, QStringLiteral("maximum"), 25.5);
        setSensor(o, 4, QStringLiteral("minimum"), QStringLiteral("abc"));
        QString why;
        const std::optional<SettingsValues> read =
            editor::ParseSettingsFile(QJsonDocument(o).toJson(), l.base, &why);
        QVERIFY2(read, qPrintable(why));
        QCOMPARE(read->sensors[4].Text2, QStringLiteral("25.5"));
        QCOMPARE(read->sensors[4].Text3, QStringLiteral("abc"));
    }

    // Names left as the logger shows them keep the logger's own coding; changed ones take the file's.
    void readNamesKeepTheirCoding() {
        // read changes sensor 0's tag and Label66Tag. form changes Label66's text and tag.
        Logger l = logger(QStringLiteral("VALCORIN-2"));
        SettingsValues read = l.form;
        read.sensors[0].Label44Tag = QStringLiteral("D8D5C3C5C9CF00"); // "ΨΥΓΕΙΟ" in code-page letters
        read.Label66Tag = QStringLiteral("C1C200");
        SettingsValues form = l.form;
        form.Label66 = QStringLiteral("ΑΒ2");
        form.Label66Tag = QStringLiteral("80813200");
        // Sensor 0's name is the same in both, so it takes read's tag. Sensor 1 is the same in
        // both with the same tag, so it stays as it was. Label66's text differs from read's, so
        // form keeps its own tag.
        editor::KeepReadNameCoding(form, read);
        QCOMPARE(form.sensors[0].Label44Tag, read.sensors[0].Label44Tag);
        QCOMPARE(form.sensors[1].Label44Tag, l.form.sensors[1].Label44Tag);
        QCOMPARE(form.Label66Tag, QStringLiteral("80813200"));
    }
};

// Runs the slots without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
