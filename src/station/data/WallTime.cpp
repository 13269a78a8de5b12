#include "station/data/WallTime.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"

namespace station::data {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool digits(std::string_view text, size_t at, size_t count, unsigned* value) {
    unsigned v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + unsigned(text[i] - '0');
    }
    *value = v;
    return true;
}

} // namespace

std::optional<qint64> wallSeconds(std::string_view text) {
    // Read by hand: a plot of a year reads half a million of them.
    unsigned y, mo, d, h, mi, s;
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':' || !digits(text, 0, 4, &y) || !digits(text, 5, 2, &mo) ||
        !digits(text, 8, 2, &d) || !digits(text, 11, 2, &h) || !digits(text, 14, 2, &mi) ||
        !digits(text, 17, 2, &s) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

std::optional<QDateTime> parseWallTime(const QString& text) {
    const QString t = text.trimmed();
    QDateTime parsed;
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
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toDouble());
}

QJsonValue jsonInteger(const QVariant& value) {
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toLongLong());
}

qint64 wallSeconds(const QDateTime& time) {
    // Naive date-times are held in UTC with the wall-clock fields.
    return time.toSecsSinceEpoch();
}

QJsonValue jsonTrailTime(const QString& utc) {
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return time.isValid() ? jsonTime(time.toLocalTime()) : QJsonValue();
}

QString trailTime(const QDateTime& wall) {
    return audit::TimeText(QDateTime(wall.date(), wall.time(), Qt::LocalTime));
}

} // namespace station::data
