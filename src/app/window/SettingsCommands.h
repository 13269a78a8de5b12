#pragma once

#include "app/server/SettingsStore.h"

class QString;
class QWidget;

namespace ui {
class WindowSystem;
}

namespace app {

struct AppContext;

// Tells the operator when the settings file could not be written; returns `saved`.
bool CheckSettingsSaved(ui::WindowSystem& windows, const SettingsStore& store, bool saved);

// Shows the application settings dialog modally; true when the operator saved new settings.
bool ShowGeneralSettings(AppContext& context, QWidget* owner);

// The change-settings command: the protection code, then the settings dialog. Saving new settings
// ends the process (they apply from the next start); otherwise it returns with nothing changed.
void ChangeAppSettings(AppContext& context, QWidget* owner);

} // namespace app
