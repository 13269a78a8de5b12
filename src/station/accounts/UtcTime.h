#pragma once

#include "db/DbConnection.h"

#include <QDateTime>
#include <QVariant>

// The accounts' own times (users, sessions, log-in locks) are UTC to the second in the database:
// a session's or a lock's length must not change when the clocks go back an hour.
namespace station {

// Now, in UTC, to the second: as the database keeps it.
inline QDateTime UtcNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
}

// A column the accounts wrote in UTC.
inline QDateTime UtcOf(const QVariant& value) {
    QDateTime t = db::toDateTime(value);
    t.setTimeSpec(Qt::UTC);
    return t;
}

} // namespace station
