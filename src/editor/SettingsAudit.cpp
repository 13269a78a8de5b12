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
// The lists whose elements the operator counts from 1.
const QStringList CountedLists = {QStringLiteral("sensors"), QStringLiteral("telephones"),
                                  QStringLiteral("voltageNames")};

QString valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return value.toString();
    default:
        return {};
    }
}

void flatten(const QJsonValue& value, const QString& path, QList<SettingsField>& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto i = object.begin(); i != object.end(); ++i)
            flatten(i.value(), path.isEmpty() ? i.key() : path + u'.' + i.key(), out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        const int first = CountedLists.contains(path) ? 1 : 0;
        for (qsizetype i = 0; i < array.size(); ++i)
            flatten(array[i], path + u'[' + QString::number(i + first) + u']', out);
    } else {
        out.append({path, valueText(value)});
    }
}

QJsonObject without(QJsonObject file, const QStringList& keys) {
    for (const QString& key : keys)
        file.remove(key);
    return file;
}

} // namespace

QJsonObject SettingsFileObject(registry::Layout layout, const QString& model, QByteArrayView image) {
    const SettingsValues form = FillSettingsValues(layout, model, image, QLocale::c());
    return QJsonDocument::fromJson(SettingsFileText(form, SystemRow{})).object();
}

QJsonObject RecordedSettings(registry::Layout layout, const QString& model, QByteArrayView image) {
    return without(SettingsFileObject(layout, model, image), CodeKeys + UnrecordedKeys);
}

QList<SettingsField> FlattenSettingsFile(const QJsonObject& file) {
    QList<SettingsField> fields;
    flatten(file, QString(), fields);
    return fields;
}

QJsonArray SettingsChanges(const QJsonObject& before, const QJsonObject& after) {
    QHash<QString, QString> was;
    for (const SettingsField& f : FlattenSettingsFile(without(before, UnrecordedKeys)))
        was.insert(f.field, f.value);
    QJsonArray changes;
    for (const SettingsField& f : FlattenSettingsFile(without(after, UnrecordedKeys))) {
        const QString previous = was.value(f.field);
        if (previous == f.value)
            continue;
        QJsonObject change{{QStringLiteral("field"), f.field}};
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
    QJsonObject details{{QStringLiteral("source"),
                         change.file.isEmpty() ? QStringLiteral("editor") : QStringLiteral("file")}};
    if (!change.file.isEmpty())
        details.insert(QStringLiteral("file"), QFileInfo(change.file).absoluteFilePath());
    details.insert(QStringLiteral("changes"),
                   SettingsChanges(SettingsFileObject(change.layout, model, change.read.image),
                                   SettingsFileObject(change.layout, model, written)));
    return details;
}

registry::RegistryAudit RegistryAuditOf(audit::Trail* trail) {
    return {trail, RecordedSettings};
}

} // namespace editor
