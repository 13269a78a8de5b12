#pragma once

#include "alarms/Plan.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The set-up's structured fields as JSON, one form for the tables (ASc_Periods, APo_Steps,
// ARu_Kinds), the API and the planner: read with what is wrong said in Greek, naming the field.
namespace alarms {

// What is wrong with a field: the Greek text for the administrator, and the field for the log.
struct FieldFault {
    QString field;
    QString text;
};

// "HH:MM" (00:00 to 23:59) as minutes of the day.
std::optional<int> ParseClock(const QString& text);
QString ClockText(int minutes);

// {"sunday": [["08:00","16:00"], ["22:00","06:00"]], "monday": [], …}: up to two periods a day; a day
// left out has none.
std::optional<std::array<QList<Period>, 7>> ParsePeriods(const QJsonValue& value, FieldFault* fault);
QJsonObject PeriodsJson(const std::array<QList<Period>, 7>& days);

// [{"recipients": [ids], "waitMinutes": n}]: 1 to 10 steps of 1 to 50 recipients; the waits 0 to a
// week. Whether the recipients exist is for the caller to check.
std::optional<QList<Step>> ParseSteps(const QJsonValue& value, FieldFault* fault);
QJsonArray StepsJson(const QList<Step>& steps);

// A list of kinds (kind::All), at least one; null: any kind (an empty list).
std::optional<QStringList> ParseKinds(const QJsonValue& value, FieldFault* fault);

// "ack" or "clear".
std::optional<Until> ParseUntil(const QJsonValue& value, FieldFault* fault);
QString UntilKey(Until until);

// The longest wait of a step or a repeat, in minutes: a week.
inline constexpr int LongestWaitMinutes = 7 * 24 * 60;

} // namespace alarms
