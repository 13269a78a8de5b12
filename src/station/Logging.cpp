#include "station/Logging.h"

namespace station {

Q_LOGGING_CATEGORY(lcStation, "valcorin.station", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStationHttp, "valcorin.station.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStationAccounts, "valcorin.station.accounts", QtInfoMsg)

} // namespace station
