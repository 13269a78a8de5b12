#pragma once

#include "audit/SettingsFields.h"
#include "codec/SettingsImageLayout.h"
#include "registry/Registration.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace audit {
class Trail;
}

// What the audit trail keeps of a logger's settings, in the settings file's terms (SettingsFile.h):
// the settings a registration found, and what a settings change changed. The entry and security
// codes never appear with a value: a change of one is recorded as changed, and no more.
namespace editor {

struct SettingsChange;

// The settings file's object of a settings image, as the read-in fills the form from it.
QJsonObject SettingsFileObject(registry::Layout layout, const QString& model, QByteArrayView image);

// The settings a registration records: the file's object without the codes, the clock and the
// logger's identity (serialNumber, model).
QJsonObject RecordedSettings(registry::Layout layout, const QString& model, QByteArrayView image);

// Every value of a settings file's object at its field (audit/SettingsFields.h).
using audit::FlattenSettingsFile;
using audit::SettingsField;

// The changes from one settings file's object to another of the same layout, in the order of the
// fields: {"field", "before", "after"} for a value, {"field", "changed": true} for a code. The clock
// (set at every upload) and the logger's identity are left out. Empty when nothing changed.
QJsonArray SettingsChanges(const QJsonObject& before, const QJsonObject& after);

// The details of a settings entry: the source ("editor", or "file" and its path) and the changes
// from the settings the change read to the image written.
QJsonObject SettingsChangeDetails(const SettingsChange& change, QByteArrayView written);

// What the registry records in `trail`, registrations with their RecordedSettings.
registry::RegistryAudit RegistryAuditOf(audit::Trail* trail);

} // namespace editor
