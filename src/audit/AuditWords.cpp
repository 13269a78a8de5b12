/*
 * Turns stored trail entries into Greek text for operators. Lookup tables give the words for
 * actions, programs, detail keys and machine-key values, and fall back to the raw text when a key
 * is absent. DescribeEntry combines a one-line summary chosen by action (summaryDetail) with one
 * line per detail (detailLines), which orders the keys by KeyOrder and handles settings changes,
 * settings files, takeovers and before/after pairs specially. TrailTimeWords and VerdictText
 * render stored times and a ChainWalk verdict.
 */
#include "audit/AuditWords.h"

#include "audit/AuditTrail.h"
#include "audit/SettingsFields.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace audit {

namespace {

// A function-local static, built once on first use; keyed by the action constants, so a new action
// needs an entry here as well or it shows as its raw key.
const QHash<QString, QString>& Actions() {
    static const QHash<QString, QString> words{
        {action::Start, QStringLiteral("Εκκίνηση προγράμματος")},
        {action::Stop, QStringLiteral("Τερματισμός προγράμματος")},
        {action::Connect, QStringLiteral("Έναρξη συλλογής")},
        {action::Disconnect, QStringLiteral("Τέλος συλλογής")},
        {action::Takeover, QStringLiteral("Ανάληψη συστημάτων")},
        {action::Register, QStringLiteral("Καταχώρηση συστήματος")},
        {action::Remove, QStringLiteral("Αφαίρεση συστήματος")},
        {action::Settings, QStringLiteral("Αλλαγή ρυθμίσεων")},
        {action::UploadFailed, QStringLiteral("Αποτυχία εγγραφής ρυθμίσεων")},
        {action::Login, QStringLiteral("Σύνδεση χρήστη")},
        {action::LoginFailed, QStringLiteral("Αποτυχημένη σύνδεση")},
        {action::Logout, QStringLiteral("Αποσύνδεση χρήστη")},
        {action::Request, QStringLiteral("Αίτηση προς σύστημα")},
        {action::Reply, QStringLiteral("Απάντηση σε αίτηση")},
        {action::Ack, QStringLiteral("Επιβεβαίωση συμβάντος")},
        {action::UserAdded, QStringLiteral("Προσθήκη χρήστη")},
        {action::UserChanged, QStringLiteral("Αλλαγή χρήστη")},
        {action::UserRemoved, QStringLiteral("Αφαίρεση χρήστη")},
        {action::LoginLocked, QStringLiteral("Κλείδωμα ονόματος χρήστη")},
        {action::Unlock, QStringLiteral("Ξεκλείδωμα ονόματος χρήστη")},
        {action::AlarmAck, QStringLiteral("Επιβεβαίωση συναγερμού")},
        {action::AlarmShelve, QStringLiteral("Αναστολή συναγερμού")},
        {action::AlarmUnshelve, QStringLiteral("Άρση αναστολής συναγερμού")},
        {action::Notified, QStringLiteral("Αποστολή ειδοποίησης")},
        {action::NotifyFailed, QStringLiteral("Αποτυχία ειδοποίησης")},
        {action::NotifyConfig, QStringLiteral("Αλλαγή ρυθμίσεων ειδοποιήσεων")},
    };
    return words;
}

// Holds only the bare program names; ProgramWords removes the collector suffix before the lookup.
const QHash<QString, QString>& Programs() {
    static const QHash<QString, QString> words{
        {program::Window, QStringLiteral("παράθυρο διακομιστή")},
        {program::Service, QStringLiteral("υπηρεσία")},
        {program::CommandLine, QStringLiteral("γραμμή εντολών")},
        {program::Station, QStringLiteral("σταθμός web")},
    };
    return words;
}

// The details' names.
const QHash<QString, QString>& Keys() {
    // keyWords falls back to the key itself, so an unlisted detail shows under its JSON name.
    static const QHash<QString, QString> words{
        {QStringLiteral("version"), QStringLiteral("Έκδοση")},
        {QStringLiteral("command"), QStringLiteral("Εντολή")},
        {QStringLiteral("address"), QStringLiteral("Διεύθυνση")},
        {QStringLiteral("model"), QStringLiteral("Μοντέλο")},
        {QStringLiteral("softwareVersion"), QStringLiteral("Έκδοση λογισμικού")},
        {QStringLiteral("replacedBy"), QStringLiteral("Αντικαταστάθηκε από")},
        {QStringLiteral("source"), QStringLiteral("Προέλευση")},
        {QStringLiteral("file"), QStringLiteral("Αρχείο")},
        {QStringLiteral("stage"), QStringLiteral("Στάδιο")},
        {QStringLiteral("reason"), QStringLiteral("Αιτία")},
        {QStringLiteral("type"), QStringLiteral("Είδος αίτησης")},
        {QStringLiteral("state"), QStringLiteral("Κατάσταση συναγερμού")},
        {QStringLiteral("on"), QStringLiteral("Ενέργεια")},
        {QStringLiteral("reply"), QStringLiteral("Απάντηση")},
        {QStringLiteral("text"), QStringLiteral("Κείμενο απάντησης")},
        {QStringLiteral("number"), QStringLiteral("Α/Α συμβάντος")},
        {QStringLiteral("note"), QStringLiteral("Σημείωση")},
        {QStringLiteral("user"), QStringLiteral("Χρήστης")},
        {QStringLiteral("role"), QStringLiteral("Ρόλος")},
        {QStringLiteral("disabled"), QStringLiteral("Απενεργοποιημένος")},
        {QStringLiteral("password"), QStringLiteral("Κωδικός πρόσβασης")},
        {QStringLiteral("until"), QStringLiteral("Έως")},
        {QStringLiteral("failures"), QStringLiteral("Αποτυχίες")},
        {QStringLiteral("alarm"), QStringLiteral("Συναγερμός")},
        {QStringLiteral("activation"), QStringLiteral("Ενεργοποίηση")},
        {QStringLiteral("recipient"), QStringLiteral("Παραλήπτης")},
        {QStringLiteral("channel"), QStringLiteral("Κανάλι")},
        {QStringLiteral("message"), QStringLiteral("Μήνυμα")},
        {QStringLiteral("alarms"), QStringLiteral("Συναγερμοί")},
        {QStringLiteral("error"), QStringLiteral("Σφάλμα")},
        {QStringLiteral("what"), QStringLiteral("Στοιχείο")},
        {QStringLiteral("id"), QStringLiteral("Αριθμός")},
        {QStringLiteral("name"), QStringLiteral("Όνομα")},
        {QStringLiteral("change"), QStringLiteral("Αλλαγή")},
        {QStringLiteral("attempts"), QStringLiteral("Προσπάθειες")},
        {QStringLiteral("givenUp"), QStringLiteral("Εγκαταλείφθηκε")},
        {QStringLiteral("more"), QStringLiteral("Και άλλοι")},
    };
    return words;
}

// The values that are machine keys, by the detail that holds them.
const QHash<QString, QHash<QString, QString>>& Values() {
    // The outer key is the detail's name and the inner key is the value as scalarText spells it.
    // That is why booleans are keyed "true"/"false" and request types "1" to "3": a JSON number 1
    // prints as "1" in scalarText's 'g' format.
    static const QHash<QString, QHash<QString, QString>> words{
        {QStringLiteral("source"),
         {{QStringLiteral("editor"), QStringLiteral("επεξεργαστής ρυθμίσεων")},
          {QStringLiteral("file"), QStringLiteral("αρχείο ρυθμίσεων")}}},
        {QStringLiteral("stage"),
         {{QStringLiteral("programming"), QStringLiteral("αίτηση προγραμματισμού")},
          {QStringLiteral("records"), QStringLiteral("εγγραφή των ρυθμίσεων")},
          {QStringLiteral("device server"), QStringLiteral("μετατροπέας δικτύου")},
          {QStringLiteral("clock"), QStringLiteral("ρύθμιση ρολογιού")},
          {QStringLiteral("status"), QStringLiteral("επιβεβαίωση αποθήκευσης")},
          {QStringLiteral("database"), QStringLiteral("βάση δεδομένων")}}},
        {QStringLiteral("reason"),
         {{QStringLiteral("unknown user"), QStringLiteral("άγνωστος χρήστης")},
          {QStringLiteral("wrong password"), QStringLiteral("λάθος κωδικός πρόσβασης")},
          {QStringLiteral("user disabled"), QStringLiteral("ο χρήστης είναι απενεργοποιημένος")},
          {QStringLiteral("locked"), QStringLiteral("το όνομα χρήστη είναι κλειδωμένο")},
          {QStringLiteral("no answer"), QStringLiteral("το σύστημα δεν απάντησε")},
          {QStringLiteral("being programmed at its keypad"),
           QStringLiteral("το σύστημα προγραμματίζεται από το πληκτρολόγιό του")},
          {QStringLiteral("link failure"), QStringLiteral("αποτυχία επικοινωνίας")},
          {QStringLiteral("not supported"), QStringLiteral("δεν υποστηρίζεται από το σύστημα")},
          {QStringLiteral("security code refused"), QStringLiteral("ο κωδικός ασφαλείας απορρίφθηκε")},
          {QStringLiteral("busy"), QStringLiteral("απασχολημένος")},
          {QStringLiteral("the logger did not store the settings"),
           QStringLiteral("το σύστημα δεν αποθήκευσε τις ρυθμίσεις")},
          {QStringLiteral("the channel did not take the upload"),
           QStringLiteral("η θύρα επικοινωνίας δεν δέχτηκε την αποστολή")}}},
        {QStringLiteral("type"),
         {{QStringLiteral("1"), QStringLiteral("κατάσταση συναγερμού συστήματος")},
          {QStringLiteral("2"), QStringLiteral("ρελέ B")},
          {QStringLiteral("3"), QStringLiteral("συναγερμός αισθητήρα")}}},
        {QStringLiteral("text"), {{QStringLiteral("unanswered"), QStringLiteral("χωρίς απάντηση")}}},
        {QStringLiteral("password"), {{QStringLiteral("changed"), QStringLiteral("άλλαξε")}}},
        {QStringLiteral("role"),
         {{QStringLiteral("viewer"), QStringLiteral("Παρατηρητής")},
          {QStringLiteral("operator"), QStringLiteral("Χειριστής")},
          {QStringLiteral("administrator"), QStringLiteral("Διαχειριστής")}}},
        {QStringLiteral("on"),
         {{QStringLiteral("true"), QStringLiteral("ενεργοποίηση")},
          {QStringLiteral("false"), QStringLiteral("απενεργοποίηση")}}},
        // The notifications' set-up and delivery.
        {QStringLiteral("what"),
         {{QStringLiteral("recipient"), QStringLiteral("παραλήπτης")},
          {QStringLiteral("schedule"), QStringLiteral("ωράριο")},
          {QStringLiteral("policy"), QStringLiteral("πολιτική κλιμάκωσης")},
          {QStringLiteral("rule"), QStringLiteral("κανόνας")},
          {QStringLiteral("maintenance"), QStringLiteral("συντήρηση")}}},
        {QStringLiteral("change"),
         {{QStringLiteral("added"), QStringLiteral("προσθήκη")},
          {QStringLiteral("changed"), QStringLiteral("αλλαγή")},
          {QStringLiteral("removed"), QStringLiteral("αφαίρεση")}}},
        {QStringLiteral("channel"),
         {{QStringLiteral("email"), QStringLiteral("e-mail")},
          {QStringLiteral("webhook"), QStringLiteral("webhook")}}},
        {QStringLiteral("givenUp"), {{QStringLiteral("true"), QStringLiteral("ναι")}}},
    };
    return words;
}

// Fills the name and the single value, leaves the middle pair empty and the flag false; changeLine
// fills the middle pair and sets the flag.
DetailLine valueLine(const QString& name, const QString& value) {
    return {name, value, {}, {}, false};
}

DetailLine changeLine(const QString& name, const QString& before, const QString& after) {
    return {name, {}, before, after, true};
}

QString keyWords(const QString& key) {
    return Keys().value(key, key);
}

// Numbers use up to 15 significant digits, so 3 gives "3" and 2.5 gives "2.5". JSON null shows as
// a dash. Arrays, objects and missing values give empty text.
QString scalarText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("—");
    default:
        return {};
    }
}

// A local time of the details ("YYYY-MM-DDTHH:MM:SS") as operators read it.
QString localTimeWords(const QString& time) {
    // Text that does not parse as an ISO date-time is returned unchanged.
    const QDateTime t = QDateTime::fromString(time, Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : time;
}

// A value as operators read it: a machine key through its table, a toggle in words, else as it stands.
QString valueWords(const QString& key, const QJsonValue& value) {
    // Checks run in order: the key's table first, then the refused-record pattern for reason only,
    // then until as a local time. For example "record 3 of 12 not accepted" becomes the Greek
    // sentence with 3 and 12 put in.
    static const QRegularExpression recordRefused(QStringLiteral("^record (\\d+) of (\\d+) not accepted$"));
    const QString text = scalarText(value);
    const auto table = Values().constFind(key);
    if (table != Values().constEnd() && table->contains(text))
        return table->value(text);
    if (const auto m = recordRefused.match(text); key == u"reason" && m.hasMatch())
        return QStringLiteral("η εγγραφή %1 από %2 δεν έγινε δεκτή").arg(m.captured(1), m.captured(2));
    if (key == u"until")
        return localTimeWords(text);
    // A version ("2.10") or an address keeps its points: only the settings' own values are decimals.
    return value.isBool() ? FieldValueWords(text) : text;
}

// A missing key yields an undefined value, which scalarText turns into empty text.
QString value(const QJsonObject& details, const QString& key) {
    return valueWords(key, details.value(key));
}

// The changes of a settings entry, field by field; a code only as changed.
void settingsChanges(const QJsonArray& changes, QList<DetailLine>& out) {
    // A code field marked changed shows a dash before and a word for changed after, never its
    // values. Before and after are read as strings, so a non-string value shows empty.
    for (const QJsonValue& c : changes) {
        const QJsonObject change = c.toObject();
        const QString name = FieldWords(change.value(QStringLiteral("field")).toString());
        if (change.value(QStringLiteral("changed")).toBool())
            out.append(changeLine(name, QStringLiteral("—"), QStringLiteral("άλλαξε")));
        else
            out.append(changeLine(name, FieldValueWords(change.value(QStringLiteral("before")).toString()),
                                  FieldValueWords(change.value(QStringLiteral("after")).toString())));
    }
}

// The order details are read in: what the entry is about first; keys not named here after them, in
// the order of their names (the order the trail's JSON keeps).
const QStringList KeyOrder = {QStringLiteral("source"),
                              QStringLiteral("file"),
                              QStringLiteral("changes"),
                              QStringLiteral("stage"),
                              QStringLiteral("reason"),
                              QStringLiteral("user"),
                              QStringLiteral("role"),
                              QStringLiteral("disabled"),
                              QStringLiteral("password"),
                              QStringLiteral("type"),
                              QStringLiteral("state"),
                              QStringLiteral("on"),
                              QStringLiteral("reply"),
                              QStringLiteral("text"),
                              QStringLiteral("number"),
                              QStringLiteral("note"),
                              QStringLiteral("address"),
                              QStringLiteral("model"),
                              QStringLiteral("softwareVersion"),
                              QStringLiteral("settings"),
                              QStringLiteral("replacedBy"),
                              QStringLiteral("version"),
                              QStringLiteral("command"),
                              QStringLiteral("from")};

// QJsonObject returns its keys alphabetically. The stable sort then ranks listed keys by their
// position in KeyOrder, and every unlisted key shares the rank KeyOrder.size() and keeps
// alphabetical order. For example alarm, note, reason have ranks 24, 15 and 4, which gives reason,
// note, alarm.
QStringList orderedKeys(const QJsonObject& details) {
    QStringList keys = details.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const auto rank = [](const QString& k) {
            const qsizetype i = KeyOrder.indexOf(k);
            return i < 0 ? KeyOrder.size() : i;
        };
        return rank(a) < rank(b);
    });
    return keys;
}

// Branch order matters: the special keys are tried first, and each only with the expected JSON
// type. Then comes any object holding before, then other objects and arrays as compact JSON, and
// last the plain scalars.
QList<DetailLine> detailLines(const QJsonObject& details) {
    QList<DetailLine> lines;
    for (const QString& key : orderedKeys(details)) {
        const QJsonValue v = details.value(key);
        if (key == u"changes" && v.isArray()) {
            settingsChanges(v.toArray(), lines);
        } else if (key == u"settings" && v.isObject()) {
            // A whole settings file becomes one line per flattened field, with names and values in
            // settings wording.
            for (const SettingsField& f : FlattenSettingsFile(v.toObject()))
                lines.append(valueLine(FieldWords(f.field), FieldValueWords(f.value)));
        } else if (key == u"from" && v.isObject()) {
            // A takeover: the systems by the collector that served them before.
            const QJsonObject from = v.toObject();
            // Each key is a collector's name and its value an array of serials. An empty key gets
            // the unknown-collector label, and a non-string serial shows as empty.
            for (auto c = from.begin(); c != from.end(); ++c) {
                QStringList serials;
                for (const QJsonValue& s : c.value().toArray())
                    serials << s.toString();
                lines.append(valueLine(c.key().isEmpty() ? QStringLiteral("Από άγνωστο συλλέκτη")
                                                         : QStringLiteral("Από τον συλλέκτη %1").arg(c.key()),
                                       serials.join(QStringLiteral(", "))));
            }
        } else if (v.isObject() && v.toObject().contains(QStringLiteral("before"))) {
            // The same key's table and rules apply to both sides. An absent after shows empty.
            const QJsonObject change = v.toObject();
            lines.append(changeLine(keyWords(key), valueWords(key, change.value(QStringLiteral("before"))),
                                    valueWords(key, change.value(QStringLiteral("after")))));
        } else if (v.isObject() || v.isArray()) {
            // Compound values that have no special form are shown as compact JSON text rather than
            // dropped.
            const QJsonDocument doc = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
            lines.append(valueLine(keyWords(key), QString::fromUtf8(doc.toJson(QJsonDocument::Compact))));
        } else {
            lines.append(valueLine(keyWords(key), valueWords(key, v)));
        }
    }
    return lines;
}

// The type is read as an integer to choose the form. Type 1 is followed by its state; every other
// type is followed by the translated on/off value.
QString requestWords(const QJsonObject& d) {
    const int type = d.value(QStringLiteral("type")).toInt();
    QString what = value(d, QStringLiteral("type"));
    if (type == 1)
        return what + QStringLiteral(" %1").arg(value(d, QStringLiteral("state")));
    return what + u' ' + value(d, QStringLiteral("on"));
}

// What follows the action's words in the summary.
QString summaryDetail(const QString& a, const QJsonObject& d) {
    auto has = [&d](const char* key) { return d.contains(QLatin1String(key)); };
    if (a == action::Start || a == action::Stop) {
        // Version and command are each optional and are joined by a comma only when both are
        // present.
        QString s =
            has("version") ? QStringLiteral("έκδοση ") + value(d, QStringLiteral("version")) : QString();
        if (has("command"))
            s += (s.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("εντολή ") +
                 value(d, QStringLiteral("command"));
        return s;
    }
    if (a == action::Takeover) {
        // Counts the serials across every collector listed in from: lists of 3 and 1 give 4 with
        // the plural word, and exactly 1 takes the singular.
        qsizetype systems = 0;
        for (const QJsonValue& list : d.value(QStringLiteral("from")).toObject())
            systems += list.toArray().size();
        return QStringLiteral("%1 %2").arg(systems).arg(systems == 1 ? QStringLiteral("σύστημα")
                                                                     : QStringLiteral("συστήματα"));
    }
    if (a == action::Register)
        return QStringLiteral("μοντέλο %1, διεύθυνση %2")
            .arg(value(d, QStringLiteral("model")), value(d, QStringLiteral("address")));
    if (a == action::Remove && has("replacedBy"))
        return QStringLiteral("αντικαταστάθηκε από το ") + value(d, QStringLiteral("replacedBy"));
    if (a == action::Settings) {
        // A source of "file" names the file; any other or missing source is worded as the settings
        // editor. The count picks the wording for none, one field, or n fields.
        const qsizetype n = d.value(QStringLiteral("changes")).toArray().size();
        const QString from = d.value(QStringLiteral("source")).toString() == u"file"
                                 ? QStringLiteral("από το αρχείο ") + value(d, QStringLiteral("file"))
                                 : QStringLiteral("από τον επεξεργαστή ρυθμίσεων");
        return from + QStringLiteral(", ") +
               (n == 0   ? QStringLiteral("καμία αλλαγή")
                : n == 1 ? QStringLiteral("1 πεδίο")
                         : QStringLiteral("%1 πεδία").arg(n));
    }
    if (a == action::UploadFailed)
        return QStringLiteral("%1: %2").arg(value(d, QStringLiteral("stage")),
                                            value(d, QStringLiteral("reason")));
    if (a == action::LoginFailed)
        return value(d, QStringLiteral("reason"));
    if (a == action::Request)
        return requestWords(d);
    if (a == action::Reply)
        return value(d, QStringLiteral("text"));
    // Only the presence of a string note is mentioned, not its text.
    if (a == action::Ack)
        return QStringLiteral("α/α ") + value(d, QStringLiteral("number")) +
               (d.value(QStringLiteral("note")).isString() ? QStringLiteral(", με σημείωση") : QString());
    // until goes straight to localTimeWords, past valueWords, because the summary uses it in a
    // sentence of its own.
    if (a == action::LoginLocked)
        return QStringLiteral("%1 αποτυχίες, έως %2")
            .arg(value(d, QStringLiteral("failures")),
                 localTimeWords(d.value(QStringLiteral("until")).toString()));
    if (a == action::Notified || a == action::NotifyFailed)
        return QStringLiteral("%1 προς %2")
            .arg(value(d, QStringLiteral("channel")), value(d, QStringLiteral("recipient")));
    // A name, set in guillemets, is preferred; without one the id is shown after a number prefix.
    if (a == action::NotifyConfig)
        return QStringLiteral("%1 %2: %3")
            .arg(value(d, QStringLiteral("what")),
                 has("name") ? QStringLiteral("«%1»").arg(value(d, QStringLiteral("name")))
                             : QStringLiteral("αρ. ") + value(d, QStringLiteral("id")),
                 value(d, QStringLiteral("change")));
    if (a == action::UserAdded)
        return QStringLiteral("%1, %2").arg(value(d, QStringLiteral("user")),
                                            value(d, QStringLiteral("role")));
    if (has("user")) {
        QStringList changed;
        for (const char* key : {"role", "disabled", "password"})
            if (has(key))
                changed << keyWords(QLatin1String(key)).toLower();
        return value(d, QStringLiteral("user")) +
               (changed.isEmpty() ? QString() : QStringLiteral(": ") + changed.join(QStringLiteral(", ")));
    }
    return {};
}

} // namespace

// Unknown actions show as their stored key.
QString ActionWords(const QString& action) {
    return Actions().value(action, action);
}

// The base name is translated and the rest kept: "service (north)" becomes the Greek word for
// service followed by " (north)". An unknown base is kept as it is.
QString ProgramWords(const QString& program) {
    // A collector's name follows the program: "service (north)".
    const qsizetype open = program.indexOf(QStringLiteral(" ("));
    const QString base = open < 0 ? program : program.left(open);
    const QString rest = open < 0 ? QString() : program.mid(open);
    return Programs().value(base, base) + rest;
}

// The summary is the action's words, plus ": " and the detail only when summaryDetail returned
// text.
EntryWords DescribeEntry(const QString& action, const QJsonObject& details) {
    const QString detail = summaryDetail(action, details);
    return {ActionWords(action) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail),
            detailLines(details)};
}

// The stored UTC text with milliseconds is shown in local time, to the second. Text that does not
// parse is returned unchanged.
QString TrailTimeWords(const QString& utc) {
    QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    if (!t.isValid())
        return utc;
    return t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// An intact chain reports the count, the last number and its hash. Otherwise Changed and Removed
// get their own words, and every other fault gets the inserted wording.
QString VerdictText(const Verdict& v) {
    if (v.intact())
        return QStringLiteral("%1 ακέραιο: %2 εγγραφές, τελευταία η %3 με αποτύπωμα %4")
            .arg(TrailName)
            .arg(v.entries)
            .arg(v.headSeq)
            .arg(QString::fromLatin1(v.head));
    const QString how = v.fault == Fault::Changed   ? QStringLiteral("αλλοιώθηκε")
                        : v.fault == Fault::Removed ? QStringLiteral("λείπει")
                                                    : QStringLiteral("παρεμβλήθηκε");
    QString line = QStringLiteral("%1 παραβιασμένο στην εγγραφή %2").arg(TrailName).arg(v.at);
    // Time and action are added only when the verdict carries at least one of them, since a
    // missing entry may have neither.
    if (!v.time.isEmpty() || !v.action.isEmpty())
        line += QStringLiteral(" (%1, %2)").arg(TrailTimeWords(v.time), ActionWords(v.action));
    return line + QStringLiteral(": ") + how;
}

} // namespace audit
