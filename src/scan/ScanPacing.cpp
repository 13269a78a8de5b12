/*
 * Works out the wait before the next scan cycle from the timings, the pending work and the time
 * the cycle took.
 */
#include "scan/ScanPacing.h"

namespace scan {

int NextScanInterval(const ScanTimings& t, bool pagesPending, bool requestsPending, qint64 elapsedMs) {
    if (pagesPending || requestsPending)
        return t.pendingIntervalMs;
    if (elapsedMs < 0)
        return t.clockBackIntervalMs;
    // This drops the milliseconds, so an elapsed 3700 ms counts as 3000 ms, and with a 10000 ms
    // spacing the wait is 7000 ms.
    const qint64 wholeSeconds = elapsedMs / 1000 * 1000;
    if (wholeSeconds < t.cycleSpacingMs)
        return static_cast<int>(t.cycleSpacingMs - wholeSeconds);
    return t.minimumIntervalMs;
}

} // namespace scan
