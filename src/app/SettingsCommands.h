#pragma once

class QString;
class QWidget;

namespace ui {
class WindowSystem;
}

namespace app {

struct Services;
class SettingsStore;

// Tells the operator when the settings file could not be written; returns `saved`.
bool CheckSettingsSaved(ui::WindowSystem& windows, const SettingsStore& store, bool saved);

// Makes a new SQLite database file with the tables at `path` (never over an existing file) and
// tells the operator what came of it. True when it was made.
bool MakeDatabaseFile(ui::WindowSystem& windows, const QString& path);

// Shows the application settings dialog modally; true when the operator saved new settings.
bool ShowGeneralSettings(Services& services, QWidget* owner);

// The change-settings command: the protection code, then the settings dialog. Saving new settings
// ends the process (they apply from the next start); otherwise it returns with nothing changed.
void ChangeAppSettings(Services& services, QWidget* owner);

} // namespace app
