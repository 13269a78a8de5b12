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
QByteArray SettingsFileText(const SettingsValues& form, const SystemRow& system);

// A file read into the editor's values over `base`, a form of the target logger's layout and model
// (which rows, voltages and bypass or ZQ-2 controls it has). A name is taken only as the name entry
// dialog could compose it, and coded as it codes it. Nothing, with the reason and the field in
// *error (a sensor as the operator counts it, 1..20), when the file is no JSON object of the keys
// of that layout, holds a key twice, a value is not one the editor could hold, or a name is none
// the name entry could compose.
std::optional<SettingsValues> ParseSettingsFile(QByteArrayView file, const SettingsValues& base,
                                                QString* error);

// Names the file leaves as the logger's settings show them keep the logger's own coding.
void KeepReadNameCoding(SettingsValues& form, const SettingsValues& read);

// --export-settings: the read-in of the system, its settings written to the file `path`, which
// only its owner may read (mode 0600 from its creation on: it holds the codes).
bool ExportSettingsFile(registry::RegistryContext& context, const SystemRow& system, const QString& path,
                        const base::Clock& clock);

// A settings file is a few kilobytes; a file far larger is no settings file.
inline constexpr qint64 SettingsFileLimit = 1024 * 1024;

// The text of the settings file at `path`, read at once without waiting: only a regular file of at
// most SettingsFileLimit bytes (not a device such as /dev/zero, not a named pipe that would wait for
// a writer). Nothing, with the reason in *error, otherwise.
std::optional<QByteArray> ReadSettingsFile(const QString& path, QString* error);

// --apply-settings: the text read from the file `path` checked by the editor's rules (refused with
// the editor's message before the logger is contacted), the editor's OK question, then the settings change
// with the file's values, written and uploaded as the editor does. True when the logger stored them and the
// database copy followed.
bool ApplySettingsFile(registry::RegistryContext& context, const SystemRow& system, const QString& path,
                       const QByteArray& text, const base::Clock& clock);

} // namespace editor
