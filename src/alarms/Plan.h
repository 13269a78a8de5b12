#pragma once

#include "alarms/AlarmState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <chrono>
#include <optional>

// Who must be told of which alarm, and when: the notification planner, a pure function of the alarms,
// the notifications' set-up, the notices planned before and the time (docs/alarms.md, "Planning").
// Times are UTC; the on-call schedules are the site's wall-clock time.
namespace alarms {

// A period of a day's on-call hours, in minutes of the wall-clock day: from start up to end; an end
// before the start runs over midnight into the next day, an end equal to the start is a whole day.
struct Period {
    int start = 0;
    int end = 0;
    bool operator==(const Period&) const = default;
};
// An on-call schedule: per day, Sunday first, up to two periods (as the loggers' own schedule).
struct Schedule {
    qint64 id = 0;
    QString name;
    std::array<QList<Period>, 7> days;
};
// Whether a schedule has its recipient on call at a wall-clock time.
bool OnCall(const Schedule& schedule, const QDateTime& wallClock);

struct Recipient {
    qint64 id = 0;
    QString name;
    QString email;                  // empty: none
    QString webhook;                // empty: none
    QString secret;                 // the webhook's HMAC key
    std::optional<qint64> schedule; // none: always on call
    bool disabled = false;
};

// How long a policy goes on: until the alarm is acknowledged, or also until it clears.
enum class Until { Ack, Clear };
struct Step {
    QList<qint64> recipients;
    int waitMinutes = 0; // after the step before; step 1 goes at once
    bool operator==(const Step&) const = default;
};
struct Policy {
    qint64 id = 0;
    QString name;
    QList<Step> steps;
    int repeatMinutes = 0; // the last step again every so often; 0: never
    Until until = Until::Ack;
};

struct Rule {
    qint64 id = 0;
    QString name;
    int order = 0;
    QString serial;           // empty: any system
    std::optional<int> point; // none: any
    QStringList kinds;        // empty: any
    int delaySeconds = 0;     // an alarm is notified only once active this long
    bool notifyClear = false; // a return-to-normal message to those told
    qint64 policy = 0;
    bool disabled = false;
};

struct Maintenance {
    qint64 id = 0;
    QString serial; // empty: every system, and the alarms of none
    QDateTime from, to;
};

// The notifications' set-up, as administrators keep it.
struct Setup {
    QList<Recipient> recipients;
    QList<Schedule> schedules;
    QList<Policy> policies;
    QList<Rule> rules;
    QList<Maintenance> maintenance;

    const Recipient* recipient(qint64 id) const;
    const Schedule* schedule(qint64 id) const;
    const Policy* policy(qint64 id) const;
};

// What a notice tells (Alarm_Notices.ANo_Event).
namespace notice {
inline const QString Active = QStringLiteral("active");
inline const QString Escalated = QStringLiteral("escalated");
inline const QString Repeat = QStringLiteral("repeat");
inline const QString Cleared = QStringLiteral("cleared");
inline const QStringList All = {Active, Escalated, Repeat, Cleared};
} // namespace notice

// What one recipient must be told of one activation of an alarm, under one rule. A recipient off
// call or disabled when the step came is kept as a skipped notice: the step happened, and that
// recipient is not told of it later.
struct Notice {
    qint64 id = 0;
    qint64 recipient = 0;
    qint64 alarm = 0;
    int activation = 0;
    QString event;
    qint64 rule = 0;
    int step = 0;   // 1.. the policy's step; 0 for cleared
    int repeat = 0; // 1.. the n-th repeat of the last step; 0 otherwise
    bool skipped = false;
    QDateTime created;
    std::optional<qint64> message; // the message that told it; none: not yet
    bool operator==(const Notice&) const = default;
};

// The length of the set-up's units, and the site's clock for the schedules. Tests shrink the units.
struct PlanOptions {
    std::chrono::milliseconds second{1000};  // of a rule's delay
    std::chrono::milliseconds minute{60000}; // of a policy's waits and repeats
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// Whether a rule takes an alarm: its system, its point and its kind.
bool Matches(const Rule& rule, const QString& kind, const QString& serial, const std::optional<int>& point);
// Whether a maintenance window covers a system (empty: an alarm of no system) at a time.
bool InMaintenance(const QList<Maintenance>& windows, const QString& serial, const QDateTime& utc);
// Whether a recipient may be told now: enabled and on call.
bool Reachable(const Setup& setup, const Recipient& recipient, const QDateTime& utc, const QTimeZone& zone);

// The notices to plan now, besides those planned before (of the alarms' current activations; older
// ones are ignored). At most one step or repeat per alarm and rule each time: the next one is
// counted from when this one was planned.
QList<Notice> Plan(const QList<AlarmRow>& alarms, const Setup& setup, const QList<Notice>& planned,
                   const QDateTime& now, const PlanOptions& options = {});

} // namespace alarms
