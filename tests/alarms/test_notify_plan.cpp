// The notification planner from tables: which rule takes an alarm, the delay, the steps and their
// waits, the repeats, acknowledgement and clearing, shelving and maintenance, the on-call schedules
// (over midnight too), the return-to-normal notices; the set-up's JSON forms; the delivery's back-off.

#include "alarms/AlarmWords.h"
#include "alarms/Plan.h"
#include "alarms/PlanDelivery.h"
#include "alarms/PlanSetup.h"

#include <QJsonDocument>
#include <QTest>

using namespace alarms;
using namespace std::chrono_literals;

// Registering these types lets QTest data columns and QFETCH carry them.
Q_DECLARE_METATYPE(alarms::AlarmRow)
Q_DECLARE_METATYPE(QList<alarms::Notice>)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

// The site's clock: two hours ahead of UTC all year.
const QTimeZone Zone(2 * 3600);
// Monday 4 March 2024, 10:00 on the site's clock.
const QDateTime Now = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Zone).toUTC();

// Seconds before Now.
QDateTime ago(int seconds) {
    return Now.addSecs(-seconds);
}

Schedule schedule(qint64 id, const QString& json) {
    // Called with no fault sink, because the fixtures are expected to parse.
    const auto days = ParsePeriods(QJsonDocument::fromJson(json.toUtf8()).object(), nullptr);
    Q_ASSERT(days);
    return {id, QStringLiteral("ωράριο"), *days};
}

// Μαρία always on call; Νίκος on weekdays 08:00-16:00; Ελένη every night 22:00-06:00; Κώστας disabled.
// Policy 10 tells Μαρία, then Νίκος and Ελένη 10 minutes later, then them again every 30 minutes
// until acknowledged; policy 11 tells Μαρία every 15 minutes until acknowledged or cleared.
Setup setup() {
    Setup s;
    s.recipients = {
        {1, QStringLiteral("Μαρία"), QStringLiteral("maria@example.org"), {}, {}, {}, false},
        {2, QStringLiteral("Νίκος"), QStringLiteral("nikos@example.org"), {}, {}, 1, false},
        {3, QStringLiteral("Ελένη"), {}, QStringLiteral("https://hook.example.org/"), {}, 2, false},
        {4, QStringLiteral("Κώστας"), QStringLiteral("kostas@example.org"), {}, {}, {}, true}};
    // The trailing extra ']' closes the "[" written before each %1, so each weekday gets a list of
    // one 08:00–16:00 period.
    const QString weekdays = QStringLiteral(R"(["08:00","16:00"]])");
    s.schedules = {
        schedule(1, QStringLiteral(R"({"monday":[%1,"tuesday":[%1,"wednesday":[%1,"thursday":[%1,)"
                                   R"("friday":[%1})")
                        .arg(weekdays)),
        schedule(2, QStringLiteral(R"({"sunday":[["22:00","06:00"]],"monday":[["22:00","06:00"]],)"
                                   R"("tuesday":[["22:00","06:00"]],"wednesday":[["22:00","06:00"]],)"
                                   R"("thursday":[["22:00","06:00"]],"friday":[["22:00","06:00"]],)"
                                   R"("saturday":[["22:00","06:00"]]})"))};
    // Policy 12 has one step telling recipients 4 and 1 at once, with no repeats. Recipient 4 is
    // disabled, so its notice comes out skipped.
    s.policies = {{10, QStringLiteral("Κλιμάκωση"), {{{1}, 0}, {{2, 3}, 10}}, 30, Until::Ack},
                  {11, QStringLiteral("Έως τη λήξη"), {{{1}, 0}}, 15, Until::Clear},
                  {12, QStringLiteral("Απενεργοποιημένος"), {{{4, 1}, 0}}, 0, Until::Ack}};
    // Rule 100: serial VC-1, sensor-out only, a delay of 60 units, policy 10. Rule 101: any
    // system, offline only, no delay, policy 11. Rule 102: any kind but disabled. Rule 103: VC-2
    // sensor 2, sensor-alarm only, policy 12.
    s.rules = {{100,
                QStringLiteral("Θάλαμοι"),
                1,
                QStringLiteral("VC-1"),
                {},
                {kind::SensorOut},
                60,
                true,
                10,
                false},
               {101, QStringLiteral("Σιωπή"), 2, {}, {}, {kind::Offline}, 0, false, 11, false},
               {102, QStringLiteral("Ανενεργός"), 3, {}, {}, {}, 0, false, 10, true},
               {103,
                QStringLiteral("Αισθητήρας 2"),
                4,
                QStringLiteral("VC-2"),
                2,
                {kind::SensorAlarm},
                0,
                false,
                12,
                false}};
    // VC-9 is under maintenance from an hour before Now to an hour after.
    s.maintenance = {{1, QStringLiteral("VC-9"), ago(3600), Now.addSecs(3600)}};
    return s;
}

// An alarm of activation 1, unacknowledged, active since `since` seconds ago.
AlarmRow alarm(const QString& kind, const QString& serial, std::optional<int> point, int since) {
    AlarmRow a;
    // Every alarm has id 7, the alarm that planned() notices refer to.
    a.id = 7;
    a.key = kind + u'/' + serial;
    a.kind = kind;
    a.serial = serial;
    a.point = point;
    a.state = state::Unack;
    a.active = true;
    a.activation = 1;
    a.activeSince = ago(since);
    return a;
}

AlarmRow sensorOut(int since) {
    return alarm(kind::SensorOut, QStringLiteral("VC-1"), 1, since);
}

// Returned but unacknowledged by default. Normal stands for a clear that was then acknowledged.
AlarmRow cleared(AlarmRow a, int clearedAgo, const QString& state = state::ReturnedUnack) {
    a.active = false;
    a.clearedAt = ago(clearedAgo);
    a.state = state;
    return a;
}

AlarmRow withState(AlarmRow a, const QString& state) {
    a.state = state;
    return a;
}

AlarmRow shelved(AlarmRow a, int untilFromNow) {
    // A negative value means the shelving has already ended.
    a.shelvedUntil = Now.addSecs(untilFromNow);
    return a;
}

// A notice planned before, of alarm 7's activation 1.
Notice planned(qint64 recipient, const QString& event, qint64 rule, int step, int repeat, int createdAgo,
               bool skipped = false, int activation = 1) {
    Notice n;
    n.recipient = recipient;
    n.alarm = 7;
    n.activation = activation;
    n.event = event;
    n.rule = rule;
    n.step = step;
    n.repeat = repeat;
    n.skipped = skipped;
    n.created = ago(createdAgo);
    // Setting a message marks the earlier notice as already sent.
    n.message = 1;
    return n;
}

// "recipient event step repeat [skipped]", rule first, in order.
QStringList describe(const QList<Notice>& notices) {
    QStringList out;
    for (const Notice& n : notices)
        out.append(QStringLiteral("rule %1: %2 %3 %4 %5%6")
                       .arg(n.rule)
                       .arg(n.recipient)
                       .arg(n.event)
                       .arg(n.step)
                       .arg(n.repeat)
                       .arg(n.skipped ? QStringLiteral(" skipped") : QString()));
    // Sorting makes the comparison independent of the order Plan returns notices in.
    out.sort();
    return out;
}

} // namespace

class TestNotifyPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plan_data() {
        QTest::addColumn<AlarmRow>("alarm");
        QTest::addColumn<QList<Notice>>("before");
        QTest::addColumn<QStringList>("expected");
        const QList<Notice> none;
        // Step 1 was sent 600 s ago, exactly step 2's wait of 10 × 60000 ms.
        const QList<Notice> step1 = {planned(1, notice::Active, 100, 1, 0, 600)};
        // Step 2 was sent 2400 s ago, more than the 30-minute (1800 s) repeat. Recipient 3's
        // step-2 notice was skipped.
        const QList<Notice> step2 = {planned(1, notice::Active, 100, 1, 0, 3000),
                                     planned(2, notice::Escalated, 100, 2, 0, 2400),
                                     planned(3, notice::Escalated, 100, 2, 0, 2400, true)};

        // 59 s is under rule 100's delay of 60 × 1000 ms.
        QTest::newRow("within the rule's delay: nothing") << sensorOut(59) << none << QStringList();
        QTest::newRow("after the delay: step 1")
            << sensorOut(60) << none << QStringList{"rule 100: 1 active 1 0"};
        // Active from 300 s to 241 s ago, only 59 s, so it cleared inside the delay.
        QTest::newRow("back within limits before the delay: nothing")
            << cleared(sensorOut(300), 241) << none << QStringList();
        // Step 1 is planned only once per activation.
        QTest::newRow("step 1 once") << sensorOut(700)
                                     << QList<Notice>{planned(1, notice::Active, 100, 1, 0, 60)}
                                     << QStringList();
        // 599 s is under step 2's 600 s wait.
        QTest::newRow("step 2 not before its wait")
            << sensorOut(700) << QList<Notice>{planned(1, notice::Active, 100, 1, 0, 599)} << QStringList();
        // At 10:00 on a Monday recipient 2 is inside the weekday hours. Recipient 3's night
        // schedule is off, so that notice is skipped.
        QTest::newRow("step 2 after its wait: one on call, one off call skipped")
            << sensorOut(700) << step1
            << QStringList{"rule 100: 2 escalated 2 0", "rule 100: 3 escalated 2 0 skipped"};
        QTest::newRow("acknowledged: the escalation ends")
            << withState(sensorOut(700), state::Acked) << step1 << QStringList();
        // Normal means returned and acknowledged. The escalation stops, and the recipient already
        // told gets a cleared notice with step and repeat 0.
        QTest::newRow("acknowledged after clearing: no step 2, the end told")
            << cleared(sensorOut(700), 30, state::Normal) << step1 << QStringList{"rule 100: 1 cleared 0 0"};
        // Repeats count from the last step's notice, 2400 s ≥ 1800 s ago. They go to every
        // recipient of that step, including the off-call one, again skipped.
        QTest::newRow("after the last step, a repeat")
            << sensorOut(3100) << step2
            << QStringList{"rule 100: 2 repeat 2 1", "rule 100: 3 repeat 2 1 skipped"};
        // The first repeat was 1799 s ago, 1 s short of 1800.
        QTest::newRow("the next repeat counted from the one before")
            << sensorOut(3100)
            << (QList<Notice>(step2) << planned(2, notice::Repeat, 100, 2, 1, 1799)
                                     << planned(3, notice::Repeat, 100, 2, 1, 1799, true))
            << QStringList();
        // Repeat 2 goes to both step-2 recipients even though only recipient 2's repeat 1 is in
        // the list.
        QTest::newRow("the second repeat")
            << sensorOut(3100) << (QList<Notice>(step2) << planned(2, notice::Repeat, 100, 2, 1, 1800))
            << QStringList{"rule 100: 2 repeat 2 2", "rule 100: 3 repeat 2 2 skipped"};
        // Policy 10 runs until acknowledged, so a returned but unacknowledged alarm still
        // escalates while its end is told.
        QTest::newRow(
            "until acknowledged: cleared but unacknowledged escalates, and those told hear of the end")
            << cleared(sensorOut(900), 60) << step1
            << QStringList{"rule 100: 1 cleared 0 0", "rule 100: 2 escalated 2 0",
                           "rule 100: 3 escalated 2 0 skipped"};
        QTest::newRow("the end told once")
            << cleared(sensorOut(900), 60, state::Normal)
            << (QList<Notice>(step1) << planned(1, notice::Cleared, 100, 0, 0, 50)) << QStringList();
        // Recipient 3 was only ever skipped, so only recipients 1 and 2 hear of the end.
        QTest::newRow("a skipped recipient hears nothing of the end")
            << cleared(sensorOut(4000), 60, state::Normal) << step2
            << QStringList{"rule 100: 1 cleared 0 0", "rule 100: 2 cleared 0 0"};
        // Policy 11 repeats every 15 minutes. Step 1 sent 900 s ago makes repeat 1 of step 1 due.
        QTest::newRow("until cleared: repeats while active")
            << alarm(kind::Offline, QStringLiteral("VC-5"), {}, 1000)
            << QList<Notice>{planned(1, notice::Active, 101, 1, 0, 900)}
            << QStringList{"rule 101: 1 repeat 1 1"};
        // Unlike rule 100, rule 101 produces no cleared notice here either.
        QTest::newRow("until cleared: cleared stops the repeats")
            << cleared(alarm(kind::Offline, QStringLiteral("VC-5"), {}, 1000), 100)
            << QList<Notice>{planned(1, notice::Active, 101, 1, 0, 900)} << QStringList();
        QTest::newRow("shelved: nothing") << shelved(sensorOut(700), 60) << none << QStringList();
        // The shelving ended 1 s ago, so the alarm is planned as if new.
        QTest::newRow("shelving over: step 1")
            << shelved(sensorOut(700), -1) << none << QStringList{"rule 100: 1 active 1 0"};
        // Shelving holds back cleared notices as well.
        QTest::newRow("shelved: no end told either")
            << shelved(cleared(sensorOut(900), 60, state::Normal), 60) << step1 << QStringList();
        // VC-9 is inside its maintenance window, so even the any-system rule 101 stays silent.
        QTest::newRow("maintenance of the system: nothing")
            << alarm(kind::Offline, QStringLiteral("VC-9"), {}, 1000) << none << QStringList();
        // Rule 102 matches any kind and system, but it is disabled and adds nothing.
        QTest::newRow("another system: the rule of any system only")
            << alarm(kind::Offline, QStringLiteral("VC-2"), {}, 0) << none
            << QStringList{"rule 101: 1 active 1 0"};
        // Rule 100 applies to VC-1 only.
        QTest::newRow("a rule's system: no other")
            << alarm(kind::SensorOut, QStringLiteral("VC-2"), 1, 600) << none << QStringList();
        // Rule 103 names point 2. Its policy's disabled recipient 4 is listed as skipped.
        QTest::newRow("a rule's point: that sensor")
            << alarm(kind::SensorAlarm, QStringLiteral("VC-2"), 2, 0) << none
            << QStringList{"rule 103: 1 active 1 0", "rule 103: 4 active 1 0 skipped"};
        QTest::newRow("a rule's point: no other sensor")
            << alarm(kind::SensorAlarm, QStringLiteral("VC-2"), 3, 0) << none << QStringList();
        // An empty serial matches only rules with no system.
        QTest::newRow("an alarm of no system: the rules of any system")
            << alarm(kind::Offline, QString(), {}, 0) << none << QStringList{"rule 101: 1 active 1 0"};
        // Notices of activation 1 do not count for activation 2. After 120 s ≥ 60 s, step 1 starts
        // again.
        QTest::newRow("a new activation starts anew")
            <<
            [] {
                AlarmRow a = sensorOut(120);
                a.activation = 2;
                return a;
            }()
            << QList<Notice>{planned(1, notice::Active, 100, 1, 0, 600, false, 1),
                             planned(2, notice::Escalated, 100, 2, 0, 500, false, 1)}
            << QStringList{"rule 100: 1 active 1 0"};
    }

    void plan() {
        QFETCH(AlarmRow, alarm);
        QFETCH(QList<Notice>, before);
        QFETCH(QStringList, expected);
        // One second per delay unit and one minute per wait or repeat unit, on the site clock.
        const QList<Notice> notices = Plan({alarm}, setup(), before, Now, {1000ms, 60000ms, Zone});
        QCOMPARE(describe(notices), expected);
        // Every notice belongs to this alarm and activation, is created at Now and is unsent.
        for (const Notice& n : notices) {
            QCOMPARE(n.alarm, alarm.id);
            QCOMPARE(n.activation, alarm.activation);
            QCOMPARE(n.created, Now);
            QVERIFY(!n.message);
        }
    }

    // The units shrink for tests of the program: the same plan at a tenth of the time.
    void shrunkUnits() {
        // At a tenth of the units, delay 60 becomes 6 s, wait 10 becomes 60 s and repeat 30
        // becomes 180 s.
        const PlanOptions fast{100ms, 6000ms, Zone};
        QCOMPARE(describe(Plan({sensorOut(6)}, setup(), {}, Now, fast)),
                 QStringList{"rule 100: 1 active 1 0"});
        QCOMPARE(
            describe(Plan({sensorOut(70)}, setup(), {planned(1, notice::Active, 100, 1, 0, 59)}, Now, fast)),
            QStringList());
        QCOMPARE(
            describe(Plan({sensorOut(70)}, setup(), {planned(1, notice::Active, 100, 1, 0, 60)}, Now, fast)),
            (QStringList{"rule 100: 2 escalated 2 0", "rule 100: 3 escalated 2 0 skipped"}));
    }

    void onCall_data() {
        QTest::addColumn<QString>("periods");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<bool>("expected");
        // Day 0 is the Sunday before the fixed Monday and day 1 is that Monday. Times carry no
        // offset.
        const auto at = [](int day, int hour, int minute) { // 4 March 2024 was a Monday
            return QDateTime(QDate(2024, 3, 3).addDays(day), QTime(hour, minute));
        };
        const QString monday = QStringLiteral(R"({"monday":[["08:00","16:00"]]})");
        const QString mondayNight = QStringLiteral(R"({"monday":[["22:00","06:00"]]})");
        QTest::newRow("day: before") << monday << at(1, 7, 59) << false;
        QTest::newRow("day: its start") << monday << at(1, 8, 0) << true;
        QTest::newRow("day: its last minute") << monday << at(1, 15, 59) << true;
        // A period's end is excluded.
        QTest::newRow("day: its end") << monday << at(1, 16, 0) << false;
        QTest::newRow("day: another day") << monday << at(2, 10, 0) << false;
        QTest::newRow("night: its evening") << mondayNight << at(1, 23, 0) << true;
        // A night period of Monday reaches into Tuesday morning until just before 06:00.
        QTest::newRow("night: the next morning") << mondayNight << at(2, 5, 59) << true;
        QTest::newRow("night: its end") << mondayNight << at(2, 6, 0) << false;
        // Monday's 03:00 belongs to Sunday's night, not Monday's.
        QTest::newRow("night: the morning of its own day") << mondayNight << at(1, 3, 0) << false;
        // Saturday's night wraps over the week into Sunday (day 0).
        QTest::newRow("saturday night into sunday")
            << QStringLiteral(R"({"saturday":[["22:00","06:00"]]})") << at(0, 1, 0) << true;
        QTest::newRow("two periods: the second")
            << QStringLiteral(R"({"friday":[["06:00","08:00"],["18:00","20:00"]]})") << at(5, 19, 0) << true;
        QTest::newRow("two periods: between them")
            << QStringLiteral(R"({"friday":[["06:00","08:00"],["18:00","20:00"]]})") << at(5, 12, 0) << false;
        // Equal start and end mean 24 hours from that time.
        QTest::newRow("a whole day from midnight: its last minute")
            << QStringLiteral(R"({"wednesday":[["00:00","00:00"]]})") << at(3, 23, 59) << true;
        QTest::newRow("a whole day from midnight: the next day")
            << QStringLiteral(R"({"wednesday":[["00:00","00:00"]]})") << at(4, 0, 0) << false;
        QTest::newRow("a whole day from noon: the next morning")
            << QStringLiteral(R"({"friday":[["12:00","12:00"]]})") << at(6, 11, 59) << true;
        QTest::newRow("a whole day from noon: its morning")
            << QStringLiteral(R"({"friday":[["12:00","12:00"]]})") << at(5, 11, 59) << false;
        // An empty schedule is never on call.
        QTest::newRow("no periods") << QStringLiteral("{}") << at(1, 12, 0) << false;
    }

    void onCall() {
        QFETCH(QString, periods);
        QFETCH(QDateTime, when);
        QFETCH(bool, expected);
        QCOMPARE(OnCall(schedule(1, periods), when), expected);
    }

    // An off-call recipient at the time of a step is told nothing of it, also once back on call.
    void offCallSkippedForTheStep() {
        Setup s = setup();
        // The rule matches any system and kind and uses policy 13.
        s.rules = {{100, QStringLiteral("Νύχτα"), 1, {}, {}, {}, 0, false, 13, false}};
        // Policy 13 has one step telling only recipient 3, whose night schedule is off at 10:00,
        // and it has no repeats.
        s.policies = {{13, QStringLiteral("Νύχτα"), {{{3}, 0}}, 0, Until::Ack}};
        const AlarmRow a = alarm(kind::Offline, QStringLiteral("VC-1"), {}, 0);
        const QList<Notice> first = Plan({a}, s, {}, Now, {1000ms, 60000ms, Zone});
        QCOMPARE(describe(first), QStringList{"rule 100: 3 active 1 0 skipped"});
        // At 23:00 Ελένη is on call: step 1 was skipped for her and stays so.
        QCOMPARE(Plan({a}, s, first, Now.addSecs(13 * 3600), {1000ms, 60000ms, Zone}), QList<Notice>());
    }

    void setupForms_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field"); // empty: accepted
        // At most two periods a day; an empty day is allowed.
        QTest::newRow("periods") << "periods"
                                 << R"({"monday":[["08:00","16:00"],["22:00","06:00"]],"sunday":[]})"
                                 << "";
        // A third period on one day is refused.
        QTest::newRow("periods: a third period")
            << "periods"
            << R"({"monday":[["08:00","09:00"],["10:00","11:00"],["12:00","13:00"]]})"
            << "periods.monday";
        // 24:00 is refused; a whole day is written as equal times.
        QTest::newRow("periods: 24:00") << "periods"
                                        << R"({"monday":[["08:00","24:00"]]})"
                                        << "periods.monday";
        // Hours need two digits.
        QTest::newRow("periods: 8:00") << "periods"
                                       << R"({"monday":[["8:00","16:00"]]})"
                                       << "periods.monday";
        QTest::newRow("periods: a time alone") << "periods"
                                               << R"({"monday":[["08:00"]]})"
                                               << "periods.monday";
        QTest::newRow("periods: no such day") << "periods"
                                              << R"({"mondays":[]})"
                                              << "periods.mondays";
        QTest::newRow("periods: a list") << "periods"
                                         << R"([["08:00","16:00"]])"
                                         << "periods";
        QTest::newRow("steps") << "steps"
                               << R"([{"recipients":[1,2]},{"recipients":[3],"waitMinutes":10}])"
                               << "";
        QTest::newRow("steps: none") << "steps"
                                     << "[]"
                                     << "steps";
        // Field paths number steps from 1.
        QTest::newRow("steps: no recipients") << "steps"
                                              << R"([{"recipients":[]}])"
                                              << "steps[1].recipients";
        QTest::newRow("steps: a recipient by name") << "steps"
                                                    << R"([{"recipients":[1]},{"recipients":["Μαρία"]}])"
                                                    << "steps[2].recipients";
        QTest::newRow("steps: a negative wait")
            << "steps"
            << R"([{"recipients":[1]},{"recipients":[2],"waitMinutes":-1}])"
            << "steps[2].waitMinutes";
        QTest::newRow("steps: a fraction of a minute")
            << "steps"
            << R"([{"recipients":[1]},{"recipients":[2],"waitMinutes":1.5}])"
            << "steps[2].waitMinutes";
        QTest::newRow("kinds") << "kinds"
                               << R"(["sensor-out","offline"])"
                               << "";
        // Null means any kind, while an empty list is refused.
        QTest::newRow("kinds: any") << "kinds"
                                    << "null"
                                    << "";
        QTest::newRow("kinds: empty") << "kinds"
                                      << "[]"
                                      << "kinds";
        QTest::newRow("kinds: unknown") << "kinds"
                                        << R"(["sensor-out","fire"])"
                                        << "kinds";
    }

    void setupForms() {
        QFETCH(QString, what);
        QFETCH(QString, json);
        QFETCH(QString, field);
        // Wrapping the text in brackets lets a bare null or list be read like an object, and the
        // first element is taken back out.
        const QJsonValue value = QJsonDocument::fromJson("[" + json.toUtf8() + "]").array().at(0);
        FieldFault fault;
        bool ok = false;
        if (what == u"periods") {
            const auto days = ParsePeriods(value, &fault);
            // What is read is written back the same.
            if ((ok = days.has_value()))
                QCOMPARE(ParsePeriods(PeriodsJson(*days), nullptr), days);
        } else if (what == u"steps") {
            const auto steps = ParseSteps(value, &fault);
            if ((ok = steps.has_value()))
                QCOMPARE(ParseSteps(StepsJson(*steps), nullptr), steps);
        } else {
            ok = ParseKinds(value, &fault).has_value();
        }
        // A value is accepted exactly when no faulty field is expected.
        QCOMPARE(ok, field.isEmpty());
        QCOMPARE(fault.field, field);
        // Every refusal says in Greek what is wrong.
        QCOMPARE(fault.text.isEmpty(), field.isEmpty());
    }

    void retry_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("createdAgo"); // seconds
        QTest::addColumn<int>("next");       // seconds from now; -1: given up
        // The back-off grows 10 s, 30 s, 60 s, … up to 15 minutes, then stays there.
        QTest::newRow("first failure: 10 s") << 1 << 0 << 10;
        QTest::newRow("second: 30 s") << 2 << 10 << 30;
        QTest::newRow("third: a minute") << 3 << 40 << 60;
        QTest::newRow("seventh: 15 minutes") << 7 << 1000 << 900;
        QTest::newRow("then every 15 minutes") << 40 << 20000 << 900;
        // The last try lands exactly 24 h after creation: 24 h − 60 s ago plus 60 s.
        QTest::newRow("the last try at the deadline") << 90 << 24 * 3600 - 60 << 60;
        // At the 24 h deadline delivery is given up.
        QTest::newRow("given up at the deadline") << 91 << 24 * 3600 << -1;
    }

    void retry() {
        QFETCH(int, failures);
        QFETCH(int, createdAgo);
        QFETCH(int, next);
        // No value means give up; otherwise the result is the time of the next try.
        const std::optional<QDateTime> at = NextTry(ago(createdAgo), failures, Now, DeliveryTimes{});
        QCOMPARE(at.has_value(), next >= 0);
        if (at)
            QCOMPARE(Now.secsTo(*at), next);
    }
};

// Runs the slots with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestNotifyPlan)
#include "test_notify_plan.moc"
