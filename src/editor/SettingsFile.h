#pragma once

#include "editor/SettingsChange.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A logger's settings as a readable JSON file, for sites that set up many loggers alike: every
// value of the settings editor under an English key, the values as the editor shows them (numbers
// with a decimal point, list entries by their text, names as text, toggles as true and false). The
// keys are listed in the README. A file is taken only whole: every key of the logger's layout,
// no key besides them.
namespace editor {

// The file of a form filled from a logger's settings; serialNumber and model name the logger it
// was read from (they are not applied).
QByteArray SettingsFileText(const SettingsForm& form, const SystemRow& system);

// A file read into the editor's values over `base`, a form of the target logger's layout and model
// (which rows, voltages and bypass or ZQ-2 controls it has). Names are coded with the name
// dictionary. Nothing, with the reason in *error, when the file is no JSON object of the keys of
// that layout, a value is not one the editor could hold, or a name cannot be coded.
std::optional<SettingsForm> ParseSettingsFile(QByteArrayView file, const SettingsForm& base, QString* error);

// Names the file leaves as the logger's settings show them keep the logger's own coding.
void KeepReadNameCoding(SettingsForm& form, const SettingsForm& read);

// --export-settings: the read-in of the system, its settings written to the file `path`.
bool ExportSettingsFile(registry::RegistryContext& context, const SystemRow& system, const QString& path,
                        const base::Clock& clock);

// --apply-settings: the file checked by the editor's rules (refused with the editor's message before
// the logger is contacted), the editor's OK question, then the settings change with the file's
// values, written and uploaded as the editor does. True when the logger stored them and the
// database copy followed.
bool ApplySettingsFile(registry::RegistryContext& context, const SystemRow& system, const QString& path,
                       const base::Clock& clock);

} // namespace editor
