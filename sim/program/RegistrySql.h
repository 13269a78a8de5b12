#pragma once

#include <QString>
#include <QStringList>

namespace sim {

class Logger;

// The INSERT statements that register a simulated logger in the server's database, as the
// registration and the settings update would leave its rows: Systems_Info (SyI_Commport 0 with
// SyI_Aux1 "127.0.0.1:PORT-115200" for a network system, 1 with "n-115200" for a serial one,
// SyI_Online 0, SyI_Used 1, download bookkeeping 0), one Sensors_Info row per sensor and one
// Powermonitoring_Info row per power channel, with the names, types, limits and in-use flags of
// the logger's settings memory. Each statement ends with ";".
QStringList RegistryInserts(const Logger& logger, int commport, const QString& aux1);

} // namespace sim
