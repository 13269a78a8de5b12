/*
 * Parses a period bound written as a date with an optional time of hours and minutes (seconds
 * optional), separated by T or a space. A bare date starts at 00:00, or ends at 23:59:59 when it
 * is an end. Text that does not match the pattern, or names an impossible date or time, gives
 * nothing.
 */
#include "report/Period.h"

#include "base/Clock.h"

#include <QRegularExpression>

namespace report {

std::optional<QDateTime> parseBound(const QString& text, Bound bound) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    QTime time = bound == Bound::End ? QTime(23, 59, 59) : QTime(0, 0);
    if (m.hasCaptured(2))
        time =
            QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.hasCaptured(4) ? m.captured(4).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return base::naive(date, time);
}

} // namespace report
