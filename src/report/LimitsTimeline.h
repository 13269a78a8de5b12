#pragma once

#include "report/Figures.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// The limits a sensor had over time, as the audit trail tells it: the settings of a registration
// (all limits from then on) and the changes of settings (a limit's value before and after). The
// current limits of Sensors_Info stand for the time before the first entry that says otherwise.
// A contact's limits are its alarm ("contactAlarm": none, when open, when closed; contactLimits).
namespace report {

enum class LimitKind { Maximum, Minimum };

// One thing an entry says about one limit of one sensor.
struct LimitFact {
    qint64 time = 0; // wall-clock seconds, local time
    int sensor = 0;  // 1..20
    LimitKind kind = LimitKind::Maximum;
    std::optional<LimitValue> before; // what held before it, when the entry says (a change does)
    LimitValue after;                 // what holds from it on
    bool contact = false;             // said by a contact's alarm, not by its limits
    bool operator==(const LimitFact&) const = default;
};

// A limit as the settings file writes it: "30.0" (a decimal comma is read too), "" for a limit not
// in use. Nothing when the text is neither.
std::optional<LimitValue> parseLimit(const QString& text);

// A contact's alarm as the settings file writes it ("Καμία", "Ανοιχτή", "Κλειστή"); nothing for
// another text.
std::optional<ContactAlarm> parseContactAlarm(const QString& text);

// The facts about limits in the details of a trail entry: a registration's settings (`register`:
// settings.sensors[i].maximum / .minimum / .contactAlarm, sensor i + 1) or a change of settings
// (`settings`: changes with the field "sensors[N].maximum", ".minimum" or ".contactAlarm"). An alarm
// says both limits of a contact. Values that cannot be read say nothing. None for other entries.
std::vector<LimitFact> limitFacts(const QString& action, const QJsonObject& details, qint64 time);

// The limits in force over [from, to] for one sensor: its current limits, then its facts in the
// order the trail holds them. Each limit, until the first fact about it, has the value that fact
// says held before it, or else the current one. The first span begins at `from`; a span follows
// for every time in (from, to] at which a limit changed. Facts after `to` are left out.
LimitsTimeline limitsTimeline(const Limits& current, const std::vector<LimitFact>& facts, qint64 from,
                              qint64 to);

} // namespace report
