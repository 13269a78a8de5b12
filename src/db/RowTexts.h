#pragma once

#include "db/SensorTypes.h"

#include <QString>
#include <QVariant>

// The Greek texts for what the loggers report, as the shared tables keep it: faults, pending events,
// the system event log, the server's replies to requests. The web station shows them; the period
// report prints them. What the loggers' codes are known to mean is said in words; a code whose
// meaning is not known is shown as it stands, labelled, never guessed.
namespace db {

// A sensor as operators name it: "4. ΘΑΛΑΜΟΣ", or "Αισθητήρας 4" when it has no name.
QString sensorLabel(int number, const QString& name);

// A row of Systems_Faults: type 0 a system fault by its bit number, type 1 a faulty sensor (its
// name, when known, after its number).
QString faultText(int type, const QString& info, const QString& sensorName = {});
// A sensor's pending event (Sensors_Events) by its type bit: 1 outside its limits, 0 back within.
QString sensorEventText(int type);
// A pending event of the mains monitoring (Powermonitoring_Events) by its condition byte.
QString powerEventText(int condition);

// A row of the system event log (Events_1) as stored.
struct LoggedEventRow {
    int source = 0;      // 1..20 a sensor, 21 the mains condition, 22..25 the logger's own happenings
    QVariant value;      // sensors: the reading
    QVariant condition;  // sensors: 1 outside its limits, 0 back within; 21: the mains condition byte
    QVariant sensorType; // sensors: the database sensor type at the time
    QString info;        // 22..25: numbers separated by ";"
};

// The parts of an event in words.
struct EventWords {
    QString source; // "4. ΘΑΛΑΜΟΣ", "Αισθητήρας 4", "Τροφοδοσία", "Σύστημα"
    QString what; // "Εκτός ορίων", "Εντός ορίων", "Μεταβολή κατάστασης τροφοδοσίας" …
    QString value; // "25,4 °C", "Ανοιχτή"; empty where the event has no value
    QString info;  // a code whose meaning is not known, labelled; empty where none
    QString text;  // the whole in one line: "4. ΘΑΛΑΜΟΣ: Εκτός ορίων, 25,4 °C"
};
// sensorName: the name of sensor `source` (1..20), empty when none.
EventWords eventWords(const LoggedEventRow& row, const QString& sensorName = {});

// The server's reply to a request, 1..6.
QString requestReplyText(int reply);

} // namespace db
