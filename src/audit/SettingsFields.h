#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// A logger's settings as the trail keeps them, in the settings file's terms: every value at its
// field, and the field's name as operators read it.
namespace audit {

// One value of a settings file at its field.
struct SettingsField {
    QString field;
    QString value;
    bool operator==(const SettingsField&) const = default;
};

// Every value of a settings file's object at its field, in the order of the keys: a sensor, a
// telephone and a voltage name counted as the operator counts them, from 1 ("sensors[3].maximum" is
// sensor 3's maximum), the schedule as the file names it ("schedule.monday[0][2]": Monday's first
// period, its end hour); texts as they are, toggles "true" and "false", numbers in decimal.
QList<SettingsField> FlattenSettingsFile(const QJsonObject& file);

// A field in Greek, with the editor's captions: "sensors[3].maximum" → "Αισθητήρας 3: Μέγιστο Όριο",
// "schedule.monday[0][2]" → "Ωράριο ειδοποίησης: Δευτέρα, 1η Περίοδος, ώρα λήξης". A field this
// version does not know is shown as it stands.
QString FieldWords(const QString& field);

// A field's value as operators read it: toggles "ναι" and "όχι", decimals with a comma.
QString FieldValueWords(const QString& value);

} // namespace audit
