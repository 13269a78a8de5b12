/*
 * Reports the local wall-clock time stamped as UTC, so later arithmetic applies no zone shifts.
 */
#include "ui/Clock.h"

namespace ui {

QDateTime naive(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime SystemClock::now() const {
    const QDateTime local = QDateTime::currentDateTime();
    return naive(local.date(), local.time());
}

} // namespace ui
