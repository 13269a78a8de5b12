#include "base/Clock.h"

namespace base {

QDateTime naive(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime SystemClock::now() const {
    const QDateTime local = QDateTime::currentDateTime();
    return naive(local.date(), local.time());
}

} // namespace base
