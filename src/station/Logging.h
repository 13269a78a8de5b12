#pragma once

#include <QLoggingCategory>

namespace station {

Q_DECLARE_LOGGING_CATEGORY(lcStation)         // valcorin.station: start, stop, the database
Q_DECLARE_LOGGING_CATEGORY(lcStationHttp)     // valcorin.station.http: connections and requests
Q_DECLARE_LOGGING_CATEGORY(lcStationAccounts) // valcorin.station.accounts: log-ins, sessions, users

} // namespace station
