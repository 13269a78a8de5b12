#pragma once

#include "scan/ScanTimings.h"

#include <QtGlobal>

namespace scan {

// The SystemScan interval after a cycle: the pending interval while memory pages or terminal
// requests are pending; otherwise so that cycles start cycleSpacing apart, counted in whole
// seconds from the start of the cycle, never sooner than the minimum; the clock-back interval when
// the computer's clock went back during the cycle (elapsed < 0).
int NextScanInterval(const ScanTimings& timings, bool pagesPending, bool requestsPending, qint64 elapsedMs);

} // namespace scan
