#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A report period's bounds as an operator types them, in local wall-clock time: a date
// (YYYY-MM-DD) or a date and time (YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS, a blank for the "T"
// too). A date alone begins the period at its midnight and ends it at its last second, so that
// 2026-01-01 to 2026-01-31 is the whole of January.
namespace report {

enum class Bound { Start, End };

// The naive date-time (base::naive) the text names; nothing when it names none.
std::optional<QDateTime> parseBound(const QString& text, Bound bound);

} // namespace report
