// The verdict on a log-in from a table of cases: a name's failures within the window, its lock, the
// failures from the address, and whether the password was right.

#include "station/accounts/LoginThrottle.h"

#include <QTest>

using namespace std::chrono_literals;
using station::JudgeLogin;
using station::LoginVerdict;
using station::NameLock;
using Answer = LoginVerdict::Answer;

// Registering these types lets QTest hold them as data columns for judge_data.
Q_DECLARE_METATYPE(std::optional<NameLock>)
Q_DECLARE_METATYPE(LoginVerdict)

namespace {

// A fixed instant makes every expected time and remaining wait exact from run to run.
const QDateTime Now(QDate(2024, 3, 31), QTime(2, 30, 0), Qt::UTC);

QDateTime ago(int seconds) {
    return Now.addSecs(-seconds);
}

// The station's limits: slow after 5 failures of a name, locked after 10 within 15 minutes for 15
// minutes; an address slow after 5 failures, half a second more for each, at most 5 seconds.
const station::ThrottleLimits Limits;

// Braces fill LoginVerdict in member order: answer, retryAfter, delay, lock, lockedNow. Only lock
// rows need the last two, since the others expect zero wait and no fresh lock.
LoginVerdict verdict(Answer answer, std::chrono::milliseconds delay, std::optional<NameLock> lock,
                     std::chrono::seconds retryAfter = 0s, bool lockedNow = false) {
    return {answer, retryAfter, delay, lock, lockedNow};
}

} // namespace

class TestStationThrottle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void judge_data() {
        QTest::addColumn<std::optional<NameLock>>("before");
        QTest::addColumn<int>("addressFailures");
        QTest::addColumn<bool>("right");
        QTest::addColumn<LoginVerdict>("expected");
        const std::optional<NameLock> none;

        QTest::newRow("first wrong password")
            << none << 0 << false << verdict(Answer::Refused, 0ms, NameLock{1, Now, {}});
        QTest::newRow("right password, no row") << none << 0 << true << verdict(Answer::Enter, 0ms, none);
        QTest::newRow("right password forgets the failures")
            << std::optional(NameLock{4, ago(60), {}}) << 0 << true << verdict(Answer::Enter, 0ms, none);
        // Delay depends on the count before this attempt: 4 earlier failures give no delay, even
        // though this failure raises the count to 5.
        QTest::newRow("fifth failure counted, still fast")
            << std::optional(NameLock{4, ago(60), {}}) << 0 << false
            << verdict(Answer::Refused, 0ms, NameLock{5, ago(60), {}});
        QTest::newRow("after five, slow, the right password too")
            << std::optional(NameLock{5, ago(60), {}}) << 0 << true << verdict(Answer::Enter, 3000ms, none);
        // The tenth failure sets until to Now plus 900 s, and retryAfter is the full 900 s. This
        // attempt still pays the 3000 ms name delay, since 9 failures came before it.
        QTest::newRow("the tenth failure locks the name")
            << std::optional(NameLock{9, ago(600), {}}) << 0 << false
            << verdict(Answer::Locked, 3000ms, NameLock{10, ago(600), Now.addSecs(900)}, 900s, true);
        // While locked, the delay is zero and retryAfter is the time left (200 s). The lock row
        // stays unchanged whatever the password or the address failures.
        QTest::newRow("locked: the right password refused")
            << std::optional(NameLock{10, ago(700), Now.addSecs(200)}) << 0 << true
            << verdict(Answer::Locked, 0ms, NameLock{10, ago(700), Now.addSecs(200)}, 200s);
        QTest::newRow("locked: a wrong one counts nothing")
            << std::optional(NameLock{10, ago(700), Now.addSecs(1)}) << 9 << false
            << verdict(Answer::Locked, 0ms, NameLock{10, ago(700), Now.addSecs(1)}, 1s);
        // An until equal to Now counts as over, so the failure starts a new count of 1 from Now.
        QTest::newRow("the lock over: a fresh start")
            << std::optional(NameLock{10, ago(1000), Now}) << 0 << false
            << verdict(Answer::Refused, 0ms, NameLock{1, Now, {}});
        // The window excludes its end: failures that started exactly 900 s ago are dropped, but
        // 899 s ago still counts.
        QTest::newRow("failures of a window over are forgotten")
            << std::optional(NameLock{9, ago(900), {}}) << 0 << false
            << verdict(Answer::Refused, 0ms, NameLock{1, Now, {}});
        QTest::newRow("still within the window")
            << std::optional(NameLock{9, ago(899), {}}) << 0 << false
            << verdict(Answer::Locked, 3000ms, NameLock{10, ago(899), Now.addSecs(900)}, 900s, true);
        QTest::newRow("an address's four failures: fast")
            << none << 4 << true << verdict(Answer::Enter, 0ms, none);
        QTest::newRow("an address's fifth failure: half a second")
            << none << 5 << true << verdict(Answer::Enter, 500ms, none);
        // Address delay is 500 ms per failure from the fifth on: 8 failures give (8 - 4) × 500 =
        // 2000 ms.
        QTest::newRow("an address slower with each failure")
            << none << 8 << false << verdict(Answer::Refused, 2000ms, NameLock{1, Now, {}});
        QTest::newRow("an address's delay capped, never a lock")
            << none << 500 << true << verdict(Answer::Enter, 5000ms, none);
        // The name's 6 failures give 3000 ms and the address's 6 give 1000 ms; the larger one is
        // used.
        QTest::newRow("the longer of the two delays")
            << std::optional(NameLock{6, ago(60), {}}) << 6 << false
            << verdict(Answer::Refused, 3000ms, NameLock{7, ago(60), {}});
    }
    void judge() {
        QFETCH(std::optional<NameLock>, before);
        QFETCH(int, addressFailures);
        QFETCH(bool, right);
        QFETCH(LoginVerdict, expected);
        const LoginVerdict v = JudgeLogin(before, addressFailures, right, Now, Limits);
        // The answer is compared as an int, and durations are compared by their counts.
        QCOMPARE(int(v.answer), int(expected.answer));
        QCOMPARE(v.retryAfter.count(), expected.retryAfter.count());
        QCOMPARE(v.delay.count(), expected.delay.count());
        // Whether a lock exists is checked first, so expected.lock is dereferenced only when both
        // sides have one.
        QCOMPARE(v.lock.has_value(), expected.lock.has_value());
        if (v.lock) {
            QCOMPARE(v.lock->failures, expected.lock->failures);
            QCOMPARE(v.lock->since, expected.lock->since);
            QCOMPARE(v.lock->until, expected.lock->until);
        }
        QCOMPARE(v.lockedNow, expected.lockedNow);
    }

    // A name locks whatever its case and blanks; a name typed longer than any user's is cut.
    void nameKey() {
        // Spaces are trimmed and letters lower-cased, Greek ones included.
        QCOMPARE(station::NameKey(QStringLiteral("  Μαρία ")), QStringLiteral("μαρία"));
        QCOMPARE(station::NameKey(QString(100, u'X')), QString(64, u'x'));
    }

    // An address's failures count within the window only.
    void addressFailures() {
        station::AddressFailures failures(std::chrono::seconds(900));
        // With a 900 s window, the failure from 1000 s ago is already outside it.
        for (int s : {1000, 899, 10})
            failures.add(QStringLiteral("10.0.0.7"), ago(s));
        failures.add(QStringLiteral("10.0.0.8"), ago(10));
        QCOMPARE(failures.count(QStringLiteral("10.0.0.7"), Now), 2);
        QCOMPARE(failures.count(QStringLiteral("10.0.0.9"), Now), 0);
        // 900 s later even the newest failure, from 10 s ago, is 910 s old, so nothing counts.
        QCOMPARE(failures.count(QStringLiteral("10.0.0.7"), Now.addSecs(900)), 0);
    }
};

QTEST_GUILESS_MAIN(TestStationThrottle)
#include "test_station_throttle.moc"
