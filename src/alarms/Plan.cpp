/*
 * Works out which notices an alarm pass must add: Plan keeps each alarm's notices from its current
 * activation, grouped by rule, and skips alarms that are shelved, not yet activated or under
 * maintenance. It hands every enabled matching rule with an existing policy to one Planner.
 * Planner::plan picks escalation and clear notices, tell fans a step out to its recipients, and
 * add appends to the Planner's shared notices list, which Plan returns. OnCall, Matches,
 * InMaintenance and Reachable are the predicates this path uses.
 */
#include "alarms/Plan.h"

#include "alarms/AlarmWords.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace alarms {

namespace {

// Linear search that returns the first element with the id, or null; the pointer stays valid only
// while the list is not changed.
template <class T> const T* findById(const QList<T>& list, qint64 id) {
    const auto it = std::find_if(list.begin(), list.end(), [id](const T& t) { return t.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// A count of set-up units as a time after t; the unit comes from PlanOptions, so tests can shrink
// seconds and minutes.
QDateTime after(const QDateTime& t, qint64 count, std::chrono::milliseconds unit) {
    return t.addMSecs(count * qint64(unit.count()));
}

// Whether a period that began on the day before still runs at minute m of this day.
bool fromDayBefore(const Period& p, int m) {
    // An overnight period (end before start) runs into today up to its end; a whole-day period
    // (end equal to start) runs until its start minute. Example: Sunday 22:00–06:00 is {1320,
    // 360}, so Monday at 02:00 (m = 120) is covered.
    return (p.end < p.start && m < p.end) || (p.end == p.start && m < p.start);
}

// Whether a period of this day runs at minute m of it.
bool fromThisDay(const Period& p, int m) {
    // A normal period is half-open, [start, end); an overnight or whole-day one runs from start to
    // this day's end, and fromDayBefore covers the rest.
    return p.end > p.start ? (m >= p.start && m < p.end) : m >= p.start;
}

// The planning of one pass: the notices it adds.
class Planner {
public:
    // The members are references to Plan's arguments, so a Planner must not outlive that call.
    Planner(const Setup& setup, const QDateTime& now, const PlanOptions& options)
        : setup_(setup)
        , now_(now)
        , options_(options) {}

    // A cleared alarm is judged at its clearedAt time, an active one at now; without both times
    // nothing is planned.
    void plan(const AlarmRow& alarm, const Rule& rule, const Policy& policy, const QList<Notice>& mine) {
        const QDateTime end = alarm.active ? now_ : alarm.clearedAt;
        if (!alarm.activeSince.isValid() || !end.isValid())
            return;
        // Back within limits before the rule's delay: nobody is told of this activation.
        const QDateTime due = after(alarm.activeSince, rule.delaySeconds, options_.second);
        // With a 60 s delay, an alarm active at 10:00:00 and cleared at 10:00:30 gets nothing; one
        // still active returns here until 10:01:00 and is planned on a later pass.
        if (end < due)
            return;
        const bool unacknowledged = alarm.state == state::Unack || alarm.state == state::ReturnedUnack;
        // Under Until::Ack escalation goes on after the alarm clears, as long as it is
        // unacknowledged; under Until::Clear it stops once the alarm is no longer active.
        if (unacknowledged && (alarm.active || policy.until == Until::Ack))
            escalate(alarm, rule, policy, mine);
        if (rule.notifyClear && !alarm.active)
            clear(alarm, rule, mine);
    }

    QList<Notice> notices;

private:
    // The next step of the policy, or the next repeat of its last step, once its wait is over.
    void escalate(const AlarmRow& alarm, const Rule& rule, const Policy& policy, const QList<Notice>& mine) {
        if (policy.steps.isEmpty())
            return;
        // Skipped notices count here too, so a step whose recipients were all off call still
        // counts as done and the next step's wait runs from it.
        int lastStep = 0;
        int lastRepeat = 0;
        QDateTime stepAt, repeatAt; // when the last step, the last repeat were planned
        for (const Notice& n : mine) {
            const bool repeat = n.event == notice::Repeat;
            if (!repeat && n.event != notice::Active && n.event != notice::Escalated)
                continue;
            int& last = repeat ? lastRepeat : lastStep;
            QDateTime& at = repeat ? repeatAt : stepAt;
            const int number = repeat ? n.repeat : n.step;
            // Keeps the highest step or repeat number and the earliest time it was planned, so
            // duplicate notices of one step (one per recipient) share a single start time.
            if (number > last || (number == last && n.created < at)) {
                last = number;
                at = n.created;
            }
        }
        const auto steps = int(policy.steps.size());
        // Example with waits [0, 15, 30] and repeats every 60: step 1 is planned at 10:00, step 2
        // at 10:15, step 3 at 10:45, then the last step is repeated from 11:45, each repeat
        // counted from the one before.
        if (lastStep == 0)
            return tell(alarm, rule, policy.steps[0], notice::Active, 1, 0);
        if (lastStep < steps) {
            if (now_ >= after(stepAt, policy.steps[lastStep].waitMinutes, options_.minute))
                tell(alarm, rule, policy.steps[lastStep], notice::Escalated, lastStep + 1, 0);
            return;
        }
        const QDateTime since = lastRepeat > 0 ? repeatAt : stepAt;
        if (policy.repeatMinutes > 0 && now_ >= after(since, policy.repeatMinutes, options_.minute))
            tell(alarm, rule, policy.steps.last(), notice::Repeat, steps, lastRepeat + 1);
    }

    // A step's recipients, each once; those off call or disabled are skipped for this step.
    void tell(const AlarmRow& alarm, const Rule& rule, const Step& step, const QString& event, int number,
              int repeat) {
        QSet<qint64> seen;
        for (qint64 id : step.recipients) {
            const Recipient* r = setup_.recipient(id);
            // Ids with no recipient in the set-up get no notice at all; duplicate ids in a step
            // get one.
            if (!r || seen.contains(id))
                continue;
            seen.insert(id);
            // A recipient who is disabled or off call still gets a notice, marked skipped, so the
            // step is recorded for them.
            add(alarm, rule, id, event, number, repeat, !Reachable(setup_, *r, now_, options_.zone));
        }
    }

    // Everyone told of the activation under this rule hears of its end, once.
    void clear(const AlarmRow& alarm, const Rule& rule, const QList<Notice>& mine) {
        QSet<qint64> told, done;
        // Only recipients who really received a notice are told of the end; recipients who already
        // have a cleared notice are never told twice.
        for (const Notice& n : mine) {
            if (n.event == notice::Cleared)
                done.insert(n.recipient);
            else if (!n.skipped)
                told.insert(n.recipient);
        }
        // Sorted because QSet iteration order is unspecified, so the notices come out in a stable
        // order.
        QList<qint64> ids(told.begin(), told.end());
        std::sort(ids.begin(), ids.end());
        for (qint64 id : ids) {
            if (done.contains(id))
                continue;
            const Recipient* r = setup_.recipient(id);
            // Being on call does not matter for a clear; only a recipient who is removed or
            // disabled is skipped.
            add(alarm, rule, id, notice::Cleared, 0, 0, !r || r->disabled);
        }
    }

    void add(const AlarmRow& alarm, const Rule& rule, qint64 recipient, const QString& event, int step,
             int repeat, bool skipped) {
        // The id stays 0 and no message is set; created is the pass time, from which later waits
        // are counted.
        Notice n;
        n.recipient = recipient;
        n.alarm = alarm.id;
        n.activation = alarm.activation;
        n.event = event;
        n.rule = rule.id;
        n.step = step;
        n.repeat = repeat;
        n.skipped = skipped;
        n.created = now_;
        notices.append(n);
    }

    const Setup& setup_;
    const QDateTime& now_;
    const PlanOptions& options_;
};

} // namespace

const Recipient* Setup::recipient(qint64 id) const {
    return findById(recipients, id);
}

const Schedule* Setup::schedule(qint64 id) const {
    return findById(schedules, id);
}

const Policy* Setup::policy(qint64 id) const {
    return findById(policies, id);
}

bool OnCall(const Schedule& schedule, const QDateTime& wallClock) {
    // QDate::dayOfWeek gives Monday 1 to Sunday 7, so % 7 makes Sunday 0 to index days Sunday
    // first; Monday gives today 1 and yesterday 0.
    const int today = wallClock.date().dayOfWeek() % 7; // Sunday first
    const int yesterday = (today + 6) % 7;
    const int m = wallClock.time().hour() * 60 + wallClock.time().minute();
    const auto& now = schedule.days[size_t(today)];
    const auto& before = schedule.days[size_t(yesterday)];
    // On call if a period of today covers minute m, or a period of yesterday runs over midnight
    // into it.
    return std::any_of(now.begin(), now.end(), [m](const Period& p) { return fromThisDay(p, m); }) ||
           std::any_of(before.begin(), before.end(), [m](const Period& p) { return fromDayBefore(p, m); });
}

bool Matches(const Rule& rule, const QString& kind, const QString& serial, const std::optional<int>& point) {
    if (!rule.serial.isEmpty() && rule.serial != serial)
        return false;
    // A rule with a point set rejects an alarm with no point as well as one with another point.
    if (rule.point && point != rule.point)
        return false;
    return rule.kinds.isEmpty() || rule.kinds.contains(kind);
}

bool InMaintenance(const QList<Maintenance>& windows, const QString& serial, const QDateTime& utc) {
    return std::any_of(windows.begin(), windows.end(), [&](const Maintenance& w) {
        // A window with an empty serial covers every system; each window is half-open, [from, to).
        return (w.serial.isEmpty() || w.serial == serial) && w.from <= utc && utc < w.to;
    });
}

bool Reachable(const Setup& setup, const Recipient& recipient, const QDateTime& utc, const QTimeZone& zone) {
    if (recipient.disabled)
        return false;
    if (!recipient.schedule)
        return true;
    // A schedule removed under it leaves the recipient always on call, as one without.
    const Schedule* s = setup.schedule(*recipient.schedule);
    return !s || OnCall(*s, utc.toTimeZone(zone));
}

QList<Notice> Plan(const QList<AlarmRow>& alarms, const Setup& setup, const QList<Notice>& planned,
                   const QDateTime& now, const PlanOptions& options) {
    // Notices of an older activation, or of an alarm not in the list (the default -1), are
    // dropped, so a new activation starts its policy from step 1.
    QHash<qint64, int> activations;
    for (const AlarmRow& a : alarms)
        activations.insert(a.id, a.activation);
    // The notices of each alarm's current activation, by rule.
    QHash<QPair<qint64, qint64>, QList<Notice>> byAlarmRule;
    for (const Notice& n : planned) {
        if (activations.value(n.alarm, -1) == n.activation)
            byAlarmRule[{n.alarm, n.rule}].append(n);
    }
    Planner planner(setup, now, options);
    for (const AlarmRow& a : alarms) {
        // A shelvedUntil already past no longer shelves the alarm.
        const bool shelved = a.shelvedUntil.isValid() && a.shelvedUntil > now;
        if (shelved || a.activation <= 0 || InMaintenance(setup.maintenance, a.serial, now))
            continue;
        // Every matching rule plans on its own, with only its own earlier notices, so one alarm
        // may escalate under several rules at once.
        for (const Rule& rule : setup.rules) {
            const Policy* policy = setup.policy(rule.policy);
            if (rule.disabled || !policy || !Matches(rule, a.kind, a.serial, a.point))
                continue;
            planner.plan(a, rule, *policy, byAlarmRule.value({a.id, rule.id}));
        }
    }
    return planner.notices;
}

} // namespace alarms
