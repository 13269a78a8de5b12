/*
 * Sorts systems into lanes by the line they are reached on. LineOf gives each address a line key,
 * AssignLanes maps each system's line to a lane, and LaneCount reads the number of lanes back from
 * that mapping.
 */
#include "scan/Lanes.h"

#include <QHash>

#include <algorithm>

namespace scan {

QString LineOf(const devlink::LoggerAddress& address) {
    if (!address.valid)
        return {};
    if (address.serial)
        return QStringLiteral("COM") + QString::number(address.comPort);
    // Trimmed and lower-cased, so that spellings of a host that differ only in case or spacing
    // share one line.
    return address.host.trimmed().toLower() + u':' + QString::number(address.tcpPort);
}

std::vector<int> AssignLanes(const std::vector<QString>& lines, int maxLanes) {
    maxLanes = std::max(maxLanes, 1);
    QHash<QString, int> laneOfLine;
    std::vector<int> load; // systems per lane
    std::vector<int> lanes;
    lanes.reserve(lines.size());
    for (const QString& line : lines) {
        auto found = laneOfLine.constFind(line);
        if (found == laneOfLine.cend()) {
            int lane = int(load.size());
            // Example with maxLanes 2 and lines A, B, C, A: A takes lane 0 and B lane 1. C finds
            // loads 1 and 1 and takes the lowest, lane 0. The second A reuses lane 0, giving 0, 1,
            // 0, 0.
            if (lane >= maxLanes)
                lane = int(std::min_element(load.begin(), load.end()) - load.begin());
            else
                load.push_back(0);
            found = laneOfLine.insert(line, lane);
        }
        // The load counts systems, not lines, so a busy line weighs more when later lines are
        // placed.
        ++load[size_t(*found)];
        lanes.push_back(*found);
    }
    return lanes;
}

int LaneCount(const std::vector<int>& lanes) {
    return lanes.empty() ? 0 : *std::max_element(lanes.begin(), lanes.end()) + 1;
}

} // namespace scan
