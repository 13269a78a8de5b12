/*
 * Gathers into one JSON object the recorded faults, sensor events and power-monitoring events of
 * the systems marked as used, each entry with its system's name and a readable text. Five reads
 * run in order, and any failure ends the whole call. The system and sensor rows are then turned
 * into lookups that the three loops share to name systems and sensors and to find a sensor's type.
 * Rows of systems that are not in use are dropped.
 */
#include "station/data/Faults.h"

#include "db/DbConnection.h"
#include "db/SensorTypes.h"
#include "station/data/DataTexts.h"
#include "station/data/WallTime.h"

#include <QHash>
#include <QJsonArray>

namespace station::data {

std::optional<QJsonObject> readFaults(db::DbConnection& c) {
    QStringList columns;
    QList<QVariantList> systems, sensorNames, faults, sensorEvents, powerEvents;
    // The reads are chained with && so the first failure skips the rest; columns is overwritten by
    // each read and is not used afterwards. The ORDER BY clauses fix the order of the three output
    // arrays.
    const bool ok =
        c.read(QStringLiteral("SELECT SyI_Serialnumber, SyI_Systemname FROM Systems_Info WHERE SyI_Used=?"),
               {1}, &columns, &systems) &&
        c.read(QStringLiteral("SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, SeI_Sensortype "
                              "FROM Sensors_Info"),
               {}, &columns, &sensorNames) &&
        c.read(QStringLiteral("SELECT SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo FROM Systems_Faults "
                              "ORDER BY SyF_SyI_Serialnumber, SyF_Faulttype"),
               {}, &columns, &faults) &&
        c.read(
            QStringLiteral("SELECT SeE_SyI_Serialnumber, SeE_Sensornumber, SeE_Eventnumber, SeE_Eventtype, "
                           "SeE_Recordedvalue, SeE_BeforeCounter, SeE_Recordeddatetime FROM Sensors_Events "
                           "ORDER BY SeE_SyI_Serialnumber, SeE_Sensornumber, SeE_Eventnumber"),
            {}, &columns, &sensorEvents) &&
        c.read(QStringLiteral("SELECT PmE_SyI_Serialnumber, PmE_Eventnumber, PmE_Eventpowercondition, "
                              "PmE_BeforeCounter, PmE_Recordeddatetime FROM Powermonitoring_Events "
                              "ORDER BY PmE_SyI_Serialnumber, PmE_Eventnumber"),
               {}, &columns, &powerEvents);
    if (!ok)
        return std::nullopt;
    // Only systems with SyI_Used=1 get a name, so this map also decides which rows the loops below
    // keep.
    QHash<QString, QString> names;
    for (const QVariantList& r : systems)
        names.insert(r[0].toString(), r[1].toString());
    // A system's sensors by serial and number: their names and types.
    QHash<QString, const QVariantList*> sensorOf;
    // Keys join serial and number: serial "A17" with sensor 3 gives "A17/3". The map holds
    // pointers into sensorNames, which must stay unchanged while sensorOf is in use.
    for (const QVariantList& r : sensorNames)
        sensorOf.insert(r[0].toString() + u'/' + QString::number(r[1].toInt()), &r);
    // Returns column i of the sensor's row (2 the name, 3 the type), or an invalid QVariant when
    // the system has no such sensor.
    const auto sensorField = [&sensorOf](const QString& serial, const QVariant& number, int i) {
        const QVariantList* r = sensorOf.value(serial + u'/' + QString::number(number.toInt()));
        return r ? (*r)[i] : QVariant();
    };

    QJsonArray faultList, sensorList, powerList;
    for (const QVariantList& r : faults) {
        const QString serial = r[0].toString();
        if (!names.contains(serial))
            continue;
        const QString info = r[2].toString();
        // For fault type 1 the info is taken as a sensor number, and that sensor's name is passed
        // to the text. Info that is not a number becomes 0, finds no sensor and gives an empty
        // name.
        faultList.append(QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("system"), names.value(serial)},
            {QStringLiteral("type"), r[1].toInt()},
            {QStringLiteral("info"), info},
            {QStringLiteral("text"),
             faultText(r[1].toInt(), info,
                       r[1].toInt() == 1 ? sensorField(serial, info, 2).toString() : QString())}});
    }
    for (const QVariantList& r : sensorEvents) {
        const QString serial = r[0].toString();
        if (!names.contains(serial))
            continue;
        // An unknown sensor passes an invalid QVariant here. The type gives both the unit and the
        // way valueText formats the recorded value.
        const db::SensorType type = db::sensorTypeOf(sensorField(serial, r[1], 3));
        sensorList.append(QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("system"), names.value(serial)},
            {QStringLiteral("sensor"), r[1].toInt()},
            {QStringLiteral("sensorName"), sensorField(serial, r[1], 2).toString()},
            {QStringLiteral("unit"), type.unit},
            {QStringLiteral("event"), r[2].toInt()},
            {QStringLiteral("type"), r[3].toInt()},
            {QStringLiteral("text"), sensorEventText(r[3].toInt())},
            {QStringLiteral("value"), jsonReal(r[4])},
            {QStringLiteral("valueText"), db::valueText(r[4], type)},
            {QStringLiteral("before"), jsonInteger(r[5])},
            {QStringLiteral("time"), jsonTime(db::toDateTime(r[6]))},
        });
    }
    // Power events carry no sensor, so only the condition code selects the text.
    for (const QVariantList& r : powerEvents) {
        const QString serial = r[0].toString();
        if (!names.contains(serial))
            continue;
        powerList.append(QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("system"), names.value(serial)},
            {QStringLiteral("event"), r[1].toInt()},
            {QStringLiteral("condition"), r[2].toInt()},
            {QStringLiteral("text"), powerEventText(r[2].toInt())},
            {QStringLiteral("before"), jsonInteger(r[3])},
            {QStringLiteral("time"), jsonTime(db::toDateTime(r[4]))},
        });
    }
    // All three arrays are present even when empty, so a reader can rely on every key.
    return QJsonObject{{QStringLiteral("faults"), faultList},
                       {QStringLiteral("sensorEvents"), sensorList},
                       {QStringLiteral("powerEvents"), powerList}};
}

} // namespace station::data
