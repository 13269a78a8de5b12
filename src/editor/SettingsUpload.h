#pragma once

#include "editor/SettingsChange.h"

#include <QDateTime>

#include <array>

// Writing a new settings image into the logger: programming mode with the entered code, the image
// as scrambled Intel HEX records each awaiting its acknowledgement, the clock and the new security
// code, the logger's own verdict, and then the database copy.
namespace editor {

// The clock block of the set-clock request (bytes 10..13): the hour in the upper five bits of the
// first byte and the minute's top three bits in its lower three; the minute's low three bits in the
// upper three bits of the second byte and the day in its lower five; the month; the year - 2000.
using ClockBlock = std::array<quint8, 4>;
ClockBlock ClockBlockOf(int hour, int minute, int day, int month, int year);
// The clock the logger is set to: the computer's clock `now` when the form's clock box is ticked,
// otherwise the form's clock lists.
ClockBlock ClockBlockOf(const SettingsValues& form, const QDateTime& now);

// The progress text of the upload: "Αποθήκευση ρυθμίσεων στο σύστημα: " percent "%".
QString UploadProgressText(int percent);

// "Wait" answers to the programming request that are waited out before the upload gives up with
// the communication error (2 s apart: about a minute).
inline constexpr int ProgrammingWaitLimit = 30;

// Uploads the new image on the change's channel 0 (a device server is connected for it), sets the
// clock (`clock` read when the request is built, if the form's clock box is ticked) and the new
// security code, and asks the logger whether it stored the settings; only then the database copy
// is brought up to date. Every failure is told to the operator; one after records were accepted
// also says that the logger's settings may be incomplete and must be uploaded again, and one at
// the clock or status step, after every record was accepted, that the logger may hold the new
// settings and security code already (read them again with the new code, or upload again). The progress
// line is empty at the end. True when the logger stored the settings and the database copy
// followed.
//
// The context's audit trail gets the settings entry (what changed, SettingsAudit.h) in the database
// copy's transaction, and an upload that failed or stopped part-way in a transaction of its own, with
// its stage ("device server", "programming", "records", "clock", "status", "database").
bool UploadSettingsImage(registry::RegistryContext& context, const SettingsChange& change,
                         const QByteArray& image, const SettingsValues& form, const base::Clock& clock);

} // namespace editor
