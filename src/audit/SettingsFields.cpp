/*
 * Turns a settings file's JSON into a flat list of field paths, each with its value as text, and
 * turns those paths and values into the Greek words the editor shows. flatten walks objects and
 * arrays depth first and builds dotted and bracketed paths. FieldWords reads such paths back with
 * three patterns (counted lists, schedule, clock), then falls back to the caption table, then to
 * the path itself. The caption and day tables are built once on first use and shared by reference.
 */
#include "audit/SettingsFields.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>

namespace audit {

namespace {

// The lists whose elements the operator counts from 1.
const QStringList CountedLists = {QStringLiteral("sensors"), QStringLiteral("telephones"),
                                  QStringLiteral("voltageNames")};

// Gives a leaf value as text: booleans as "true" or "false", numbers with up to 15 significant
// digits (so 12.5 stays "12.5" and 100 prints as "100"), strings unchanged. Null and undefined
// give an empty text.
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

// Walks depth first and appends one SettingsField per leaf, joining object keys with dots.
// QJsonObject iterates its keys in sorted order, so the list follows key order rather than the
// file's layout. An empty object or array adds no field.
void flatten(const QJsonValue& value, const QString& path, QList<SettingsField>& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto i = object.begin(); i != object.end(); ++i)
            flatten(i.value(), path.isEmpty() ? i.key() : path + u'.' + i.key(), out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Only a list whose full path is one of the counted names starts at 1, so the top-level
        // "sensors" gives "sensors[1]". A list nested anywhere else, such as a schedule day and
        // its periods, starts at 0.
        const int first = CountedLists.contains(path) ? 1 : 0;
        for (qsizetype i = 0; i < array.size(); ++i)
            flatten(array[i], path + u'[' + QString::number(i + first) + u']', out);
    } else {
        out.append({path, valueText(value)});
    }
}

// The captions of the settings editor, by the file's keys.
const QHash<QString, QString>& Captions() {
    // Built on the first call and shared by every later one. A sensor row's keys and the clock's
    // keys sit in the same table as the top-level keys, so a top-level field with one of those
    // names gets the same caption.
    static const QHash<QString, QString> captions{
        {QStringLiteral("ringCount"), QStringLiteral("Αριθμός Χτύπων Τηλεφώνου")},
        {QStringLiteral("systemNumber"), QStringLiteral("Αριθμός Συστήματος")},
        {QStringLiteral("systemName"), QStringLiteral("Όνομα Συστήματος")},
        {QStringLiteral("entryCode"), QStringLiteral("Κωδικός Εισόδου")},
        {QStringLiteral("securityCode"), QStringLiteral("Κωδικός Ασφαλείας")},
        {QStringLiteral("powerMonitoring"), QStringLiteral("Παρακολούθηση Τάσεων")},
        {QStringLiteral("outageDelay"), QStringLiteral("Καθυστέρηση Διακοπής")},
        {QStringLiteral("logPowerEvents"), QStringLiteral("Τάσεις: Καταγραφή Συμβάντων")},
        {QStringLiteral("powerMessages"), QStringLiteral("Τάσεις: Δημιουργία Μηνυμάτων")},
        {QStringLiteral("bypassHours"), QStringLiteral("Διάρκεια παράκαμψης αισθητηρίου (ώρες)")},
        {QStringLiteral("zq2Supply"), QStringLiteral("Επιλογέας ZQ-2")},
        {QStringLiteral("serialNumber"), QStringLiteral("Σειριακός Αριθμός")},
        {QStringLiteral("model"), QStringLiteral("Μοντέλο")},
        // A sensor's row.
        {QStringLiteral("name"), QStringLiteral("Όνομα")},
        {QStringLiteral("type"), QStringLiteral("Τύπος")},
        {QStringLiteral("contactAlarm"), QStringLiteral("Συναγερμός Επαφής")},
        {QStringLiteral("maximum"), QStringLiteral("Μέγιστο Όριο")},
        {QStringLiteral("minimum"), QStringLiteral("Ελάχιστο Όριο")},
        {QStringLiteral("recordingRate"), QStringLiteral("Ρυθμός Καταγραφής")},
        {QStringLiteral("deviation"), QStringLiteral("Απόκλιση")},
        {QStringLiteral("hysteresis"), QStringLiteral("Υστέριση Ορίων")},
        {QStringLiteral("outOfLimitsDelay"), QStringLiteral("Καθυστέρηση Εκτός Ορίων")},
        {QStringLiteral("reading4mA"), QStringLiteral("Ένδειξη 4mA")},
        {QStringLiteral("reading20mA"), QStringLiteral("Ένδειξη 20mA")},
        {QStringLiteral("messages"), QStringLiteral("Δημιουργία Μηνυμάτων")},
        {QStringLiteral("active"), QStringLiteral("Ενεργό")},
        {QStringLiteral("logReturning"), QStringLiteral("Καταγραφή Συμβάντων: Εντός")},
        {QStringLiteral("logLeaving"), QStringLiteral("Καταγραφή Συμβάντων: Εκτός")},
        // The clock.
        {QStringLiteral("fromComputer"), QStringLiteral("από τον υπολογιστή")},
        {QStringLiteral("day"), QStringLiteral("ημέρα")},
        {QStringLiteral("month"), QStringLiteral("μήνας")},
        {QStringLiteral("year"), QStringLiteral("έτος")},
        {QStringLiteral("hour"), QStringLiteral("ώρα")},
        {QStringLiteral("minute"), QStringLiteral("λεπτό")},
    };
    return captions;
}

const QHash<QString, QString>& Days() {
    static const QHash<QString, QString> days{
        {QStringLiteral("sunday"), QStringLiteral("Κυριακή")},
        {QStringLiteral("monday"), QStringLiteral("Δευτέρα")},
        {QStringLiteral("tuesday"), QStringLiteral("Τρίτη")},
        {QStringLiteral("wednesday"), QStringLiteral("Τετάρτη")},
        {QStringLiteral("thursday"), QStringLiteral("Πέμπτη")},
        {QStringLiteral("friday"), QStringLiteral("Παρασκευή")},
        {QStringLiteral("saturday"), QStringLiteral("Σάββατο")},
    };
    return days;
}

// The four times of a period of the schedule, in the order the file keeps them.
const QStringList PeriodTimes = {QStringLiteral("ώρα έναρξης"), QStringLiteral("λεπτό έναρξης"),
                                 QStringLiteral("ώρα λήξης"), QStringLiteral("λεπτό λήξης")};

} // namespace

QList<SettingsField> FlattenSettingsFile(const QJsonObject& file) {
    QList<SettingsField> fields;
    flatten(file, QString(), fields);
    return fields;
}

QString FieldWords(const QString& field) {
    // Matches a counted list element and, optionally, one key inside it: "sensors[3].maximum"
    // captures "sensors", "3" and "maximum".
    static const QRegularExpression listed(
        QStringLiteral("^(sensors|telephones|voltageNames)\\[(\\d+)\\](?:\\.(\\w+))?$"));
    // Only periods 0–1 and times 0–3 match, so PeriodTimes is never indexed outside its four
    // entries.
    static const QRegularExpression schedule(QStringLiteral("^schedule\\.(\\w+)\\[([01])\\]\\[([0-3])\\]$"));
    static const QRegularExpression clock(QStringLiteral("^clock\\.(\\w+)$"));
    const QHash<QString, QString>& captions = Captions();
    if (const auto m = listed.match(field); m.hasMatch()) {
        const QString n = m.captured(2);
        if (m.captured(1) == u"telephones")
            return QStringLiteral("Τηλέφωνο Ειδοποίησης %1").arg(n);
        if (m.captured(1) == u"voltageNames")
            return QStringLiteral("Όνομα Τάσης %1").arg(n);
        // A sensor with no key is shown as just its number. A key without a caption is shown raw,
        // so "sensors[2].foo" reads as sensor 2 followed by "foo".
        const QString key = m.captured(3);
        return QStringLiteral("Αισθητήρας %1").arg(n) +
               (key.isEmpty() ? QString() : QStringLiteral(": ") + captions.value(key, key));
    }
    // A day not in the table falls through to the last line and is shown as the raw path.
    // "schedule.monday[1][3]" gives Monday, period 2 and the fourth entry of PeriodTimes.
    if (const auto m = schedule.match(field); m.hasMatch() && Days().contains(m.captured(1)))
        return QStringLiteral("Ωράριο ειδοποίησης: %1, %2η Περίοδος, %3")
            .arg(Days().value(m.captured(1)))
            .arg(m.captured(2).toInt() + 1)
            .arg(PeriodTimes[m.captured(3).toInt()]);
    // A clock field needs a caption; one with none falls through and is shown as it stands.
    if (const auto m = clock.match(field); m.hasMatch() && captions.contains(m.captured(1)))
        return QStringLiteral("Ρολόι: ") + captions.value(m.captured(1));
    // A top-level key gets its caption; anything else comes back unchanged.
    return captions.value(field, field);
}

QString FieldValueWords(const QString& value) {
    // Only plain decimals with digits on both sides of the point match, so "-0.25" becomes
    // "-0,25", while "100" and exponent forms such as "1e-05" pass unchanged.
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
    if (value == u"true")
        return QStringLiteral("ναι");
    if (value == u"false")
        return QStringLiteral("όχι");
    if (decimal.match(value).hasMatch())
        return QString(value).replace(u'.', u',');
    return value;
}

} // namespace audit
