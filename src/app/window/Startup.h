#pragma once

namespace app {

class Mainfrm;
struct AppContext;

// Start-up after the single-instance test: first-run set-up, the main window, the database with
// its purge, the systems grid, and the automatic connection when the setting asks for it (the scan
// then runs inside this call). The start goes into the audit trail once the database is open, and the
// stop when the process ends; a database without the trail is named on the status line. Returns
// false when the process ended on the way.
bool RunStartup(AppContext& context, Mainfrm& mainWindow);

} // namespace app
