/*
 * Checks the Greek wording the audit module gives to stored entries. DescribeEntry turns an action
 * key and its JSON details into a one-line summary and a list of DetailLine rows, each either a
 * plain value or a before/after change. ActionWords, ProgramWords and FieldWords name single keys,
 * and unknown keys come back as they stand. VerdictText words the result of a chain check, as
 * either an intact count with the head or the seq and kind of a fault.
 */
#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "audit/SettingsFields.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using audit::DetailLine;
// Registers the list type so it can be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(QList<DetailLine>)

namespace {

// A plain value line: before and after stay empty and the change flag is false.
DetailLine value(const char* name, const char* v) {
    return {QString::fromUtf8(name), QString::fromUtf8(v), {}, {}, false};
}

// A change line: value stays empty and the flag is true.
DetailLine change(const char* name, const char* before, const char* after) {
    return {QString::fromUtf8(name), {}, QString::fromUtf8(before), QString::fromUtf8(after), true};
}

} // namespace

// The trail in Greek: each entry's machine keys read as words, its details as lines, the same for the
// station's page and the period report.
class TestAuditWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the raw details, the expected summary and the expected lines in order;
    // details are parsed into a QJsonObject, which keeps its keys sorted.
    void entries_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QList<DetailLine>>("lines");
        // Sensor indices are kept as written (sensors[3] is sensor 3), while schedule [0][2]
        // becomes the first period's end time. Decimals take a comma, booleans become yes or no,
        // and a code marked only as changed shows a dash before it. The summary counts all 4
        // fields.
        QTest::newRow("a settings change, field by field, a code only as changed")
            << audit::action::Settings
            << QByteArray(R"({"source":"file","file":"/tmp/a.json","changes":[)"
                          R"({"field":"sensors[3].maximum","before":"30.0","after":"32.5"},)"
                          R"({"field":"sensors[3].active","before":"true","after":"false"},)"
                          R"({"field":"schedule.monday[0][2]","before":"","after":"17"},)"
                          R"({"field":"securityCode","changed":true}]})")
            << "Αλλαγή ρυθμίσεων: από το αρχείο /tmp/a.json, 4 πεδία"
            << QList<DetailLine>{value("Προέλευση", "αρχείο ρυθμίσεων"),
                                 value("Αρχείο", "/tmp/a.json"),
                                 change("Αισθητήρας 3: Μέγιστο Όριο", "30,0", "32,5"),
                                 change("Αισθητήρας 3: Ενεργό", "ναι", "όχι"),
                                 change("Ωράριο ειδοποίησης: Δευτέρα, 1η Περίοδος, ώρα λήξης", "", "17"),
                                 change("Κωδικός Ασφαλείας", "—", "άλλαξε")};
        // Here the list positions become one-based, so sensors[0] is sensor 1 and telephones[0] is
        // telephone 1. The lines follow sorted key order: address, model and version, then the
        // settings' own keys.
        QTest::newRow("a registration: its settings field by field")
            << audit::action::Register
            << QByteArray(
                   R"({"address":"10.0.0.5:4001","model":"VALCORIN-1F","softwareVersion":"2.10",)"
                   R"("settings":{"telephones":["210"],"sensors":[{"name":"ΨΥΓΕΙΟ"}],"logPowerEvents":true}})")
            << "Καταχώρηση συστήματος: μοντέλο VALCORIN-1F, διεύθυνση 10.0.0.5:4001"
            << QList<DetailLine>{
                   value("Διεύθυνση", "10.0.0.5:4001"),    value("Μοντέλο", "VALCORIN-1F"),
                   value("Έκδοση λογισμικού", "2.10"),     value("Τάσεις: Καταγραφή Συμβάντων", "ναι"),
                   value("Αισθητήρας 1: Όνομα", "ΨΥΓΕΙΟ"), value("Τηλέφωνο Ειδοποίησης 1", "210")};
        // The English reason is translated both in the line and in the summary.
        QTest::newRow("a refused log-in")
            << audit::action::LoginFailed << QByteArray(R"({"reason":"wrong password","address":"10.1.1.9"})")
            << "Αποτυχημένη σύνδεση: λάθος κωδικός πρόσβασης"
            << QList<DetailLine>{value("Αιτία", "λάθος κωδικός πρόσβασης"), value("Διεύθυνση", "10.1.1.9")};
        // Type 2 is named as relay B, and on:true becomes the activation word.
        QTest::newRow("a request for relay B")
            << audit::action::Request << QByteArray(R"({"type":2,"on":true})")
            << "Αίτηση προς σύστημα: ρελέ B ενεργοποίηση"
            << QList<DetailLine>{value("Είδος αίτησης", "ρελέ B"), value("Ενέργεια", "ενεργοποίηση")};
        // A null reply is shown as a dash, and type 1 gets its own name.
        QTest::newRow("a request unanswered")
            << audit::action::Reply << QByteArray(R"({"type":1,"reply":null,"text":"unanswered"})")
            << "Απάντηση σε αίτηση: χωρίς απάντηση"
            << QList<DetailLine>{value("Είδος αίτησης", "κατάσταση συναγερμού συστήματος"),
                                 value("Απάντηση", "—"), value("Κείμενο απάντησης", "χωρίς απάντηση")};
        // Role keys become Greek role names as a change line, and the summary lists what changed
        // after the user name.
        QTest::newRow("a user's role changed")
            << audit::action::UserChanged
            << QByteArray(
                   R"({"user":"anna","role":{"before":"viewer","after":"operator"},"password":"changed"})")
            << "Αλλαγή χρήστη: anna: ρόλος, κωδικός πρόσβασης"
            << QList<DetailLine>{value("Χρήστης", "anna"), change("Ρόλος", "Παρατηρητής", "Χειριστής"),
                                 value("Κωδικός πρόσβασης", "άλλαξε")};
        // The empty collector key sorts first and is worded as an unknown collector. Codes are
        // joined with ", ", and the summary counts all 3 across both collectors.
        QTest::newRow("a takeover by collector")
            << audit::action::Takeover << QByteArray(R"({"from":{"north":["VC-1","VC-2"],"":["VC-3"]}})")
            << "Ανάληψη συστημάτων: 3 συστήματα"
            << QList<DetailLine>{value("Από άγνωστο συλλέκτη", "VC-3"),
                                 value("Από τον συλλέκτη north", "VC-1, VC-2")};
        // The stage key and the English reason are both translated, and the numbers in the reason
        // are carried over.
        QTest::newRow("an upload that stopped part-way")
            << audit::action::UploadFailed
            << QByteArray(R"({"stage":"records","reason":"record 5 of 120 not accepted"})")
            << "Αποτυχία εγγραφής ρυθμίσεων: εγγραφή των ρυθμίσεων: η εγγραφή 5 από 120 δεν έγινε δεκτή"
            << QList<DetailLine>{value("Στάδιο", "εγγραφή των ρυθμίσεων"),
                                 value("Αιτία", "η εγγραφή 5 από 120 δεν έγινε δεκτή")};
        // The until time is rendered as day/month/year and hours:minutes, without seconds.
        QTest::newRow("a name locked")
            << audit::action::LoginLocked
            << QByteArray(R"({"failures":10,"until":"2026-12-14T10:20:00","address":"10.1.1.9"})")
            << "Κλείδωμα ονόματος χρήστη: 10 αποτυχίες, έως 14/12/2026 10:20"
            << QList<DetailLine>{value("Διεύθυνση", "10.1.1.9"), value("Αποτυχίες", "10"),
                                 value("Έως", "14/12/2026 10:20")};
        // The lines follow sorted key order, the alarm list stays as compact JSON, and only the
        // email channel is renamed.
        QTest::newRow("a notification sent")
            << audit::action::Notified
            << QByteArray(
                   R"({"recipient":"Μαρία","channel":"email","message":"6f1c","attempts":1,"alarms":[17,18]})")
            << "Αποστολή ειδοποίησης: e-mail προς Μαρία"
            << QList<DetailLine>{value("Συναγερμοί", "[17,18]"), value("Προσπάθειες", "1"),
                                 value("Κανάλι", "e-mail"), value("Μήνυμα", "6f1c"),
                                 value("Παραλήπτης", "Μαρία")};
        // givenUp:true is worded as yes, and the error text is kept unchanged.
        QTest::newRow("a notification given up")
            << audit::action::NotifyFailed
            << QByteArray(R"({"recipient":"Νίκος","channel":"webhook","message":"9a2b","attempts":91,)"
                          R"("error":"Ο διακομιστής δεν απάντησε εγκαίρως","givenUp":true})")
            << "Αποτυχία ειδοποίησης: webhook προς Νίκος"
            << QList<DetailLine>{value("Προσπάθειες", "91"),
                                 value("Κανάλι", "webhook"),
                                 value("Σφάλμα", "Ο διακομιστής δεν απάντησε εγκαίρως"),
                                 value("Εγκαταλείφθηκε", "ναι"),
                                 value("Μήνυμα", "9a2b"),
                                 value("Παραλήπτης", "Νίκος")};
        // secret has no Greek name, so its change line keeps the key, while the known keys are
        // translated.
        QTest::newRow("a recipient's secret changed")
            << audit::action::NotifyConfig
            << QByteArray(R"({"what":"recipient","id":3,"name":"Νίκος","change":"changed",)"
                          R"("changes":[{"field":"secret","changed":true}]})")
            << "Αλλαγή ρυθμίσεων ειδοποιήσεων: παραλήπτης «Νίκος»: αλλαγή"
            << QList<DetailLine>{change("secret", "—", "άλλαξε"), value("Αλλαγή", "αλλαγή"),
                                 value("Αριθμός", "3"), value("Όνομα", "Νίκος"),
                                 value("Στοιχείο", "παραλήπτης")};
        // An unknown action and its keys are kept as written, and the array stays compact JSON.
        QTest::newRow("an action and details of a later version, as they stand")
            << "calibrate" << QByteArray(R"({"probe":"x","points":[1,2]})") << "calibrate"
            << QList<DetailLine>{value("points", "[1,2]"), value("probe", "x")};
    }
    // Lines are compared one by one to name the first that differs. The loop only covers the
    // shorter list, so the size check after it catches extra or missing lines.
    void entries() {
        QFETCH(QString, action);
        QFETCH(QByteArray, details);
        QFETCH(QString, summary);
        QFETCH(QList<DetailLine>, lines);
        const audit::EntryWords words =
            audit::DescribeEntry(action, QJsonDocument::fromJson(details).object());
        QCOMPARE(words.summary, summary);
        for (qsizetype i = 0; i < std::min(words.details.size(), lines.size()); ++i) {
            const DetailLine& got = words.details[i];
            QVERIFY2(got == lines[i], qPrintable(QStringLiteral("line %1: %2 | %3 | %4 | %5")
                                                     .arg(i)
                                                     .arg(got.name, got.value, got.before, got.after)));
        }
        QCOMPARE(words.details.size(), lines.size());
    }

    // Every action has its words; programs keep a collector's name.
    void names() {
        // Every key in All must get words different from the key itself.
        for (const QString& a : audit::action::All)
            QVERIFY2(audit::ActionWords(a) != a, qPrintable(a));
        // A suffix in parentheses after a program key is kept, and an unknown program comes back
        // unchanged.
        QCOMPARE(audit::ProgramWords(audit::program::Service + QStringLiteral(" (north)")),
                 QStringLiteral("υπηρεσία (north)"));
        QCOMPARE(audit::ProgramWords(audit::program::CommandLine), QStringLiteral("γραμμή εντολών"));
        QCOMPARE(audit::ProgramWords(QStringLiteral("robot")), QStringLiteral("robot"));
        QCOMPARE(audit::FieldWords(QStringLiteral("clock.hour")), QStringLiteral("Ρολόι: ώρα"));
        QCOMPARE(audit::FieldWords(QStringLiteral("voltageNames[2]")), QStringLiteral("Όνομα Τάσης 2"));
        // An unknown subfield keeps the sensor prefix, but an unknown schedule day leaves the
        // whole path as written.
        QCOMPARE(audit::FieldWords(QStringLiteral("sensors[21].later")),
                 QStringLiteral("Αισθητήρας 21: later"));
        QCOMPARE(audit::FieldWords(QStringLiteral("schedule.someday[0][1]")),
                 QStringLiteral("schedule.someday[0][1]"));
    }

    // The intact text gives the entry count, the last seq and the head hash; a removed entry has
    // no time or action, so only its seq is shown.
    void verdicts() {
        audit::Verdict intact;
        intact.entries = 12;
        intact.headSeq = 12;
        intact.head = "ab12";
        QCOMPARE(audit::VerdictText(intact),
                 QStringLiteral("Ίχνος ελέγχου ακέραιο: 12 εγγραφές, τελευταία η 12 με αποτύπωμα ab12"));
        audit::Verdict broken;
        broken.fault = audit::Fault::Removed;
        broken.at = 7;
        QCOMPARE(audit::VerdictText(broken),
                 QStringLiteral("Ίχνος ελέγχου παραβιασμένο στην εγγραφή 7: λείπει"));
        broken.fault = audit::Fault::Changed;
        broken.action = audit::action::Ack;
        broken.time = QStringLiteral("2026-07-01T09:30:00.000Z");
        // The expected time is converted to local time the same way, so the comparison holds in
        // any time zone.
        const QString local = QDateTime(QDate(2026, 7, 1), QTime(9, 30), QTimeZone::utc())
                                  .toLocalTime()
                                  .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        QCOMPARE(audit::VerdictText(broken),
                 QStringLiteral(
                     "Ίχνος ελέγχου παραβιασμένο στην εγγραφή 7 (%1, Επιβεβαίωση συμβάντος): αλλοιώθηκε")
                     .arg(local));
    }
};

// Runs the tests on a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(TestAuditWords)
#include "test_audit_words.moc"
