#pragma once

#include "registry/SystemsList.h"

namespace base {
class Clock;
}

namespace editor {

// The settings command (Command4) of the systems dialog: the settings change of the selected
// system with the editor window. The editor's caption names the system, its clock box is ticked and
// its name labels open the name entry dialog. OK runs the checks: a failed check is told
// ("Λάθος επιλογή") and the editor is shown again as the operator left it; Cancel writes nothing.
// Settings written and stored are told, as the command line tells them.
registry::SystemsList::SettingsCommand SettingsCommand(ui::WindowSystem& windows, const base::Clock& clock);

} // namespace editor
