/*
 * Registers the station's log categories with their default minimum levels and implements
 * LastingFault's throttling: a fault line at most once per interval, carrying the count of repeats
 * swallowed since, and an end line only after a fault line.
 */
#include "station/Logging.h"

#include <QMutexLocker>

namespace station {

Q_LOGGING_CATEGORY(lcStation, "valcorin.station", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStationHttp, "valcorin.station.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStationAccounts, "valcorin.station.accounts", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStationAlarms, "valcorin.station.alarms", QtInfoMsg)

namespace {

QString repeated(int repeats) {
    return repeats > 0 ? QStringLiteral(" (άλλες %1 φορές από την προηγούμενη γραμμή)").arg(repeats)
                       : QString();
}

} // namespace

void LastingFault::met(const QString& text) {
    QMutexLocker lock(&mutex_);
    if (lastLogged_.isValid() && !lastLogged_.hasExpired(interval_.count())) {
        ++repeats_;
        return;
    }
    qCWarning(lcStation).noquote() << fault_ + text + repeated(repeats_);
    lastLogged_.start();
    repeats_ = 0;
}

void LastingFault::ended() {
    QMutexLocker lock(&mutex_);
    // An invalid timer means no fault line was logged, so there is no end to report.
    if (!lastLogged_.isValid())
        return;
    qCInfo(lcStation).noquote() << end_ + repeated(repeats_);
    lastLogged_.invalidate();
    repeats_ = 0;
}

} // namespace station
