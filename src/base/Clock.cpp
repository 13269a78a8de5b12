#include "base/Clock.h"

namespace base {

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

QDateTime naive(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime SystemClock::now() const {
    const QDateTime local = QDateTime::currentDateTime();
    return naive(local.date(), local.time());
}

qint64 wallSeconds(const QDateTime& time) {
    // Naive date-times are held in UTC with the wall-clock fields.
    return time.toSecsSinceEpoch();
}

QDateTime fromWallSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace base
