#pragma once

#include <QString>
#include <QVariant>

// What a sensor measures, from the type the database keeps for it (SeI_Sensortype, Rec_Sensortype,
// Event_SeI_Sensortype): the logger's type code compacted at registration — codes 0 and 2 (4-20 mA
// and probe temperature) keep 0, 1 (humidity) keeps 1, the contacts 3 and 4 become 2, any other
// code c becomes c − 2. The web station shows values with these units; the period report prints them.
namespace db {

enum class SensorKind {
    Temperature, // °C, °F or K: the report adds the mean kinetic temperature
    Contact,     // a dry contact: 1 open, 0 closed
    Measure,     // any other 4-20 mA transmitter
};

struct SensorType {
    SensorKind kind = SensorKind::Measure;
    QString unit;            // "°C", "%RH", "bar" …; empty for a contact or an unknown type
    double kelvinOffset = 0; // temperatures: kelvin = value * kelvinScale + kelvinOffset
    double kelvinScale = 1;
};

// The type of a database sensor type; an unknown type (or none) is a measure without a unit.
SensorType sensorTypeOf(const QVariant& dbType);

// The kind as JSON and the pages name it: "temperature", "contact", "measure".
QString sensorKindKey(SensorKind kind);

// A contact's state in words: a reading of 1 (or more) is open, 0 closed, as the logger records a
// contact's value and compares it against "alarm when open" as a maximum of 0.
QString contactStateText(double value);

// A number as the operators read it: a decimal comma, at most two decimals, no trailing zeros, no
// thousands grouping ("25,4", "1006", "-0,5"); the pages format the same way.
QString decimalText(double value);

// A value with its unit ("25,4 °C", "59 %RH"), a contact's state in words, "—" for none.
QString valueText(const QVariant& value, const SensorType& type);

} // namespace db
