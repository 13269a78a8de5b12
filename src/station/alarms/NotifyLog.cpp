/*
 * Defines the notifications' logging category, enabled from info messages upward.
 */
#include "station/alarms/NotifyLog.h"

namespace station::notify {

Q_LOGGING_CATEGORY(lcNotify, "valcorin.station.alarms", QtInfoMsg)

} // namespace station::notify
