#pragma once

#include "scan/SystemHealth.h"

#include <QString>

namespace app {

// How a system is doing, as the main window shows it: several lines for the tool-tip of its grid
// row, and one line under the grid for the row selected.
QString HealthTooltip(const scan::SystemHealth& health);
QString HealthLine(const QString& serial, const scan::SystemHealth& health);

} // namespace app
