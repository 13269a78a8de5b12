/*
 * Reads the set-up's JSON fields (schedule periods, policy steps, rule kinds, a policy's until)
 * and writes them back in the same shape. Each parser returns nothing on the first problem it
 * finds and, when the caller gives a FieldFault, fills it with the field's path and a Greek
 * message for the administrator. The writers produce JSON that the matching parser reads back to
 * the same value. ParseClock and ClockText turn clock strings into minutes of the day and back.
 */
#include "alarms/PlanSetup.h"

#include "alarms/AlarmWords.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace alarms {

namespace {

// Index d matches Schedule::days, Sunday first, and gives the JSON key for that day.
const std::array<QString, 7> DayKeys = {QStringLiteral("sunday"),   QStringLiteral("monday"),
                                        QStringLiteral("tuesday"),  QStringLiteral("wednesday"),
                                        QStringLiteral("thursday"), QStringLiteral("friday"),
                                        QStringLiteral("saturday")};
// The Greek day names used in the messages, in the same order as DayKeys.
const std::array<QString, 7> DayWords = {QStringLiteral("Κυριακή"), QStringLiteral("Δευτέρα"),
                                         QStringLiteral("Τρίτη"),   QStringLiteral("Τετάρτη"),
                                         QStringLiteral("Πέμπτη"),  QStringLiteral("Παρασκευή"),
                                         QStringLiteral("Σάββατο")};

constexpr int MostSteps = 10;
constexpr int MostRecipients = 50;

// Sets the fault only when one was asked for; callers return the empty optional at once, so only
// the first fault is reported.
template <class T> std::optional<T> fail(FieldFault* fault, const QString& field, const QString& text) {
    if (fault)
        *fault = {field, text};
    return std::nullopt;
}

// A whole number of a JSON value within [low, high].
std::optional<int> wholeNumber(const QJsonValue& v, int low, int high) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Rejects fractions and out-of-range values: 15.0 gives 15, while 2.5 or -1 (with low 1) gives
    // nothing.
    if (d != double(qint64(d)) || d < low || d > high)
        return std::nullopt;
    return int(d);
}

std::optional<QList<Period>> parseDay(const QJsonValue& value, int d, FieldFault* fault) {
    const QString field = QStringLiteral("periods.") + DayKeys[size_t(d)];
    const QString shape = QStringLiteral("Οι ώρες της ημέρας «%1» γράφονται ως έως δύο περίοδοι "
                                         "[\"ΩΩ:ΛΛ\",\"ΩΩ:ΛΛ\"] (από, έως).")
                              .arg(DayWords[size_t(d)]);
    // More than two periods a day is refused, matching the limit in Schedule.
    if (!value.isArray() || value.toArray().size() > 2)
        return fail<QList<Period>>(fault, field, shape);
    QList<Period> periods;
    for (const QJsonValue& p : value.toArray()) {
        const QJsonArray times = p.toArray();
        // A period that is not a two-element array gives an empty times array, so it fails the
        // size check.
        if (!p.isArray() || times.size() != 2)
            return fail<QList<Period>>(fault, field, shape);
        const std::optional<int> start = ParseClock(times[0].toString());
        const std::optional<int> end = ParseClock(times[1].toString());
        // A value that is not a string becomes an empty string and fails ParseClock; the message
        // quotes the end when the start parsed, or else the start.
        if (!start || !end)
            return fail<QList<Period>>(
                fault, field,
                QStringLiteral("Η ώρα «%1» της ημέρας «%2» δεν είναι της μορφής ΩΩ:ΛΛ (00:00 έως 23:59).")
                    .arg((start ? times[1] : times[0]).toVariant().toString(), DayWords[size_t(d)]));
        // Start and end are not compared: an end before the start is an overnight period and an
        // equal end is a whole day.
        periods.append({*start, *end});
    }
    return periods;
}

} // namespace

std::optional<int> ParseClock(const QString& text) {
    // Needs exactly two digits each: "8:00" and "24:00" are refused, and "22:30" gives 22 × 60 +
    // 30 = 1350.
    static const QRegularExpression clock(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch m = clock.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

QString ClockText(int minutes) {
    // The reverse of ParseClock for 0 to 1439, zero-padded: 1350 gives "22:30".
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::array<QList<Period>, 7>> ParsePeriods(const QJsonValue& value, FieldFault* fault) {
    using Days = std::array<QList<Period>, 7>;
    if (!value.isObject())
        return fail<Days>(fault, QStringLiteral("periods"),
                          QStringLiteral("Το πεδίο «Περίοδοι» γράφεται ανά ημέρα, από sunday έως saturday."));
    const QJsonObject o = value.toObject();
    // Unknown keys are refused before any day is read, so a misspelt day is never silently taken
    // to mean no hours.
    for (const QString& key : o.keys()) {
        if (std::find(DayKeys.begin(), DayKeys.end(), key) == DayKeys.end())
            return fail<Days>(
                fault, QStringLiteral("periods.") + key,
                QStringLiteral("Το πεδίο «Περίοδοι» δεν έχει ημέρα «%1»: οι ημέρες είναι sunday, "
                               "monday, tuesday, wednesday, thursday, friday, saturday.")
                    .arg(key));
    }
    Days days;
    for (int d = 0; d < 7; ++d) {
        // A day that is left out keeps an empty list, so there is no on-call time that day.
        if (!o.contains(DayKeys[size_t(d)]))
            continue;
        const std::optional<QList<Period>> day = parseDay(o.value(DayKeys[size_t(d)]), d, fault);
        if (!day)
            return std::nullopt;
        days[size_t(d)] = *day;
    }
    return days;
}

QJsonObject PeriodsJson(const std::array<QList<Period>, 7>& days) {
    QJsonObject o;
    // All seven days are written, empty ones as [], and ParsePeriods reads them back the same.
    for (int d = 0; d < 7; ++d) {
        QJsonArray periods;
        for (const Period& p : days[size_t(d)])
            periods.append(QJsonArray{ClockText(p.start), ClockText(p.end)});
        o.insert(DayKeys[size_t(d)], periods);
    }
    return o;
}

std::optional<QList<Step>> ParseSteps(const QJsonValue& value, FieldFault* fault) {
    const QString field = QStringLiteral("steps");
    // Limited to 1 to MostSteps steps; fault fields number steps from 1, as in "steps[1]".
    if (!value.isArray() || value.toArray().isEmpty() || value.toArray().size() > MostSteps)
        return fail<QList<Step>>(
            fault, field, QStringLiteral("Το πεδίο «Βήματα» χρειάζεται 1 έως %1 βήματα.").arg(MostSteps));
    QList<Step> steps;
    for (const QJsonValue& v : value.toArray()) {
        const int number = int(steps.size()) + 1;
        const QString at = QStringLiteral("steps[%1]").arg(number);
        const QJsonObject o = v.toObject();
        const QJsonArray ids = o.value(QStringLiteral("recipients")).toArray();
        // A step that is not an object yields an empty recipients array and is reported as a
        // recipients fault; the 50-recipient limit is checked before duplicates are dropped.
        if (!v.isObject() || ids.isEmpty() || ids.size() > MostRecipients)
            return fail<QList<Step>>(
                fault, at + QStringLiteral(".recipients"),
                QStringLiteral(
                    "Το βήμα %1 χρειάζεται 1 έως %2 παραλήπτες («recipients»: τους αριθμούς τους).")
                    .arg(number)
                    .arg(MostRecipients));
        Step step;
        for (const QJsonValue& id : ids) {
            const std::optional<int> recipient = wholeNumber(id, 1, std::numeric_limits<int>::max());
            if (!recipient)
                return fail<QList<Step>>(
                    fault, at + QStringLiteral(".recipients"),
                    QStringLiteral("Το βήμα %1 αναφέρει παραλήπτη που δεν είναι αριθμός: %2")
                        .arg(number)
                        .arg(id.toVariant().toString()));
            // Duplicate ids are dropped and the first position is kept; ids must lie from 1 to the
            // int maximum.
            if (!step.recipients.contains(*recipient))
                step.recipients.append(*recipient);
        }
        const QJsonValue wait = o.value(QStringLiteral("waitMinutes"));
        // A missing waitMinutes is 0, but a null or wrong value is refused.
        const std::optional<int> minutes = wait.isUndefined() ? 0 : wholeNumber(wait, 0, LongestWaitMinutes);
        if (!minutes)
            return fail<QList<Step>>(
                fault, at + QStringLiteral(".waitMinutes"),
                QStringLiteral("Η αναμονή του βήματος %1 («waitMinutes») είναι ακέραιος αριθμός "
                               "λεπτών από 0 έως %2.")
                    .arg(number)
                    .arg(LongestWaitMinutes));
        step.waitMinutes = *minutes;
        steps.append(step);
    }
    return steps;
}

QJsonArray StepsJson(const QList<Step>& steps) {
    QJsonArray a;
    for (const Step& s : steps) {
        QJsonArray ids;
        for (qint64 id : s.recipients)
            ids.append(id);
        // waitMinutes is always written, even 0.
        a.append(
            QJsonObject{{QStringLiteral("recipients"), ids}, {QStringLiteral("waitMinutes"), s.waitMinutes}});
    }
    return a;
}

std::optional<QStringList> ParseKinds(const QJsonValue& value, FieldFault* fault) {
    // A null or missing field means any kind (the empty list Matches accepts); an empty array is
    // refused, so "none" cannot be stored.
    if (value.isNull() || value.isUndefined())
        return QStringList();
    const QString known = kind::All.join(QStringLiteral(", "));
    if (!value.isArray() || value.toArray().isEmpty())
        return fail<QStringList>(
            fault, QStringLiteral("kinds"),
            QStringLiteral("Το πεδίο «Είδη» είναι λίστα ειδών συναγερμού (%1), ή null για "
                           "όλα.")
                .arg(known));
    QStringList kinds;
    for (const QJsonValue& v : value.toArray()) {
        if (!kind::All.contains(v.toString()))
            return fail<QStringList>(
                fault, QStringLiteral("kinds"),
                QStringLiteral("Το πεδίο «Είδη» έχει άγνωστο είδος «%1»: τα είδη είναι %2.")
                    .arg(v.toVariant().toString(), known));
        // Duplicates are dropped and first-seen order is kept.
        if (!kinds.contains(v.toString()))
            kinds.append(v.toString());
    }
    return kinds;
}

std::optional<Until> ParseUntil(const QJsonValue& value, FieldFault* fault) {
    // Any other value, including one that is not a string, is a fault.
    if (value.toString() == u"ack")
        return Until::Ack;
    if (value.toString() == u"clear")
        return Until::Clear;
    return fail<Until>(fault, QStringLiteral("until"),
                       QStringLiteral("Το πεδίο «Έως» («until») είναι ack (έως την επιβεβαίωση) ή clear (έως "
                                      "την επιβεβαίωση ή τη λήξη του συναγερμού)."));
}

QString UntilKey(Until until) {
    // Every value other than Until::Clear is written as "ack".
    return until == Until::Clear ? QStringLiteral("clear") : QStringLiteral("ack");
}

} // namespace alarms
