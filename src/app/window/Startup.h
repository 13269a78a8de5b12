#pragma once

namespace app {

class Mainfrm;
struct AppContext;

// Start-up after the single-instance test: first-run set-up, the main window, the database with
// its purge, the systems grid, and the automatic connection when the setting asks for it (the scan
// then runs inside this call). Returns false when the process ended on the way.
bool RunStartup(AppContext& context, Mainfrm& mainWindow);

} // namespace app
