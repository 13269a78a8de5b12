#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Row;
}

namespace registry {

// The description column of a system without a name.
inline const QString UnnamedSystem = QStringLiteral("Ανώνυμο σύστημα");

// Columns 0..7 of a registered system as the main window's grid and the systems dialog show it,
// from its Systems_Info row: serial number, model, software and hardware versions, the port
// (COMn, or host:port of a device server), the speed, the system number and the description.
QStringList SystemGridCells(const db::Row& systemsInfo);

} // namespace registry
