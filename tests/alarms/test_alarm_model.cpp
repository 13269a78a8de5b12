// The alarms' model from tables, without a database: the conditions of a snapshot, the states'
// transitions, the on-delay by injected time, and what one tick of the engine writes.
#include "alarms/AlarmState.h"
#include "alarms/AlarmWords.h"
#include "alarms/Conditions.h"
#include "alarms/JournalWords.h"

#include <QJsonDocument>
#include <QTest>

using namespace alarms;

namespace {

const QDateTime T0(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);

QDateTime at(int seconds) {
    return T0.addSecs(seconds);
}

// A condition as a line: key, serial, point, text, value.
QString line(const Condition& c) {
    return QStringLiteral("%1 | %2 | %3 | %4 | %5")
        .arg(c.key, c.serial, c.point ? QString::number(*c.point) : QStringLiteral("-"), c.text, c.value);
}

Condition sensorOut(const QString& value = QStringLiteral("9,3 °C")) {
    return {QStringLiteral("sensor-out/S1/4"),
            kind::SensorOut,
            QStringLiteral("S1"),
            4,
            QStringLiteral("4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, ") + value,
            value};
}

Condition offline() {
    return {QStringLiteral("offline/S1"),
            kind::Offline,
            QStringLiteral("S1"),
            std::nullopt,
            QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ: Το σύστημα δεν απαντά"),
            QString()};
}

Evaluation holding(const QList<Condition>& conditions) {
    Evaluation e;
    e.conditions = conditions;
    return e;
}

// The rows after a plan: the changed ones replace those before, the new ones join.
QList<AlarmRow> after(QList<AlarmRow> rows, const TickPlan& plan) {
    for (const AlarmRow& changed : plan.updates) {
        for (AlarmRow& r : rows) {
            if (r.key == changed.key)
                r = changed;
        }
    }
    qint64 id = 100;
    for (AlarmRow inserted : plan.inserts) {
        inserted.id = ++id;
        rows.append(inserted);
    }
    return rows;
}

// "active 1", "cleared 2 by maria" …: the journal's entries in short.
QStringList journal(const TickPlan& plan) {
    QStringList out;
    for (const JournalEntry& e : plan.journal)
        out << QStringLiteral("%1 %2 %3%4")
                   .arg(e.key, e.event)
                   .arg(e.activation)
                   .arg(e.person.isEmpty() ? QString() : QStringLiteral(" by ") + e.person);
    return out;
}

AlarmRow activeRow(const QString& state, int activation) {
    AlarmRow r;
    r.id = 7;
    r.key = QStringLiteral("sensor-out/S1/4");
    r.kind = kind::SensorOut;
    r.serial = QStringLiteral("S1");
    r.point = 4;
    r.state = state;
    r.active = state == state::Unack || state == state::Acked;
    r.seen = r.active ? at(-600) : QDateTime();
    r.activation = activation;
    r.activeSince = at(-600);
    r.clearedAt = r.active ? QDateTime() : at(-300);
    r.text = QStringLiteral("4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C");
    r.value = QStringLiteral("9,3 °C");
    r.changed = at(-300);
    return r;
}

} // namespace

class TestAlarmModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only what is in use and written by the server is a condition, each with its key and its text in
    // words; what the server has not written since its start is neither a condition nor its end.
    void conditionsOfASnapshot() {
        Snapshot s;
        s.systems = {
            {QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"), true, 0, true},
            {QStringLiteral("S2"), QString(), true, 1, true},
            {QStringLiteral("S3"), QStringLiteral("ΑΠΟΣΥΡΘΗΚΕ"), false, 0, true},   // not in use
            {QStringLiteral("S4"), QStringLiteral("ΝΕΟ"), true, QVariant(), false}, // never read yet
            {QStringLiteral("S5"), QStringLiteral("ΚΑΤΑΨΥΞΗ"), true, 2, true},      // at its keypad
        };
        s.sensors = {
            // number, name, type, used, live, value, out of bounds, not powered, alarm
            {QStringLiteral("S1"), 4, QStringLiteral("ΘΑΛΑΜΟΣ 1"), 0, true, true, 9.3, 1, 0, 0},
            {QStringLiteral("S1"), 5, QStringLiteral("ΠΟΡΤΑ"), 2, true, true, 1.0, 0, 0, 1},
            {QStringLiteral("S1"), 6, QStringLiteral("ΥΓΡΑΣΙΑ"), 1, true, true, 0.0, 0, 1, 0},
            {QStringLiteral("S1"), 7, QStringLiteral("ΕΚΤΟΣ ΧΡΗΣΗΣ"), 0, false, true, 30.0, 1, 1, 1},
            {QStringLiteral("S1"), 8, QStringLiteral("ΝΕΟΣ"), 0, true, false, {}, {}, {}, {}},
            {QStringLiteral("S2"), 1, QString(), 3, true, true, 2.5, 1, 0, 0},
            {QStringLiteral("S2"), 2, QStringLiteral("ΚΕΝΟ"), 0, true, true, 4.0, QVariant(), 0, 0},
            {QStringLiteral("S3"), 1, QStringLiteral("ΠΑΛΙΟΣ"), 0, true, true, 20.0, 1, 0, 0},
        };
        s.power = {
            {QStringLiteral("S1"), 1, QString(), true, true, 0, 0},                       // mains lost
            {QStringLiteral("S1"), 2, QStringLiteral("ΓΕΝΙΚΗ ΠΑΡΟΧΗ"), true, true, 1, 1}, // faulty
            {QStringLiteral("S1"), 3, QStringLiteral("ΕΚΤΟΣ"), false, true, 0, 0},        // not in use
            {QStringLiteral("S2"), 1, QString(), true, true, 0, 1},                       // well
            {QStringLiteral("S2"), 2, QString(), true, false, {}, {}},                    // not written
        };
        s.faults = {
            {QStringLiteral("S1"), 1, QStringLiteral("4")},
            {QStringLiteral("S1"), 0, QStringLiteral("2")},
            {QStringLiteral("S3"), 0, QStringLiteral("4")}, // not in use
            {QStringLiteral("S4"), 0, QStringLiteral("4")}, // before the server's start
        };
        s.server.silent = true;
        const Evaluation e = Evaluate(s);
        QStringList lines;
        for (const Condition& c : e.conditions)
            lines << line(c);
        QCOMPARE(
            lines,
            (QStringList{
                "fault/S1/0/2 | S1 | - | Βλάβη συστήματος 2: η μνήμη καταγραφών δεν μπορεί να διαβαστεί | ",
                "fault/S1/1/4 | S1 | 4 | Βλάβη αισθητήρα: 4. ΘΑΛΑΜΟΣ 1 | ",
                "mains/S1/1 | S1 | 1 | Τροφοδοσία 1: Διακοπή ή βλάβη τάσης | ",
                "mains/S1/2 | S1 | 2 | 2. ΓΕΝΙΚΗ ΠΑΡΟΧΗ: Διακοπή ή βλάβη τάσης | ",
                "offline/S1 | S1 | - | ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ: Το σύστημα δεν απαντά | ",
                "offline/S5 | S5 | - | ΚΑΤΑΨΥΞΗ: Το σύστημα δεν απαντά (προγραμματίζεται από το "
                "πληκτρολόγιό του) | ",
                "sensor-alarm/S1/5 | S1 | 5 | 5. ΠΟΡΤΑ: Συναγερμός αισθητήρα, Ανοιχτή | Ανοιχτή",
                "sensor-out/S1/4 | S1 | 4 | 4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C | 9,3 °C",
                "sensor-out/S2/1 | S2 | 1 | Αισθητήρας 1: Εκτός ορίων, 2,5 bar | 2,5 bar",
                "sensor-unpowered/S1/6 | S1 | 6 | 6. ΥΓΡΑΣΙΑ: Αισθητήρας χωρίς τροφοδοσία | ",
                "server-silent |  | - | Ο διακομιστής δεν απαντά | ",
            }));
        // Known: what was read; not known: what the server has not written since its start.
        const QList<std::tuple<QString, QString, QString, bool>> known = {
            {kind::SensorOut, "S1", "sensor-out/S1/4", true},
            {kind::SensorOut, "S2", "sensor-out/S2/2", true},
            {kind::SensorOut, "S1", "sensor-out/S1/7", true}, // not in use: its alarm ends
            {kind::SensorOut, "S1", "sensor-out/S1/8", false},
            {kind::SensorUnpowered, "S1", "sensor-unpowered/S1/8", false},
            {kind::Mains, "S2", "mains/S2/2", false},
            {kind::Mains, "S2", "mains/S2/1", true},
            {kind::Offline, "S4", "offline/S4", false},
            {kind::Fault, "S4", "fault/S4/0/4", false},
            {kind::Fault, "S2", "fault/S2/0/4", true},
            {kind::ServerSilent, "", "server-silent", true},
        };
        for (const auto& [k, serial, key, expected] : known)
            QVERIFY2(e.known(k, serial, key) == expected, qPrintable(key));

        s.server.silent = std::nullopt;
        QVERIFY(!Evaluate(s).known(kind::ServerSilent, QString(), kind::ServerSilent));
        s.server.silent = false;
        QVERIFY(Evaluate(s).known(kind::ServerSilent, QString(), kind::ServerSilent));
        QCOMPARE(Evaluate(s).conditions.size(), e.conditions.size() - 1);
    }

    void transitions_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("to"); // empty: no transition
        QTest::addColumn<int>("activation");
        const int active = int(Change::Active), clear = int(Change::Clear), ack = int(Change::Acknowledge);
        QTest::newRow("normal, active") << "normal" << active << "unack" << 4;
        QTest::newRow("normal, clear") << "normal" << clear << "" << 0;
        QTest::newRow("normal, ack") << "normal" << ack << "" << 0;
        QTest::newRow("unack, active") << "unack" << active << "" << 0;
        QTest::newRow("unack, clear") << "unack" << clear << "rtn-unack" << 3;
        QTest::newRow("unack, ack") << "unack" << ack << "acked" << 3;
        QTest::newRow("acked, active") << "acked" << active << "" << 0;
        QTest::newRow("acked, clear") << "acked" << clear << "normal" << 3;
        QTest::newRow("acked, ack") << "acked" << ack << "" << 0;
        QTest::newRow("rtn-unack, active") << "rtn-unack" << active << "unack" << 4;
        QTest::newRow("rtn-unack, clear") << "rtn-unack" << clear << "" << 0;
        QTest::newRow("rtn-unack, ack") << "rtn-unack" << ack << "normal" << 3;
        QTest::newRow("unknown state") << "broken" << active << "" << 0;
    }
    void transitions() {
        QFETCH(QString, from);
        QFETCH(int, change);
        QFETCH(QString, to);
        QFETCH(int, activation);
        const std::optional<StateStep> step = Transition(from, 3, Change(change));
        QCOMPARE(step.has_value(), !to.isEmpty());
        if (step)
            QCOMPARE(*step, (StateStep{to, activation}));
    }

    // Offline once it has held for its on-delay, counted from when it was first seen (kept in the
    // row: a restart does not start the count anew); every other kind at once; a condition that
    // goes before its on-delay leaves no alarm.
    void onDelay() {
        OnDelays delays;
        delays.offline = std::chrono::seconds(120);
        QCOMPARE(delays.of(kind::Offline), std::chrono::seconds(120));
        QCOMPARE(delays.of(kind::SensorOut), std::chrono::seconds(0));
        QCOMPARE(delays.of(kind::ServerSilent), std::chrono::seconds(0));

        TickPlan plan = Tick({}, holding({offline(), sensorOut()}), at(0), delays);
        QCOMPARE(journal(plan), QStringList{"sensor-out/S1/4 active 1"});
        QCOMPARE(plan.inserts.size(), qsizetype(2));
        const AlarmRow& seen = plan.inserts[0];
        QCOMPARE(seen.key, QStringLiteral("offline/S1"));
        QVERIFY(!seen.active);
        QCOMPARE(seen.seen, at(0));
        QCOMPARE(seen.activation, 0);
        QCOMPARE(seen.state, state::Normal);
        QCOMPARE(plan.inserts[1].state, state::Unack);
        QCOMPARE(plan.inserts[1].text, QStringLiteral("4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C"));
        QCOMPARE(plan.inserts[1].activeSince, at(0));
        QCOMPARE(plan.inserts[1].changed, at(0));
        const QList<AlarmRow> rows = after({}, plan);

        QVERIFY(Tick(rows, holding({offline(), sensorOut()}), at(119), delays).empty());
        plan = Tick(rows, holding({offline(), sensorOut()}), at(120), delays);
        QCOMPARE(journal(plan), QStringList{"offline/S1 active 1"});
        QCOMPARE(plan.updates.size(), qsizetype(1));
        QCOMPARE(plan.updates[0].state, state::Unack);
        QCOMPARE(plan.updates[0].activeSince, at(120));
        QCOMPARE(plan.updates[0].seen, at(0));
        QCOMPARE(plan.journal[0].details.value(QLatin1String("text")).toString(), offline().text);

        // Back on line at 60 s: the row forgets when it was seen, and nothing is told.
        plan = Tick(rows, holding({sensorOut()}), at(60), delays);
        QVERIFY(plan.journal.isEmpty());
        QCOMPARE(plan.updates.size(), qsizetype(1));
        QVERIFY(!plan.updates[0].seen.isValid());
        QCOMPARE(plan.updates[0].activation, 0);
        // Away again: counted from then.
        const QList<AlarmRow> back = after(rows, plan);
        plan = Tick(back, holding({offline(), sensorOut()}), at(100), delays);
        QCOMPARE(plan.updates[0].seen, at(100));
        QVERIFY(Tick(after(back, plan), holding({offline(), sensorOut()}), at(219), delays).empty());
    }

    // What one tick changes, from the rows as read and what holds.
    void tick_data() {
        QTest::addColumn<QString>("state");  // of the row of sensor-out/S1/4, activation 2
        QTest::addColumn<bool>("holds");     // the condition holds at the tick
        QTest::addColumn<bool>("known");     // its live row is there
        QTest::addColumn<QString>("value");  // its value now
        QTest::addColumn<QString>("after");  // the row's state after; empty: the row is not written
        QTest::addColumn<int>("activation"); // after
        QTest::addColumn<QStringList>("journal");
        const QString now = QStringLiteral("9,3 °C");
        QTest::newRow("active, holds") << "unack" << true << true << now << "" << 2 << QStringList();
        QTest::newRow("active, its value follows") << "acked" << true << true << "9,8 °C"
                                                   << "acked" << 2 << QStringList();
        QTest::newRow("unack clears") << "unack" << false << true << now << "rtn-unack" << 2
                                      << QStringList{"sensor-out/S1/4 cleared 2"};
        QTest::newRow("acked clears")
            << "acked" << false << true << now << "normal" << 2 << QStringList{"sensor-out/S1/4 cleared 2"};
        QTest::newRow("not known: stays") << "unack" << false << false << now << "" << 2 << QStringList();
        QTest::newRow("cleared unacknowledged, active again")
            << "rtn-unack" << true << true << now << "unack" << 3 << QStringList{"sensor-out/S1/4 active 3"};
        QTest::newRow("normal, active again")
            << "normal" << true << true << now << "unack" << 3 << QStringList{"sensor-out/S1/4 active 3"};
        QTest::newRow("normal, does not hold")
            << "normal" << false << true << now << "" << 2 << QStringList();
    }
    void tick() {
        QFETCH(QString, state);
        QFETCH(bool, holds);
        QFETCH(bool, known);
        QFETCH(QString, value);
        QFETCH(QString, after);
        QFETCH(int, activation);
        QFETCH(QStringList, journal);
        AlarmRow row = activeRow(state, 2);
        row.ackBy = QStringLiteral("maria");
        row.ackAt = at(-400);
        row.ackNote = QStringLiteral("Ο τεχνικός ειδοποιήθηκε");
        Evaluation e = holding(holds ? QList<Condition>{sensorOut(value)} : QList<Condition>{});
        if (!known)
            e.unknownKeys.insert(row.key);
        const TickPlan plan = Tick({row}, e, at(0), OnDelays{});
        QCOMPARE(::journal(plan), journal);
        QVERIFY(plan.inserts.isEmpty());
        QCOMPARE(plan.updates.size(), qsizetype(after.isEmpty() ? 0 : 1));
        if (after.isEmpty())
            return;
        const AlarmRow& r = plan.updates[0];
        QCOMPARE(r.id, row.id);
        QCOMPARE(r.state, after);
        QCOMPARE(r.activation, activation);
        QCOMPARE(r.active, holds);
        QCOMPARE(r.value, value);
        QCOMPARE(r.changed, at(0));
        if (activation == 3) { // a new activation: its own start, nobody has acknowledged it yet
            QCOMPARE(r.activeSince, at(0));
            QVERIFY(!r.clearedAt.isValid());
            QVERIFY(r.ackBy.isEmpty() && !r.ackAt.isValid() && r.ackNote.isEmpty());
            QCOMPARE(plan.journal[0].details.value(QLatin1String("value")).toString(), value);
        } else {
            QCOMPARE(r.ackBy, QStringLiteral("maria"));
            QCOMPARE(r.clearedAt, holds ? QDateTime() : at(0));
        }
    }

    // The server's silence, as one station saw it, ends only with a ping served after it began: a
    // station whose last ping was served before (the server has stopped, its own row not yet past
    // the time-out) must not clear it again and again between the other's activations.
    void serverSilenceEndsWithAPingServedAfterIt() {
        AlarmRow silent;
        silent.id = 3;
        silent.key = silent.kind = kind::ServerSilent;
        silent.state = state::Unack;
        silent.active = true;
        silent.seen = silent.activeSince = at(-30);
        silent.activation = 1;
        for (const QDateTime& servedAt : {QDateTime(), at(-60), at(-30)}) {
            Evaluation e;
            e.serverServedAt = servedAt;
            QVERIFY(Tick({silent}, e, at(0), OnDelays{}).empty());
        }
        Evaluation e;
        e.serverServedAt = at(-10);
        QCOMPARE(journal(Tick({silent}, e, at(0), OnDelays{})), QStringList{"server-silent cleared 1"});
        e.unknownKeys.insert(kind::ServerSilent); // the station just started: its own view not known yet
        QVERIFY(Tick({silent}, e, at(0), OnDelays{}).empty());
    }

    // A shelving ends by itself at its time, with no person in the journal, whatever the alarm does.
    void shelvingEnds() {
        AlarmRow row = activeRow(state::Unack, 1);
        row.shelvedBy = QStringLiteral("maria");
        row.shelvedAt = at(-60);
        row.shelvedUntil = at(10);
        row.shelveReason = QStringLiteral("Απόψυξη");
        QVERIFY(row.shelved(at(9)));
        QVERIFY(Tick({row}, holding({sensorOut()}), at(9), OnDelays{}).empty());
        TickPlan plan = Tick({row}, holding({sensorOut()}), at(10), OnDelays{});
        QCOMPARE(journal(plan), QStringList{"sensor-out/S1/4 unshelved 1"});
        const AlarmRow& r = plan.updates[0];
        QVERIFY(!r.shelvedUntil.isValid() && !r.shelvedAt.isValid());
        QVERIFY(r.shelvedBy.isEmpty() && r.shelveReason.isEmpty());
        QCOMPARE(r.state, state::Unack);
        // Cleared in the same tick: both told, in the order they happened.
        plan = Tick({row}, holding({}), at(11), OnDelays{});
        QCOMPARE(journal(plan), (QStringList{"sensor-out/S1/4 cleared 1", "sensor-out/S1/4 unshelved 1"}));
    }

    void journalWords_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("note");
        QTest::newRow("active") << "active" << QByteArray(R"({"text":"x","value":"9,3 °C"})")
                                << "Ενεργοποίηση"
                                << "";
        QTest::newRow("ack") << "ack" << QByteArray(R"({"note":"Ο τεχνικός ήρθε"})") << "Επιβεβαίωση"
                             << "Ο τεχνικός ήρθε";
        QTest::newRow("ack without a note") << "ack" << QByteArray(R"({"note":null})") << "Επιβεβαίωση"
                                            << "";
        QTest::newRow("shelved") << "shelved"
                                 << QByteArray(R"({"reason":"Απόψυξη","until":"2026-01-15T10:00:00"})")
                                 << "Αναστολή έως 15/01/2026 10:00"
                                 << "Απόψυξη";
        QTest::newRow("unshelved") << "unshelved" << QByteArray("{}") << "Άρση αναστολής"
                                   << "";
        QTest::newRow("notified") << "notified" << QByteArray(R"({"recipient":"Μαρία","channel":"email"})")
                                  << "Ειδοποίηση"
                                  << "Μαρία (email)";
        QTest::newRow("notify-failed")
            << "notify-failed"
            << QByteArray(R"({"recipient":"Βάρδια","channel":"webhook","error":"HTTP 500"})")
            << "Αποτυχία ειδοποίησης"
            << "Βάρδια (webhook): HTTP 500";
    }
    void journalWords() {
        QFETCH(QString, event);
        QFETCH(QByteArray, details);
        QFETCH(QString, what);
        QFETCH(QString, note);
        const JournalWords w = DescribeJournal(event, QJsonDocument::fromJson(details).object());
        QCOMPARE(w.what, what);
        QCOMPARE(w.note, note);
    }
};

QTEST_APPLESS_MAIN(TestAlarmModel)
#include "test_alarm_model.moc"
