#include "alarms/AlarmState.h"

#include "alarms/AlarmWords.h"

#include <QHash>
#include <QSet>

namespace alarms {

std::optional<StateStep> Transition(const QString& from, int activation, Change change) {
    struct Row {
        const QString& from;
        Change change;
        const QString& to;
        bool activates;
    };
    static const Row table[] = {
        {state::Normal, Change::Active, state::Unack, true},
        {state::Unack, Change::Clear, state::ReturnedUnack, false},
        {state::Unack, Change::Acknowledge, state::Acked, false},
        {state::Acked, Change::Clear, state::Normal, false},
        {state::ReturnedUnack, Change::Active, state::Unack, true},
        {state::ReturnedUnack, Change::Acknowledge, state::Normal, false},
    };
    for (const Row& row : table) {
        if (row.from == from && row.change == change)
            return StateStep{row.to, activation + (row.activates ? 1 : 0)};
    }
    return std::nullopt;
}

std::chrono::seconds OnDelays::of(const QString& k) const {
    return k == kind::Offline ? offline : std::chrono::seconds(0);
}

namespace {

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

AlarmRow fresh(const Condition& c) {
    AlarmRow r;
    r.key = c.key;
    r.kind = c.kind;
    r.serial = c.serial;
    r.point = c.point;
    r.state = state::Normal;
    return r;
}

// The condition holds: seen from now on, active once past its on-delay, its value followed.
void hold(AlarmRow& r, const Condition& c, const QDateTime& now, const OnDelays& delays,
          QList<JournalEntry>& entries) {
    if (!r.seen.isValid())
        r.seen = now;
    if (r.active) {
        r.value = c.value;
        return;
    }
    if (r.seen.addSecs(delays.of(r.kind).count()) > now)
        return;
    // A state the table does not know (a row written by hand) starts anew.
    const StateStep step = Transition(r.state, r.activation, Change::Active)
                               .value_or(*Transition(state::Normal, r.activation, Change::Active));
    r.state = step.state;
    r.activation = step.activation;
    r.active = true;
    r.activeSince = now;
    r.clearedAt = QDateTime();
    r.text = c.text;
    r.value = c.value;
    // An acknowledgement is of an activation: the new one has none yet.
    r.ackBy.clear();
    r.ackAt = QDateTime();
    r.ackNote.clear();
    entries.append({r.key,
                    event::Active,
                    r.activation,
                    now,
                    {},
                    {{QStringLiteral("text"), c.text}, {QStringLiteral("value"), textOrNull(c.value)}}});
}

// The condition is known to hold no more.
void release(AlarmRow& r, const QDateTime& now, QList<JournalEntry>& entries) {
    r.seen = QDateTime();
    if (!r.active)
        return;
    r.state = Transition(r.state, r.activation, Change::Clear).value_or(StateStep{state::Normal}).state;
    r.active = false;
    r.clearedAt = now;
    entries.append(
        {r.key, event::Cleared, r.activation, now, {}, {{QStringLiteral("value"), textOrNull(r.value)}}});
}

// Whether the condition of a row that does not hold now has ended: its source is known; the
// server's silence only once a ping was served after the alarm began, for another station may still
// see the server silent, and the alarm must not flap between the two stations' views.
bool ended(const AlarmRow& r, const Evaluation& e) {
    if (!e.known(r.kind, r.serial, r.key))
        return false;
    return r.kind != kind::ServerSilent || !r.active ||
           (e.serverServedAt.isValid() && e.serverServedAt > r.activeSince);
}

// A shelving whose time has come ends by itself (no person in the journal).
void endShelving(AlarmRow& r, const QDateTime& now, QList<JournalEntry>& entries) {
    if (!r.shelvedUntil.isValid() || r.shelvedUntil > now)
        return;
    r.shelvedBy.clear();
    r.shelvedAt = QDateTime();
    r.shelvedUntil = QDateTime();
    r.shelveReason.clear();
    entries.append({r.key, event::Unshelved, r.activation, now, {}, {}});
}

void keep(TickPlan& plan, const AlarmRow* before, AlarmRow row, const QList<JournalEntry>& entries,
          const QDateTime& now) {
    if (before && *before == row)
        return;
    row.changed = now;
    (before ? plan.updates : plan.inserts).append(row);
    plan.journal.append(entries);
}

} // namespace

TickPlan Tick(const QList<AlarmRow>& rows, const Evaluation& evaluation, const QDateTime& now,
              const OnDelays& delays) {
    QHash<QString, const AlarmRow*> byKey;
    for (const AlarmRow& row : rows)
        byKey.insert(row.key, &row);
    TickPlan plan;
    QSet<QString> held;
    for (const Condition& c : evaluation.conditions) {
        held.insert(c.key);
        const AlarmRow* before = byKey.value(c.key);
        AlarmRow r = before ? *before : fresh(c);
        QList<JournalEntry> entries;
        hold(r, c, now, delays, entries);
        endShelving(r, now, entries);
        keep(plan, before, r, entries, now);
    }
    for (const AlarmRow& row : rows) {
        if (held.contains(row.key))
            continue;
        AlarmRow r = row;
        QList<JournalEntry> entries;
        // What is not known stays as it was: its live row comes back after the server's start.
        if (ended(row, evaluation))
            release(r, now, entries);
        endShelving(r, now, entries);
        keep(plan, &row, r, entries, now);
    }
    return plan;
}

} // namespace alarms
