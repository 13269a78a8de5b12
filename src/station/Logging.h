#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <chrono>

namespace station {

Q_DECLARE_LOGGING_CATEGORY(lcStation)         // valcorin.station: start, stop, the database
Q_DECLARE_LOGGING_CATEGORY(lcStationHttp)     // valcorin.station.http: connections and requests
Q_DECLARE_LOGGING_CATEGORY(lcStationAccounts) // valcorin.station.accounts: log-ins, sessions, users
Q_DECLARE_LOGGING_CATEGORY(lcStationAlarms)   // valcorin.station.alarms: the alarm engine, the notifications

// A fault that lasts (the database gone, its server down) shows in the log when it begins, then at
// most once per interval with the count of the repeats since, and its end once: every connection
// of the pool meets it every second, and the log must still say something else. Thread-safe.
class LastingFault {
public:
    // The log's lines: the fault with what went wrong after it, and its end.
    LastingFault(QString fault, QString end, std::chrono::milliseconds interval = std::chrono::minutes(1))
        : fault_(std::move(fault))
        , end_(std::move(end))
        , interval_(interval) {}

    // The fault met (text: what went wrong this time).
    void met(const QString& text);
    // Gone: its end is logged when the fault was.
    void ended();

private:
    QMutex mutex_;
    QString fault_;
    QString end_;
    std::chrono::milliseconds interval_;
    QElapsedTimer lastLogged_; // invalid: not in a fault
    int repeats_ = 0;          // met since the last line
};

} // namespace station
