// The checks of the editor's values: every rule at its boundaries, the order of the rules, and the
// exact message of each.
#include "editor/SettingsValidation.h"
#include "editor/SettingsValues.h"
#include "sim/logger/SettingsMemory.h"

#include <QTest>

#include <algorithm>
#include <functional>

using editor::SettingsValues;
using registry::Layout;

using Edit = std::function<void(SettingsValues&)>;
// Lets the rules table carry the edit lambdas through QTest columns.
Q_DECLARE_METATYPE(Edit)

namespace {

// Messages are compared character for character with what CheckSettingsEdits returns, so any
// change to them must be made in both places. %1 is the sensor number counted from one.
const QString Limits = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Μέγιστο όριο' και 'Ελάχιστο όριο' του αισθητηρίου %1 !");
const QString Rate =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Ρυθμός καταγραφής' του αισθητηρίου %1 !");
const QString Deviation =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Απόκλιση' του αισθητηρίου %1 !");
const QString Hysteresis =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Υστέριση ορίων' του αισθητηρίου %1 !");
const QString Delay =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Καθυστέρηση εκτός ορίων' του αισθητηρίου %1 !");
const QString Readings = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Ένδειξη 4mA' και 'Ένδειξη 20mA' του αισθητηρίου %1 !");
// Bypass and Outage name no sensor, so they take no argument.
const QString Bypass = QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Διάρκεια παράκαμψης "
                                      "αισθητηρίου' στις 'Ρυθμίσεις Αισθητηρίων' !");
const QString Outage = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Καθυστέρηση διακοπής' στις 'Ρυθμίσεις Δικτύου Ρεύματος' !");
const QString Phone =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στoν αριθμό τηλεφώνου %1 στην 'Τηλεφωνική Ειδοποίηση' !");
const QString SystemNumber = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Αριθμός συστήματος' στα 'Αναγνωριστικά Συστήματος' !");
// The code fields have two refusals each: Mismatch when the field and its confirmation differ, and
// Invalid when they agree but the code itself is refused.
const QString EntryMismatch = QStringLiteral(
    "Εντοπίστηκε ασυμφωνία μεταξύ των πεδίων 'Κωδικός Εισόδου' και 'Επιβεβαίωση Κωδικού Εισόδου' "
    "στο 'Κωδικοί Συστήματος' !");
const QString EntryInvalid = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Κωδικός Εισόδου' και 'Επιβεβαίωση Κωδικού Εισόδου' "
    "στο 'Κωδικοί Συστήματος' !");
const QString SecurityMismatch =
    QStringLiteral("Εντοπίστηκε ασυμφωνία μεταξύ των πεδίων 'Κωδικός Ασφαλείας' και 'Επιβεβαίωση Κωδικού "
                   "Ασφαλείας' στο 'Κωδικοί Συστήματος' !");
const QString SecurityInvalid =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Κωδικός Ασφαλείας' και 'Επιβεβαίωση Κωδικού "
                   "Ασφαλείας' στο 'Κωδικοί Συστήματος' !");
const QString Schedule =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo 'Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης' !");
const QString Clock = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στο πεδίο 'Ρυθμίσεις Ημερομηνίας και Ώρας' στο 'Ημερομηνία και Ώρα' !");

// The editor as an eight-sensor (ΨΥΓΕΙΟ probe, ..., a contact as sensor 3, a 4-20 mA input as
// sensor 5) or a twenty-sensor VALCORIN-1F logger fills it: every rule holds.
SettingsValues filled(Layout layout) {
    // The default eight- or twenty-sensor setup, built into an image and filled with the C locale.
    // The "as read" row confirms that every rule holds on it before any edit.
    const sim::LoggerSetup setup = layout == Layout::EightSensor ? sim::LoggerSetup::EightSensor("S8")
                                                                 : sim::LoggerSetup::TwentySensor("S20");
    return editor::FillSettingsValues(layout, setup.model, sim::SettingsMemory::BuildImage(setup),
                                      QLocale::c());
}

// Sensor j's row.
editor::SensorControls& row(SettingsValues& f, int j) {
    // Indexes sensors without a range check: j must lie within the layout's sensor count (0..7 or
    // 0..19).
    return f.sensors[size_t(j)];
}

// Text2 is the maximum and Text3 the minimum.
void limits(SettingsValues& f, int j, const QString& max, const QString& min) {
    row(f, j).Text2 = max;
    row(f, j).Text3 = min;
}

// Schedule period k set to the list positions of start hour, start minute, end hour, end minute.
void period(SettingsValues& f, int k, std::array<int, 4> p) {
    f.Combo6[size_t(k)] = p[0];
    f.Combo7[size_t(k)] = p[1];
    f.Combo8[size_t(k)] = p[2];
    f.Combo9[size_t(k)] = p[3];
}

// Check6 false makes the typed date count. Positions are day - 1, month - 1 and year - 2000: 29
// February 2024 becomes {28, 1, 24}.
void date(SettingsValues& f, int day, int month, int year) {
    f.Check6 = false;
    f.Combo4 = {day - 1, month - 1, year - 2000};
}

} // namespace

class TestSettingsValidation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row takes the filled values for its layout and applies one edit. It gives the exact
    // message of the first rule that fails, or an empty string when all hold.
    void rules_data() {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("message"); // empty: every rule holds
        const Layout eight = Layout::EightSensor;
        const Layout twenty = Layout::TwentySensor;
        // Eight-sensor rows go through row8; the few twenty-sensor rows call newRow directly with
        // their layout.
        auto row8 = [&](const char* name, Edit e, const QString& m) {
            QTest::newRow(name) << eight << e << m;
        };

        row8(
            "as read", [](SettingsValues&) {}, QString());
        // Limits.
        row8(
            "both limits empty", [](SettingsValues& f) { limits(f, 0, "", ""); }, QString());
        // Both separators are accepted: "1638,3" here and "1638.3" in "the whole range". One limit
        // may be left empty. The range is -1638.3 to 1638.3, and 1638.4 on either side is refused.
        row8(
            "only the maximum, in range", [](SettingsValues& f) { limits(f, 0, "1638,3", ""); }, QString());
        row8(
            "only the maximum, beyond", [](SettingsValues& f) { limits(f, 0, "1638,4", ""); }, Limits.arg(1));
        row8(
            "only the minimum, below", [](SettingsValues& f) { limits(f, 1, "", "-1638,4"); }, Limits.arg(2));
        row8(
            "the whole range", [](SettingsValues& f) { limits(f, 0, "1638.3", "-1638.3"); }, QString());
        row8(
            "10 and 9,8", [](SettingsValues& f) { limits(f, 0, "10", "9,8"); }, QString());
        // The minimum must sit at least one tenth below the maximum. 10 and 9,9 pass, 10 and 9,95
        // fail because they are only 0.05 apart, and 1638,3 with 1638,2 shows the rule holds at
        // the top of the range too.
        row8(
            "10 and 9,95", [](SettingsValues& f) { limits(f, 0, "10", "9,95"); }, Limits.arg(1));
        row8(
            "10 and 9,9: one tenth", [](SettingsValues& f) { limits(f, 0, "10", "9,9"); }, QString());
        row8(
            "1,1 and 1: one tenth", [](SettingsValues& f) { limits(f, 0, "1,1", "1"); }, QString());
        row8(
            "1638,3 and 1638,2: one tenth", [](SettingsValues& f) { limits(f, 0, "1638,3", "1638,2"); },
            QString());
        row8(
            "maximum below minimum", [](SettingsValues& f) { limits(f, 0, "-5", "5"); }, Limits.arg(1));
        row8(
            "maximum no number", [](SettingsValues& f) { limits(f, 0, "x", ""); }, Limits.arg(1));
        // Sensor 3 is a contact, so even a maximum that is not a number and a minimum beyond range
        // pass.
        row8(
            "a contact's limits are not tested", [](SettingsValues& f) { limits(f, 2, "x", "5000"); },
            QString());
        row8(
            "an analog input typed as contact",
            [](SettingsValues& f) {
                // Per the row's name, Combo1 position 4 is a contact type. Inverted limits and an
                // empty 4 mA reading then both pass, since neither is tested for a contact.
                row(f, 4).Combo1 = 4;
                limits(f, 4, "-5", "5");
                row(f, 4).Text8.clear();
            },
            QString());
        // Recording rate and out-of-limits delay: whole numbers, halves to even.
        row8(
            "rate 1440", [](SettingsValues& f) { row(f, 0).Text4 = "1440"; }, QString());
        row8(
            "rate 1440,5 is 1440", [](SettingsValues& f) { row(f, 0).Text4 = "1440,5"; }, QString());
        row8(
            "rate 1441", [](SettingsValues& f) { row(f, 0).Text4 = "1441"; }, Rate.arg(1));
        row8(
            "rate 0,5 is 0", [](SettingsValues& f) { row(f, 0).Text4 = "0,5"; }, Rate.arg(1));
        row8(
            "rate 1,5 is 2", [](SettingsValues& f) { row(f, 0).Text4 = "1,5"; }, QString());
        row8(
            "rate beyond 16 bits", [](SettingsValues& f) { row(f, 0).Text4 = "40000"; }, Rate.arg(1));
        // Index 7 is reported as sensor 8. An empty rate is refused like a bad one.
        row8(
            "rate empty", [](SettingsValues& f) { row(f, 7).Text4.clear(); }, Rate.arg(8));
        row8(
            "delay 1441", [](SettingsValues& f) { row(f, 0).Text7 = "1441"; }, Delay.arg(1));
        row8(
            "delay 1", [](SettingsValues& f) { row(f, 0).Text7 = "1"; }, QString());
        // Deviation and hysteresis, for contacts too.
        row8(
            "deviation -500", [](SettingsValues& f) { row(f, 0).Text5 = "-500"; }, QString());
        row8(
            "deviation 500,01", [](SettingsValues& f) { row(f, 0).Text5 = "500,01"; }, Deviation.arg(1));
        row8(
            "a contact's deviation empty", [](SettingsValues& f) { row(f, 2).Text5.clear(); },
            Deviation.arg(3));
        // Hysteresis must be at least 0,1: 0 is refused and 99999 passes. Row "sensor 20" shows
        // 0,09 refused too.
        row8(
            "hysteresis 0", [](SettingsValues& f) { row(f, 0).Text6 = "0"; }, Hysteresis.arg(1));
        row8(
            "hysteresis 0,1", [](SettingsValues& f) { row(f, 0).Text6 = "0,1"; }, QString());
        row8(
            "hysteresis 99999", [](SettingsValues& f) { row(f, 0).Text6 = "99999"; }, QString());
        // The 4 and 20 mA readings of the 4-20 mA types only.
        row8(
            "reading empty", [](SettingsValues& f) { row(f, 4).Text8.clear(); }, Readings.arg(5));
        row8(
            "reading beyond", [](SettingsValues& f) { row(f, 5).Text9 = "1638,4"; }, Readings.arg(6));
        // The two readings are not compared with each other, so a 4 mA reading above the 20 mA one
        // passes.
        row8(
            "readings not compared",
            [](SettingsValues& f) {
                row(f, 4).Text8 = "1638,3";
                row(f, 4).Text9 = "-1638,3";
            },
            QString());
        row8(
            "a probe has no readings", [](SettingsValues& f) { row(f, 0).Text8 = "x"; }, QString());
        row8(
            "a type the list lacks has readings",
            [](SettingsValues& f) {
                // A Combo1 position outside the type list is treated like a 4-20 mA type: its
                // readings are tested.
                row(f, 4).Combo1 = 77;
                row(f, 4).Text9.clear();
            },
            Readings.arg(5));
        // Order: the first sensor first, within a sensor the limits first.
        row8(
            "first sensor first",
            [](SettingsValues& f) {
                row(f, 1).Text4.clear();
                row(f, 0).Text7.clear();
            },
            Delay.arg(1));
        // Within one sensor the limits are checked before the rate.
        row8(
            "limits before rate",
            [](SettingsValues& f) {
                row(f, 0).Text4.clear();
                limits(f, 0, "", "2000");
            },
            Limits.arg(1));
        // Bypass duration and outage delay.
        row8(
            "bypass 255", [](SettingsValues& f) { f.Text10 = "255"; }, QString());
        row8(
            "bypass 256", [](SettingsValues& f) { f.Text10 = "256"; }, Bypass);
        row8(
            "bypass 0", [](SettingsValues& f) { f.Text10 = "0"; }, Bypass);
        row8(
            "eight sensors: disabled bypass is tested",
            [](SettingsValues& f) {
                // In the eight-sensor layout the bypass is tested even when its field is disabled.
                // The next row shows the outage delay is checked before it.
                f.Text10Enabled = false;
                f.Text10.clear();
            },
            Bypass);
        row8(
            "eight sensors: outage delay first",
            [](SettingsValues& f) {
                f.Text10.clear();
                f.Text13 = "1441";
            },
            Outage);
        // In the twenty-sensor layout the bypass is checked first, and row "disabled bypass is not
        // tested" shows a disabled field is skipped there.
        QTest::newRow("twenty sensors: bypass first") << twenty << Edit([](SettingsValues& f) {
            f.Text10.clear();
            f.Text13.clear();
        }) << Bypass;
        QTest::newRow("twenty sensors: disabled bypass is not tested")
            << twenty << Edit([](SettingsValues& f) {
                   f.Text10Enabled = false;
                   f.Text10 = "x";
               })
            << QString();
        QTest::newRow("twenty sensors: sensor 20")
            << twenty << Edit([](SettingsValues& f) { row(f, 19).Text6 = "0,09"; }) << Hysteresis.arg(20);
        row8(
            "outage delay 0", [](SettingsValues& f) { f.Text13 = "0"; }, Outage);
        // Telephones.
        row8(
            "21 characters", [](SettingsValues& f) { f.Text1[0] = "*#12345678901234567p"; }, QString());
        row8(
            "22 characters", [](SettingsValues& f) { f.Text1[0] = "1234567890123456789012"; }, Phone.arg(1));
        row8(
            "capital P", [](SettingsValues& f) { f.Text1[2] = "210P1"; }, Phone.arg(3));
        row8(
            "blank", [](SettingsValues& f) { f.Text1[3] = "210 1"; }, Phone.arg(4));
        // Telephones left empty are not refused.
        row8(
            "all empty", [](SettingsValues& f) { f.Text1 = {}; }, QString());
        // System number.
        row8(
            "system number 255", [](SettingsValues& f) { f.Text14 = "255"; }, QString());
        row8(
            "system number 256", [](SettingsValues& f) { f.Text14 = "256"; }, SystemNumber);
        row8(
            "system number empty", [](SettingsValues& f) { f.Text14.clear(); }, SystemNumber);
        // Codes.
        row8(
            "entry codes both empty", [](SettingsValues& f) { f.Text15 = {}; }, EntryInvalid);
        row8(
            "entry code mismatch", [](SettingsValues& f) { f.Text15[1] = "4322"; }, EntryMismatch);
        row8(
            "entry code of 3",
            [](SettingsValues& f) {
                f.Text15 = {"123", "123"};
            },
            EntryInvalid);
        row8(
            "entry code of 8",
            [](SettingsValues& f) {
                f.Text15 = {"12345678", "12345678"};
            },
            QString());
        row8(
            "entry code of 9",
            [](SettingsValues& f) {
                f.Text15 = {"123456789", "123456789"};
            },
            EntryInvalid);
        row8(
            "entry code with a letter",
            [](SettingsValues& f) {
                f.Text15 = {"12a4", "12a4"};
            },
            EntryInvalid);
        row8(
            "security code mismatch", [](SettingsValues& f) { f.Text16[0] = "9999"; }, SecurityMismatch);
        row8(
            "security code of 3",
            [](SettingsValues& f) {
                f.Text16 = {"999", "999"};
            },
            SecurityInvalid);
        // The entry codes are checked before the security codes. The entry fields differ here, so
        // Mismatch is reported ahead of the empty security codes.
        row8(
            "entry code before security code",
            [](SettingsValues& f) {
                f.Text16 = {};
                f.Text15[0] = "1";
            },
            EntryMismatch);
        // Schedule (positions: value + 1, 0 blank).
        row8(
            "08:30 to 08:30",
            [](SettingsValues& f) {
                period(f, 0, {9, 31, 9, 31});
            },
            QString());
        // Period index 13 fails although earlier periods are valid, so every period is checked. A
        // start equal to the end passes, while an end before the start or a partly filled period
        // fails.
        row8(
            "08:30 to 08:15",
            [](SettingsValues& f) {
                period(f, 13, {9, 31, 9, 16});
            },
            Schedule);
        row8(
            "start hour only",
            [](SettingsValues& f) {
                period(f, 1, {9, 0, 0, 0});
            },
            Schedule);
        row8(
            "00:00 to 23:59",
            [](SettingsValues& f) {
                period(f, 0, {1, 1, 24, 60});
            },
            QString());
        row8(
            "23:59 to 00:00",
            [](SettingsValues& f) {
                period(f, 0, {24, 60, 1, 1});
            },
            Schedule);
        // Clock.
        row8(
            "29 February 2024", [](SettingsValues& f) { date(f, 29, 2, 2024); }, QString());
        // Day 29 of February passes only in a leap year, and day 30 never does. A day past the
        // month's length, such as 31 April, is refused.
        row8(
            "29 February 2023", [](SettingsValues& f) { date(f, 29, 2, 2023); }, Clock);
        row8(
            "30 February 2024", [](SettingsValues& f) { date(f, 30, 2, 2024); }, Clock);
        row8(
            "29 February 2100", [](SettingsValues& f) { date(f, 29, 2, 2100); }, QString());
        row8(
            "31 April", [](SettingsValues& f) { date(f, 31, 4, 2030); }, Clock);
        row8(
            "31 May", [](SettingsValues& f) { date(f, 31, 5, 2030); }, QString());
        row8(
            "31 April from the clock",
            [](SettingsValues& f) {
                // Check6 true takes the date from the computer's clock, so the typed date is not
                // checked at all.
                date(f, 31, 4, 2030);
                f.Check6 = true;
            },
            QString());
    }
    // A null result means every rule held. Only the message of the first failure is compared, so
    // the order of the checks matters as much as each rule.
    void rules() {
        QFETCH(Layout, layout);
        QFETCH(Edit, edit);
        QFETCH(QString, message);
        SettingsValues form = filled(layout);
        edit(form);
        const auto failure = editor::CheckSettingsEdits(form, layout);
        QCOMPARE(failure ? failure->message : QString(), message);
    }

    // Compares the fixed title shown above every refusal message.
    void title() { QCOMPARE(editor::SettingsCheckTitle, QStringLiteral("Λάθος επιλογή")); }
};

// The .moc include that follows is needed because TestSettingsValidation is declared with Q_OBJECT
// in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsValidation)
#include "test_settings_validation.moc"
