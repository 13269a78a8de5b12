#include "report/LimitsTimeline.h"

#include "audit/AuditTrail.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace report {

namespace {

const QString Maximum = QStringLiteral("maximum");
const QString Minimum = QStringLiteral("minimum");

std::optional<LimitKind> kindOf(const QString& key) {
    if (key == Maximum)
        return LimitKind::Maximum;
    if (key == Minimum)
        return LimitKind::Minimum;
    return std::nullopt;
}

// A registration: every limit of every sensor from its time on.
void registrationFacts(const QJsonObject& details, qint64 time, std::vector<LimitFact>& facts) {
    const QJsonArray sensors = details[QStringLiteral("settings")][QStringLiteral("sensors")].toArray();
    for (qsizetype i = 0; i < sensors.size(); ++i) {
        const QJsonObject sensor = sensors[i].toObject();
        for (const LimitKind kind : {LimitKind::Maximum, LimitKind::Minimum}) {
            const QJsonValue text = sensor[kind == LimitKind::Maximum ? Maximum : Minimum];
            if (!text.isString())
                continue;
            if (const std::optional<LimitValue> value = parseLimit(text.toString()))
                facts.push_back({time, int(i) + 1, kind, std::nullopt, *value});
        }
    }
}

// A change of settings: the limits it changed, before and after.
void changeFacts(const QJsonObject& details, qint64 time, std::vector<LimitFact>& facts) {
    static const QRegularExpression field(QStringLiteral("^sensors\\[(\\d+)\\]\\.(maximum|minimum)$"));
    for (const QJsonValue& item : details[QStringLiteral("changes")].toArray()) {
        const QJsonObject change = item.toObject();
        const QRegularExpressionMatch m = field.match(change[QStringLiteral("field")].toString());
        const QJsonValue before = change[QStringLiteral("before")];
        const QJsonValue after = change[QStringLiteral("after")];
        if (!m.hasMatch() || !before.isString() || !after.isString())
            continue;
        const std::optional<LimitValue> was = parseLimit(before.toString());
        const std::optional<LimitValue> is = parseLimit(after.toString());
        if (!was || !is)
            continue;
        facts.push_back({time, m.captured(1).toInt(), *kindOf(m.captured(2)), was, *is});
    }
}

LimitValue& slot(Limits& limits, LimitKind kind) {
    return kind == LimitKind::Maximum ? limits.maximum : limits.minimum;
}

} // namespace

std::optional<LimitValue> parseLimit(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return LimitValue();
    bool ok = false;
    const double value = QString(t).replace(u',', u'.').toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return LimitValue(value);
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
    Limits state = current;
    bool said[2] = {false, false};
    for (const LimitFact& f : facts) {
        bool& first = said[f.kind == LimitKind::Maximum ? 0 : 1];
        if (!first && f.before)
            slot(state, f.kind) = *f.before;
        first = true;
    }
    LimitsTimeline timeline{{from, state}};
    for (const LimitFact& f : facts) {
        if (f.time > to)
            continue;
        slot(state, f.kind) = f.after;
        if (state == timeline.back().limits)
            continue;
        // Entries keep their order even where a clock was set back.
        const qint64 at = std::max(f.time, timeline.back().from);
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
