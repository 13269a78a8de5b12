#pragma once

#include "alarms/Conditions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The alarms' states (ISA-18.2) and what one tick of the engine changes: pure, from the rows as
// read, the conditions that hold and the time (docs/alarms.md, "States", "On-delay").
namespace alarms {

// What happens to an alarm.
enum class Change {
    Active,      // its condition holds (past its on-delay)
    Clear,       // its condition no longer holds
    Acknowledge, // an operator acknowledged it
};

struct StateStep {
    QString state;
    int activation = 0; // counts up at each new activation
    bool operator==(const StateStep&) const = default;
};

// The state after a change: normal → unack on activation; unack → rtn-unack on clearing, → acked
// on acknowledgement; acked → normal on clearing; rtn-unack → unack (a new activation) or → normal
// on acknowledgement. Nothing for a change the state does not take (an unknown state neither).
std::optional<StateStep> Transition(const QString& state, int activation, Change change);

// How long a condition must hold before it is an alarm.
struct OnDelays {
    std::chrono::seconds offline{120}; // a logger that misses a cycle or two is no alarm
    std::chrono::seconds of(const QString& kind) const;
};

// A row of Alarms. Times in UTC, to the second; an invalid time is a null.
struct AlarmRow {
    qint64 id = 0; // 0: not written yet
    QString key, kind, serial;
    std::optional<int> point;
    QString state;
    bool active = false;
    QDateTime seen; // since when the condition holds; null while it does not
    int activation = 0;
    QDateTime activeSince, clearedAt;
    QString text, value;
    QString ackBy;
    QDateTime ackAt;
    QString ackNote;
    QString shelvedBy;
    QDateTime shelvedAt, shelvedUntil;
    QString shelveReason;
    QDateTime changed;
    bool operator==(const AlarmRow&) const = default;

    // Shelved at `now`: its end is still to come.
    bool shelved(const QDateTime& now) const { return shelvedUntil.isValid() && shelvedUntil > now; }
};

// An entry of Alarm_Journal, for the alarm of `key`.
struct JournalEntry {
    QString key;
    QString event; // alarms::event
    int activation = 0;
    QDateTime time;
    QString person; // empty: the station's own doing
    QJsonObject details;
    bool operator==(const JournalEntry&) const = default;
};

// What one tick writes: new rows, changed rows (whole), and the journal's entries, in that order.
struct TickPlan {
    QList<AlarmRow> inserts;
    QList<AlarmRow> updates;
    QList<JournalEntry> journal;
    bool empty() const { return inserts.isEmpty() && updates.isEmpty() && journal.isEmpty(); }
};

// One tick: the rows as read (every row of a condition that holds, and every row that is active,
// seen or shelved: the rest has nothing to change), what holds, and now (UTC, to the second).
// A condition becomes active once it has held for its on-delay, clears when it is known to hold
// no more, and a shelving ends at its time.
TickPlan Tick(const QList<AlarmRow>& rows, const Evaluation& evaluation, const QDateTime& now,
              const OnDelays& delays);

} // namespace alarms
