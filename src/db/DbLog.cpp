/*
 * Defines the lcDb category; by default it shows warnings and above.
 */
#include "db/DbLog.h"

Q_LOGGING_CATEGORY(lcDb, "valcorin.db", QtWarningMsg)
