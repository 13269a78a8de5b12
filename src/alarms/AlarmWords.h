#pragma once

#include <QString>
#include <QStringList>

// The alarms' machine keys, in one place, and their Greek words. The tables keep the keys; pages,
// messages and the period report show the words.
namespace alarms {

namespace kind {
inline const QString SensorOut = QStringLiteral("sensor-out");             // SeCC_Outofbounds
inline const QString SensorAlarm = QStringLiteral("sensor-alarm");         // SeCC_Alarmcondition
inline const QString SensorUnpowered = QStringLiteral("sensor-unpowered"); // SeCC_Notpowered
inline const QString Fault = QStringLiteral("fault");                      // a Systems_Faults row
inline const QString Mains = QStringLiteral("mains");     // a power channel without mains or faulty
inline const QString Offline = QStringLiteral("offline"); // a system in use not on line
inline const QString ServerSilent = QStringLiteral("server-silent"); // the server serves no pings
inline const QString Database = QStringLiteral("database");          // the station cannot read the database
inline const QStringList All = {SensorOut, SensorAlarm, SensorUnpowered, Fault,
                                Mains,     Offline,     ServerSilent,    Database};
} // namespace kind

namespace state {
inline const QString Normal = QStringLiteral("normal");
inline const QString Unack = QStringLiteral("unack");
inline const QString Acked = QStringLiteral("acked");
inline const QString ReturnedUnack = QStringLiteral("rtn-unack");
} // namespace state

// What the alarm journal records (Alarm_Journal.AJ_Event).
namespace event {
inline const QString Active = QStringLiteral("active");
inline const QString Cleared = QStringLiteral("cleared");
inline const QString Ack = QStringLiteral("ack");
inline const QString Shelved = QStringLiteral("shelved");
inline const QString Unshelved = QStringLiteral("unshelved");
inline const QString Notified = QStringLiteral("notified");
inline const QString NotifyFailed = QStringLiteral("notify-failed");
} // namespace event

// "Εκτός ορίων", "Ο καταγραφέας δεν απαντά" …; an unknown key as it stands.
QString KindWords(const QString& kind);
// "Ενεργός, ανεπιβεβαίωτος" …; an unknown key as it stands.
QString StateWords(const QString& state);
// "Ενεργοποίηση", "Επιβεβαίωση" …; an unknown key as it stands.
QString EventWords(const QString& event);

} // namespace alarms
