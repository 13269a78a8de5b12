/*
 * Parses the date-time parameters of requests and turns database and audit-trail values into JSON,
 * moving between the station's zoneless wall-clock times and the trail's UTC text.
 */
#include "station/data/WallTime.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"

namespace station::data {

std::optional<QDateTime> parseWallTime(const QString& text) {
    const QString t = text.trimmed();
    QDateTime parsed;
    // The length picks the form: 10 characters is a date alone, 19 is a date and time with a "T"
    // or a blank at index 10; any other length fails.
    if (t.size() == 10) {
        const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            parsed = base::naive(date, QTime(0, 0));
    } else if (t.size() == 19 && (t[10] == u'T' || t[10] == u' ')) {
        const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss"));
        if (date.isValid() && time.isValid())
            parsed = base::naive(date, time);
    }
    // A bad date or time in either form leaves parsed invalid, giving nothing.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QJsonValue jsonTime(const QDateTime& time) {
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QJsonValue jsonReal(const QVariant& value) {
    // A NULL from the database and an invalid variant both become JSON null.
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toDouble());
}

QJsonValue jsonInteger(const QVariant& value) {
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toLongLong());
}

QJsonValue jsonTrailTime(const QString& utc) {
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    // The trail's UTC is turned into this machine's local time before it is formatted like a
    // database time.
    return time.isValid() ? jsonTime(time.toLocalTime()) : QJsonValue();
}

QString trailTime(const QDateTime& wall) {
    // The zoneless digits are read as this machine's local time, so TimeText can render them in
    // the trail's own form.
    return audit::TimeText(QDateTime(wall.date(), wall.time(), Qt::LocalTime));
}

} // namespace station::data
