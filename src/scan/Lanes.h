#pragma once

#include "devlink/LoggerAddress.h"

#include <QString>

#include <vector>

// The scan's lanes: the systems on one line (a COM port, or a device server's address) are talked
// to one after the other, while lines are served at the same time, each by a lane of its own.
namespace scan {

// The line a system is reached on: "COM3", "10.0.0.5:4001" (the host as written, lower case). Every
// system whose address cannot be used shares the empty line: it is never talked to.
QString LineOf(const devlink::LoggerAddress& address);

// The lane of each system, from the lines in the systems' order: every system of a line in the same
// lane; at most maxLanes lanes (at least one); a line that comes first goes to the lane with the
// fewest systems so far (the lowest such lane on a tie), so that beyond maxLanes lines the lanes
// share them out evenly. Lanes are numbered from 0 in the order of their first system.
std::vector<int> AssignLanes(const std::vector<QString>& lines, int maxLanes);

// How many lanes the assignment uses.
int LaneCount(const std::vector<int>& lanes);

} // namespace scan
