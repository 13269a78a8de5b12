/*
 * Turns audit trail entries into facts about limits, and those facts into one sensor's timeline of
 * limits. limitFacts dispatches on the action. A registration gives a fact with no before value
 * for each readable limit text of each sensor. A settings change gives before/after facts for
 * fields that match the sensor field pattern. settingFacts expands a contact alarm into both
 * limits. limitsTimeline first rewinds the current limits to what the earliest fact about each
 * kind says held before, then replays the facts to build the spans.
 */
#include "report/LimitsTimeline.h"

#include "audit/AuditTrail.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace report {

namespace {

const QString Maximum = QStringLiteral("maximum");
const QString Minimum = QStringLiteral("minimum");
const QString ContactAlarmKey = QStringLiteral("contactAlarm");

// What a setting of one sensor says of its limits: a limit's text, or a contact's alarm (both
// limits). Nothing from a text that cannot be read. `before` is the text that held before it, when
// the entry says.
void settingFacts(qint64 time, int sensor, const QString& key, const std::optional<QString>& before,
                  const QString& after, std::vector<LimitFact>& facts) {
    if (key == ContactAlarmKey) {
        const std::optional<ContactAlarm> is = parseContactAlarm(after);
        const std::optional<ContactAlarm> was = before ? parseContactAlarm(*before) : std::nullopt;
        // A registration has no before text, so only the after text must parse; a change needs
        // both texts readable.
        if (!is || (before && !was))
            return;
        const Limits now = contactLimits(*is);
        // Keeps an unknown before (a registration) as nullopt, apart from a known before whose
        // limit was simply not in use.
        const auto then = [&was](LimitValue Limits::*limit) -> std::optional<LimitValue> {
            return was ? std::optional<LimitValue>(contactLimits(*was).*limit) : std::nullopt;
        };
        facts.push_back({time, sensor, LimitKind::Maximum, then(&Limits::maximum), now.maximum, true});
        facts.push_back({time, sensor, LimitKind::Minimum, then(&Limits::minimum), now.minimum, true});
        return;
    }
    if (key != Maximum && key != Minimum)
        return;
    const std::optional<LimitValue> is = parseLimit(after);
    const std::optional<LimitValue> was = before ? parseLimit(*before) : std::nullopt;
    if (!is || (before && !was))
        return;
    facts.push_back(
        {time, sensor, key == Maximum ? LimitKind::Maximum : LimitKind::Minimum, was, *is, false});
}

// A registration: every limit of every sensor from its time on.
void registrationFacts(const QJsonObject& details, qint64 time, std::vector<LimitFact>& facts) {
    const QJsonArray sensors = details[QStringLiteral("settings")][QStringLiteral("sensors")].toArray();
    // Array position i is sensor i + 1; a key whose value is not a string is skipped.
    for (qsizetype i = 0; i < sensors.size(); ++i) {
        const QJsonObject sensor = sensors[i].toObject();
        for (const QString& key : {Maximum, Minimum, ContactAlarmKey}) {
            if (sensor[key].isString())
                settingFacts(time, int(i) + 1, key, std::nullopt, sensor[key].toString(), facts);
        }
    }
}

// A change of settings: the limits it changed, before and after.
void changeFacts(const QJsonObject& details, qint64 time, std::vector<LimitFact>& facts) {
    // Only whole field names match. The captured index is used as the sensor number exactly as
    // written, without the + 1 shift of registrations.
    static const QRegularExpression field(
        QStringLiteral("^sensors\\[(\\d+)\\]\\.(maximum|minimum|contactAlarm)$"));
    for (const QJsonValue& item : details[QStringLiteral("changes")].toArray()) {
        const QJsonObject change = item.toObject();
        const QRegularExpressionMatch m = field.match(change[QStringLiteral("field")].toString());
        const QJsonValue before = change[QStringLiteral("before")];
        const QJsonValue after = change[QStringLiteral("after")];
        // A change whose before or after is not text says nothing.
        if (m.hasMatch() && before.isString() && after.isString())
            settingFacts(time, m.captured(1).toInt(), m.captured(2), before.toString(), after.toString(),
                         facts);
    }
}

LimitValue& slot(Limits& limits, LimitKind kind) {
    return kind == LimitKind::Maximum ? limits.maximum : limits.minimum;
}

} // namespace

std::optional<LimitValue> parseLimit(const QString& text) {
    const QString t = text.trimmed();
    // Empty or blank text means the limit is not in use, which differs from unreadable text
    // (nullopt). For example, " 30,5 " reads as 30.5.
    if (t.isEmpty())
        return LimitValue();
    bool ok = false;
    const double value = QString(t).replace(u',', u'.').toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return LimitValue(value);
}

std::optional<ContactAlarm> parseContactAlarm(const QString& text) {
    const QString t = text.trimmed();
    if (t == QStringLiteral("Καμία"))
        return ContactAlarm::None;
    // The open and closed texts are those db::contactStateText gives for 1 and 0.
    if (t == db::contactStateText(1))
        return ContactAlarm::Open;
    if (t == db::contactStateText(0))
        return ContactAlarm::Closed;
    return std::nullopt;
}

std::vector<LimitFact> limitFacts(const QString& action, const QJsonObject& details, qint64 time) {
    std::vector<LimitFact> facts;
    if (action == audit::action::Register)
        registrationFacts(details, time, facts);
    else if (action == audit::action::Settings)
        changeFacts(details, time, facts);
    return facts;
}

LimitsTimeline limitsTimeline(const Limits& current, const std::vector<LimitFact>& facts, qint64 from,
                              qint64 to) {
    // Example: current maximum 30, one fact at time 100 with maximum before 25 and after 30,
    // period 0 to 200. The state rewinds to 25, the first span is {0, max 25}, and the fact adds
    // {100, max 30}.
    Limits state = current;
    // Tracks, per kind (0 maximum, 1 minimum), whether its first fact has been seen. Only that
    // first fact's before value rewinds the state, even when the fact lies after `to`.
    bool said[2] = {false, false};
    for (const LimitFact& f : facts) {
        bool& first = said[f.kind == LimitKind::Maximum ? 0 : 1];
        if (!first && f.before)
            slot(state, f.kind) = *f.before;
        first = true;
    }
    // The timeline is never empty, because a span is removed only when more than one exists.
    LimitsTimeline timeline{{from, state}};
    for (const LimitFact& f : facts) {
        if (f.time > to)
            continue;
        slot(state, f.kind) = f.after;
        // A fact that restates the limits already in force adds no span.
        if (state == timeline.back().limits)
            continue;
        // Entries keep their order even where a clock was set back.
        const qint64 at = std::max(f.time, timeline.back().from);
        // Facts at the same time, such as the two limits of a contact alarm, merge into one span.
        if (timeline.back().from == at)
            timeline.back().limits = state;
        else
            timeline.push_back({at, state});
        // A change undone at the same time leaves the span as the one before it.
        if (timeline.size() > 1 && timeline.back().limits == timeline[timeline.size() - 2].limits)
            timeline.pop_back();
    }
    return timeline;
}

} // namespace report
