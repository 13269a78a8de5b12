/*
 * Renders settings images as the settings file's JSON object and compares two such objects for the
 * audit trail. SettingsFileObject fills the form from the image in the C locale and writes it with
 * the file writer the export uses. RecordedSettings strips keys from that object.
 * SettingsChangeDetails flattens the objects for the image read and the image written and compares
 * them field by field.
 */
#include "editor/SettingsAudit.h"

#include "editor/SettingsChange.h"
#include "editor/SettingsFile.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>

namespace editor {

namespace {

// The codes, recorded only as changed.
const QStringList CodeKeys = {QStringLiteral("entryCode"), QStringLiteral("securityCode")};
// Set at every upload, or naming the logger rather than its settings.
const QStringList UnrecordedKeys = {QStringLiteral("clock"), QStringLiteral("serialNumber"),
                                    QStringLiteral("model")};
// Takes the object by value, so the caller's object keeps its keys. A key that is not present is
// simply skipped.
QJsonObject without(QJsonObject file, const QStringList& keys) {
    for (const QString& key : keys)
        file.remove(key);
    return file;
}

} // namespace

QJsonObject SettingsFileObject(registry::Layout layout, const QString& model, QByteArrayView image) {
    const SettingsValues form = FillSettingsValues(layout, model, image, QLocale::c());
    // The SystemRow is empty, so serialNumber and model come out as empty texts. Both are among
    // UnrecordedKeys and are removed before anything is recorded or compared.
    return QJsonDocument::fromJson(SettingsFileText(form, SystemRow{})).object();
}

QJsonObject RecordedSettings(registry::Layout layout, const QString& model, QByteArrayView image) {
    // Strips both lists: the codes have no value here because nothing records a changed state for
    // a registration.
    return without(SettingsFileObject(layout, model, image), CodeKeys + UnrecordedKeys);
}

QJsonArray SettingsChanges(const QJsonObject& before, const QJsonObject& after) {
    // Only the clock and identity are removed from `before`. The codes stay in, so their values
    // can still be compared, though only "changed" is reported. A field flattened twice keeps its
    // last value in this map.
    QHash<QString, QString> was;
    for (const SettingsField& f : FlattenSettingsFile(without(before, UnrecordedKeys)))
        was.insert(f.field, f.value);
    QJsonArray changes;
    // Only the fields of `after` are walked, so the result follows their order. A field missing
    // from `before` compares with an empty text: for example "" to "120" is reported, while "" to
    // "" is not.
    for (const SettingsField& f : FlattenSettingsFile(without(after, UnrecordedKeys))) {
        const QString previous = was.value(f.field);
        if (previous == f.value)
            continue;
        QJsonObject change{{QStringLiteral("field"), f.field}};
        // Example: a new securityCode gives {"field": "securityCode", "changed": true}, with
        // neither value written.
        if (CodeKeys.contains(f.field)) {
            change.insert(QStringLiteral("changed"), true);
        } else {
            change.insert(QStringLiteral("before"), previous);
            change.insert(QStringLiteral("after"), f.value);
        }
        changes.append(change);
    }
    return changes;
}

QJsonObject SettingsChangeDetails(const SettingsChange& change, QByteArrayView written) {
    const QString& model = change.system.model;
    // An empty change.file means the values came from the editor window. Otherwise the file's
    // absolute path is added, resolved against the current directory.
    QJsonObject details{{QStringLiteral("source"),
                         change.file.isEmpty() ? QStringLiteral("editor") : QStringLiteral("file")}};
    if (!change.file.isEmpty())
        details.insert(QStringLiteral("file"), QFileInfo(change.file).absoluteFilePath());
    // Both sides go through the same layout and model, so the same fields line up. The `before`
    // side is the image as read at the start of the change.
    details.insert(QStringLiteral("changes"),
                   SettingsChanges(SettingsFileObject(change.layout, model, change.read.image),
                                   SettingsFileObject(change.layout, model, written)));
    return details;
}

registry::RegistryAudit RegistryAuditOf(audit::Trail* trail) {
    // The registry is given RecordedSettings as its function, so registrations record the same
    // view of settings that changes compare against.
    return {trail, RecordedSettings};
}

} // namespace editor
