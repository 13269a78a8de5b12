#include "scan/SystemHealth.h"

#include "scan/ScanSystem.h"

namespace scan {

QString StatusSummary(const std::vector<ScanSystem>& systems, qint64 cycleMs,
                      const QString& lastDatabaseError) {
    int online = 0;
    int served = 0;
    qint64 pages = 0;
    for (const ScanSystem& s : systems) {
        if (!s.Claimed)
            continue; // another collector's to tell
        ++served;
        online += s.LinkState == LinkState::Online ? 1 : 0;
        pages += s.Health.pagesPending;
    }
    QString line = QStringLiteral("%1/%2 systems online, %3 pages to download, cycle %4 s")
                       .arg(online)
                       .arg(served)
                       .arg(pages)
                       .arg(double(cycleMs) / 1000.0, 0, 'f', 1);
    if (const qsizetype others = qsizetype(systems.size()) - served; others > 0)
        line += QStringLiteral("; %1 systems not claimed by this collector").arg(others);
    if (!lastDatabaseError.isEmpty())
        line += QStringLiteral("; last database error: ") + lastDatabaseError;
    return line;
}

} // namespace scan
