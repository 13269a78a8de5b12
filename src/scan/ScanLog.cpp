/*
 * Defines lcScan as valcorin.scan, with only warnings and above enabled by default.
 */
#include "scan/ScanLog.h"

Q_LOGGING_CATEGORY(lcScan, "valcorin.scan", QtWarningMsg)
