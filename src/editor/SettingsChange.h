#pragma once

#include "editor/SettingsValues.h"
#include "registry/Registration.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace base {
class Clock;
}

// A change of a registered logger's settings, from the read-in to the common exit: the system's
// row, its channel, the identity check, the settings read with the security code, the editing
// (the editor window, or a settings file on the command line), the new image and its upload. The
// windows and the console go through the same calls (registry::RegistryContext).
namespace editor {

// The caption of the messages of a settings change.
inline const QString SettingsChangeTitle = QStringLiteral("Αλλαγή ρυθμίσεων");

// The system whose settings change, as its Systems_Info row holds it.
struct SystemRow {
    QString serialNumber;
    int commport = 0; // 0 network, 1 serial
    QString softwareVersion;
    QString systemName;
    QString aux1;
    QString model;
    int locationNumber = 0;
};

// The row of the serial number (the first, should there be twins). Nothing when there is none
// (*notFound set) or the database failed (explained to the operator, caption the application
// title).
std::optional<SystemRow> LookUpSystem(registry::RegistryContext& context, const QString& serialNumber,
                                      bool* notFound = nullptr);

// Where the system is reached, from SyI_Commport and SyI_Aux1.
devlink::LoggerAddress AddressOfSystem(const SystemRow& system);

// The text that names the system in the editor's caption: serial number, model, system number,
// description ("Ανώνυμο σύστημα" without a name) and the device server or serial port.
QString InformationLine(const SystemRow& system, const devlink::LoggerAddress& address);

// What a settings change holds from the read-in on.
struct SettingsChange {
    SystemRow system;
    devlink::LoggerAddress address;
    registry::Layout layout = registry::Layout::TwentySensor;
    QString information;
    registry::LoggerSettings read; // the image as read, and the code the logger accepted
    QString file;                  // the settings file the new settings come from; empty: the editor
};

// The read-in: opens the system's channel 0, checks with the identify command that the registered
// logger answers, asks the security code and reads the settings. Every failure is told to the
// operator (captions "Αλλαγή ρυθμίσεων", or the application title where the channel cannot be
// opened) and gives nothing. On success a serial channel stays open and a device server is
// disconnected; the progress line is empty.
std::optional<SettingsChange> ReadSettingsForChange(registry::RegistryContext& context,
                                                    const SystemRow& system);

// The common exit, but for the list the caller refills: serial channel 0 closed and TCP channel 0
// disconnected (errors ignored), the progress line emptied.
void EndSettingsChange(registry::RegistryContext& context);

// Builds the new image from a form that passed the checks and uploads it; the database copy is
// brought up to date once the logger has confirmed it. True when all of it was done.
bool WriteSettings(registry::RegistryContext& context, const SettingsChange& change,
                   const SettingsValues& form, const base::Clock& clock);

// The edits of the operator: the form filled from the logger's settings, changed and confirmed,
// every check passed; nothing when the operator cancelled.
using EditSettings = std::function<std::optional<SettingsValues>(const SettingsChange& change)>;

// A whole settings change of the system: read-in, editing, writing, and the common exit (the
// caller refills its list). `file` names the settings file the edits come from (empty: the editor).
// True when new settings were written and stored.
bool ChangeSettings(registry::RegistryContext& context, const SystemRow& system, const EditSettings& edit,
                    const base::Clock& clock, const QString& file = {});

// Tells the operator that new settings were written into the system and stored (information, the
// context's caption): `file` names the settings file they came from, empty for the editor.
void TellSettingsStored(registry::RegistryContext& context, const QString& serialNumber,
                        const QString& file = {});

} // namespace editor
