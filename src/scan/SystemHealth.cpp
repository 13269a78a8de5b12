#include "scan/SystemHealth.h"

#include "scan/ScanSystem.h"

namespace scan {

QString StatusSummary(const std::vector<ScanSystem>& systems, const QString& lastDatabaseError) {
    int online = 0;
    qint64 pages = 0;
    for (const ScanSystem& s : systems) {
        online += s.LinkState == LinkState::Online ? 1 : 0;
        pages += s.Health.pagesPending;
    }
    QString line = QStringLiteral("%1/%2 systems online, %3 pages to download")
                       .arg(online)
                       .arg(systems.size())
                       .arg(pages);
    if (!lastDatabaseError.isEmpty())
        line += QStringLiteral("; last database error: ") + lastDatabaseError;
    return line;
}

} // namespace scan
