/*
 * Turns the alarms' machine keys for kinds, states and journal events into the Greek words shown
 * to operators. Each function builds its table once, on its first call, as a function-local
 * static, and looks the key up through one shared helper, so a key missing from a table comes back
 * unchanged instead of empty.
 */
#include "alarms/AlarmWords.h"

#include <QHash>

namespace alarms {

namespace {

// QHash::value with the key itself as the default: "sensor-out" gives "Εκτός ορίων", while an
// unknown "xyz" gives "xyz".
QString wordsOf(const QHash<QString, QString>& table, const QString& key) {
    return table.value(key, key);
}

} // namespace

// Each of the eight kinds in kind::All has an entry, so only a key outside that list falls through
// unchanged.
QString KindWords(const QString& k) {
    static const QHash<QString, QString> words{
        {kind::SensorOut, QStringLiteral("Εκτός ορίων")},
        {kind::SensorAlarm, QStringLiteral("Συναγερμός αισθητήρα")},
        {kind::SensorUnpowered, QStringLiteral("Αισθητήρας χωρίς τροφοδοσία")},
        {kind::Fault, QStringLiteral("Βλάβη")},
        {kind::Mains, QStringLiteral("Διακοπή ή βλάβη τάσης")},
        {kind::Offline, QStringLiteral("Το σύστημα δεν απαντά")},
        {kind::ServerSilent, QStringLiteral("Ο διακομιστής δεν απαντά")},
        {kind::Database, QStringLiteral("Η βάση δεδομένων δεν διαβάζεται")},
    };
    return wordsOf(words, k);
}

// Covers the four states that Transition knows; a state written into a row by hand is shown as it
// stands.
QString StateWords(const QString& s) {
    static const QHash<QString, QString> words{
        {state::Normal, QStringLiteral("Κανονική")},
        {state::Unack, QStringLiteral("Ενεργός, ανεπιβεβαίωτος")},
        {state::Acked, QStringLiteral("Ενεργός, επιβεβαιωμένος")},
        {state::ReturnedUnack, QStringLiteral("Έληξε, ανεπιβεβαίωτος")},
    };
    return wordsOf(words, s);
}

// Besides the events the alarm engine writes (active, cleared, unshelved), this also names
// acknowledgement, shelving and notification events.
QString EventWords(const QString& e) {
    static const QHash<QString, QString> words{
        {event::Active, QStringLiteral("Ενεργοποίηση")},
        {event::Cleared, QStringLiteral("Λήξη")},
        {event::Ack, QStringLiteral("Επιβεβαίωση")},
        {event::Shelved, QStringLiteral("Αναστολή")},
        {event::Unshelved, QStringLiteral("Άρση αναστολής")},
        {event::Notified, QStringLiteral("Ειδοποίηση")},
        {event::NotifyFailed, QStringLiteral("Αποτυχία ειδοποίησης")},
    };
    return wordsOf(words, e);
}

} // namespace alarms
