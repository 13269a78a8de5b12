#pragma once

#include "scan/ScanSystem.h"

#include <QString>

namespace app {

// The online column of the main window's grid: "ΝΑΙ" plain for a system on line, "ΟΧΙ" and
// "ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ" in red.
struct OnlineCell {
    QString text;
    bool red = false;
};
OnlineCell onlineCell(scan::LinkState state);

} // namespace app
