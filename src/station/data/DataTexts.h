#pragma once

#include <QString>
#include <QVariant>

// The Greek texts the station shows for what the loggers report.
namespace station::data {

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

inline const QString DatabaseUnreadable =
    QStringLiteral("Η βάση δεδομένων δεν μπορεί να διαβαστεί. Οι τιμές δεν είναι διαθέσιμες.");
inline const QString RequestPending = QStringLiteral("Η αίτηση περιμένει την απάντηση του διακομιστή.");
inline const QString RequestUnanswered =
    QStringLiteral("Ο διακομιστής δεν απάντησε ακόμη στην αίτηση. Ίσως δεν λειτουργεί.");

} // namespace station::data
