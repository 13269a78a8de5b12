#pragma once

#include "codec/SettingsImageLayout.h"
#include "editor/SettingsValues.h"

#include <QString>

#include <optional>

// The checks the settings editor's values must pass before a new image is built from them.
namespace editor {

// The title of every message of a failed check (warning icon).
inline const QString SettingsCheckTitle = QStringLiteral("Λάθος επιλογή");

struct SettingsCheckFailure {
    QString message;
};

// The first rule the form breaks, with its message, or nothing when every rule holds. The rules
// run sensor by sensor (limits, rate, deviation, hysteresis, delay, 4 and 20 mA readings), then the
// bypass duration and the outage delay (the order depends on the layout), the telephones, the
// system number, the entry code, the security code, the schedule and the clock date.
//
// A decimal field that is no number (ParseDecimal) and a whole-number field that is no number or
// does not fit 16 bits (ParseWhole) fail with that field's own message. Two limits whose difference
// is one tenth as typed (10 and 9,9; 1,1 and 1) pass: the difference is compared with 0.1 allowing
// for the binary representation of the typed decimals (1e-9, far below the hundredths the logger
// keeps).
std::optional<SettingsCheckFailure> CheckSettingsEdits(const SettingsValues& form, registry::Layout layout);

} // namespace editor
