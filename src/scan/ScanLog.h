#pragma once

#include <QLoggingCategory>

// valcorin.scan: at info level each system's link verdicts as they change (online, offline with
// the reason, another logger's serial number, programming at its keypad), retries a command
// needed, resynchronisations and blocked memories; database errors at warning level.
Q_DECLARE_LOGGING_CATEGORY(lcScan)
