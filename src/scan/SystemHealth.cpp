/*
 * Adds up the scan counts of lanes and formats them as the one-line summary for the service
 * manager.
 */
#include "scan/SystemHealth.h"

#include <algorithm>

namespace scan {

void ScanCounts::add(const ScanCounts& other) {
    online += other.online;
    served += other.served;
    others += other.others;
    notRead += other.notRead;
    pages += other.pages;
    // The cycle time is the longest of the lanes' cycles, not their total.
    cycleMs = std::max(cycleMs, other.cycleMs);
    // An empty error never overwrites one already kept. Of several errors, the last one added
    // wins.
    if (!other.lastDatabaseError.isEmpty())
        lastDatabaseError = other.lastDatabaseError;
}

QString ScanCounts::summary() const {
    QString line =
        QStringLiteral("%1/%2 systems online, %3 pages to download").arg(online).arg(served).arg(pages);
    if (notRead > 0)
        line += QStringLiteral(", %1 systems not read yet").arg(notRead);
    // Milliseconds are shown as seconds with one decimal, so 2437 ms shows as 2.4 s.
    line += QStringLiteral(", cycle %1 s").arg(double(cycleMs) / 1000.0, 0, 'f', 1);
    if (others > 0)
        line += QStringLiteral("; %1 systems not claimed by this collector").arg(others);
    if (!lastDatabaseError.isEmpty())
        line += QStringLiteral("; last database error: ") + lastDatabaseError;
    return line;
}

} // namespace scan
