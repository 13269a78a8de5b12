#pragma once

#include "scan/ScanSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Row;
}

namespace app {

// One column of a grid header text: "|" separates columns, "^" centres a column, and the blanks
// of each header decide its width.
struct GridColumn {
    QString caption;   // the header without "^" and without the blanks around it
    QString widthText; // the header as written, blanks included: the column is this wide
    bool centred = false;
};
QList<GridColumn> ParseGridHeader(const QString& header);

// Columns 0..7 of a registered system's row (serial number, model, versions, port, speed, system
// number, description), from its Systems_Info row. A serial system (SyI_Commport not 0) shows
// "COM" and the port before the first "-" of SyI_Aux1, and the speed after it; a network system
// host:port and the speed, split by AddressPart.
QStringList SystemGridCells(const db::Row& systemsInfo);

// The online column: "ΝΑΙ" plain for a system on line, "ΟΧΙ" and "ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ" in red.
struct OnlineCell {
    QString text;
    bool red = false;
};
OnlineCell onlineCell(scan::LinkState state);

} // namespace app
