#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>
#include <string_view>

// Wall-clock date-times as the loggers report them and the database keeps them: no zone. The
// station counts them as seconds since 1970-01-01 00:00:00 read as if it were UTC, so that a day
// always has 86,400 of them and no summer-time change bends a plot.
namespace station::data {

// "YYYY-MM-DD HH:MM:SS" text and naive date-times as seconds (base/Clock.h).
using base::wallSeconds;

// A date-time parameter of a request: "YYYY-MM-DDTHH:MM:SS" (or a blank for the "T", or a date alone
// meaning its midnight); nothing when it is not one.
std::optional<QDateTime> parseWallTime(const QString& text);
// Database values for JSON: a date-time as "YYYY-MM-DDTHH:MM:SS", a real, an integer; null for a
// NULL (or an invalid date-time).
QJsonValue jsonTime(const QDateTime& time);
QJsonValue jsonReal(const QVariant& value);
QJsonValue jsonInteger(const QVariant& value);

// The audit trail keeps UTC ("YYYY-MM-DDTHH:MM:SS.zzzZ"). A time of the trail as this machine's
// wall-clock time for JSON (null when it is not one), and a wall-clock time of a request parameter as
// the trail's, to compare with its times.
QJsonValue jsonTrailTime(const QString& utc);
QString trailTime(const QDateTime& wall);

} // namespace station::data
