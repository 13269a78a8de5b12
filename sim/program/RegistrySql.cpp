/*
 * Builds the SQL INSERT text that registers one simulated logger: a Systems_Info row, then one
 * Sensors_Info row per sensor of the settings memory's layout, then one Powermonitoring_Info row
 * per power channel. Values come partly from the logger's setup (serial, model, versions, names)
 * and partly from its settings memory (system number, security code, sensor types, limits, flags,
 * power mode). Columns such as online and download bookkeeping are literal zeros or ones. Text
 * values are quoted by doubling single quotes, not bound as parameters.
 */
#include "sim/program/RegistrySql.h"

#include "codec/Limits.h"
#include "codec/SettingsImageLayout.h"
#include "sim/logger/Logger.h"
#include "sim/logger/NameCoding.h"

namespace sim {

namespace {

QString text(const QString& value) {
    QString quoted = value;
    // Example: a'b becomes 'a''b'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A limit as the database copy keeps it: at the two decimals the settings editor shows.
QString limit(float value) {
    return registry::FormatDecimal(value, 2, u".");
}

// Columns and values are joined independently, so the two lists must have the same length and
// order; nothing here checks that.
QString insert(const QString& table, const QStringList& columns, const QStringList& values) {
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// The display text of a name as the logger holds it: the names it was set up with, coded.
QString nameOf(const QString& setupName) {
    return EncodeName(setupName).display;
}

} // namespace

QStringList RegistryInserts(const Logger& logger, int commport, const QString& aux1) {
    const LoggerSetup& setup = logger.setup();
    const SettingsMemory& settings = logger.settings();
    // The quoted serial is built once and used as the key column of every row.
    const QString serial = text(setup.serialNumber);
    QStringList out;
    out << insert(
        QStringLiteral("Systems_Info"),
        {QStringLiteral("SyI_Serialnumber"), QStringLiteral("SyI_Model"), QStringLiteral("SyI_Softver"),
         QStringLiteral("SyI_Hardver"), QStringLiteral("SyI_Commport"), QStringLiteral("SyI_Aux1"),
         QStringLiteral("SyI_Baudrate"), QStringLiteral("SyI_Locationnumber"),
         QStringLiteral("SyI_Systemname"), QStringLiteral("SyI_Online"), QStringLiteral("SyI_Used"),
         QStringLiteral("SyI_SecurityPIN"), QStringLiteral("SyI_EventsTable_Lastpagesn"),
         QStringLiteral("SyI_EventsTable_Pagebyteswritt"), QStringLiteral("SyI_EventsTable_LastrecSN")},
        {serial, text(setup.model), text(setup.softwareVersion), text(setup.hardwareVersion),
         QString::number(commport), text(aux1), QStringLiteral("0"), QString::number(settings.systemNumber()),
         text(nameOf(setup.systemName)), QStringLiteral("0"), QStringLiteral("1"),
         text(settings.securityCode()), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
    // The sensor count comes from the settings layout, not from setup.sensors. A sensor past the
    // end of the setup's list is still inserted, with an empty name.
    for (int j = 0; j < settings.sensorCount(); ++j) {
        const QString name =
            j < int(setup.sensors.size()) ? nameOf(setup.sensors[size_t(j)].name) : QString();
        // The type column is the settings memory's type byte mapped through DbSensorType. The used
        // columns are the FlagMaxUsed and FlagMinUsed bits, and SeI_Used is the sensor's active
        // state.
        out << insert(
            QStringLiteral("Sensors_Info"),
            {QStringLiteral("SeI_SyI_Serialnumber"), QStringLiteral("SeI_Sensornumber"),
             QStringLiteral("SeI_Sensortype"), QStringLiteral("SeI_Sensorname"),
             QStringLiteral("SeI_Maxlimit"), QStringLiteral("SeI_Minlimit"),
             QStringLiteral("SeI_Maxlimitused"), QStringLiteral("SeI_Minlimitused"),
             QStringLiteral("SeI_Used"), QStringLiteral("SeI_RecordsTable_Lastpagesn"),
             QStringLiteral("SeI_RecordsTable_Pagebyteswrit"), QStringLiteral("SeI_RecordsTable_LastrecSN")},
            {serial, QString::number(j + 1), QString::number(registry::DbSensorType(settings.sensorType(j))),
             text(name), limit(settings.maxLimit(j)), limit(settings.minLimit(j)),
             QString::number(settings.flag(j, registry::SensorRecord::FlagMaxUsed) ? 1 : 0),
             QString::number(settings.flag(j, registry::SensorRecord::FlagMinUsed) ? 1 : 0),
             QString::number(settings.sensorActive(j) ? 1 : 0), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("0")});
    }
    for (int p = 1; p <= logger.powerChannels(); ++p) {
        // Channel 1 never gets a name. Channel p from 2 up takes voltageNames[p - 2] when that
        // entry exists, and an empty name otherwise.
        const QString name =
            p >= 2 && p - 2 < setup.voltageNames.size() ? nameOf(setup.voltageNames[p - 2]) : QString();
        // A channel counts as used when powerMode is at least p - 1. For example, power mode 0
        // marks only channel 1 used, and power mode 2 marks channels 1 to 3.
        out << insert(
            QStringLiteral("Powermonitoring_Info"),
            {QStringLiteral("PmI_SyI_Serialnumber"), QStringLiteral("PmI_Powernumber"),
             QStringLiteral("PmI_Powername"), QStringLiteral("PmI_Used")},
            {serial, QString::number(p), text(name), QString::number(settings.powerMode() >= p - 1 ? 1 : 0)});
    }
    return out;
}

} // namespace sim
