#pragma once

#include "codec/ImageEncoding.h"
#include "editor/SettingsValues.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The new settings image built from the editor's values (the writers are in codec/ImageEncoding.h).
namespace editor {

// The 4096-byte image of a form that passed CheckSettingsEdits, for a logger of this layout and
// software version: every field from its control (an empty field gives its default: maximum 100,
// minimum 0, deviation 0, hysteresis 0.5, delay 60, rate 15, readings 0 and 100, outage delay 10,
// bypass duration 1, schedule 255), names from their tags, the carried bytes taken over from the
// read image, then the mirrors and the checksum. All other bytes are 0.
//
// The meaning of byte 611 of the twenty-sensor layout is the one the form shows: the bypass
// duration when Text10 is enabled, else the ZQ-2 supply (0 for Option1, 1 for Option2).
// Fields the checks do not look at are read as the checks would and fall back to their default
// when they hold no number: the limits of a contact input and the readings of a digital probe or a
// contact on an analog input.
QByteArray EncodeSettingsImage(const SettingsValues& form, QByteArrayView readImage, registry::Layout layout,
                               const QString& softwareVersion);

} // namespace editor
