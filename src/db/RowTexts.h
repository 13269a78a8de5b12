#pragma once

#include <QString>
#include <QVariant>

// The Greek texts for what the loggers report, as the shared tables keep it: faults, pending events,
// the system event log, the server's replies to requests. The web station shows them; the period
// report prints them.
namespace db {

// A row of Systems_Faults: type 0 a system fault by its bit number, type 1 a faulty sensor.
QString faultText(int type, const QString& info);
// A sensor's pending event (Sensors_Events) by its type bit.
QString sensorEventText(int type);
// A pending event of the mains monitoring (Powermonitoring_Events) by its condition byte.
QString powerEventText(int condition);
// A row of the system event log by its source: 1..20 a sensor (its value and condition), 21 the
// system condition, 22..25 other kinds with their info text.
QString eventLogText(int source, const QVariant& value, const QVariant& condition, const QString& info);
// The server's reply to a request, 1..6.
QString requestReplyText(int reply);

} // namespace db
