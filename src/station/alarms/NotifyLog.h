#pragma once

#include <QLoggingCategory>

namespace station::notify {

Q_DECLARE_LOGGING_CATEGORY(lcNotify) // valcorin.station.alarms: the notifications' planning and delivery

} // namespace station::notify
