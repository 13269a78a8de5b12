#pragma once

class QWidget;

namespace app {

struct Services;

// Shows the application settings dialog modally; true when the operator saved new settings.
bool ShowGeneralSettings(Services& services, QWidget* owner);

// The change-settings command: the protection code, then the settings dialog. Saving new settings
// ends the process (they apply from the next start); otherwise it returns with nothing changed.
void ChangeAppSettings(Services& services, QWidget* owner);

} // namespace app
