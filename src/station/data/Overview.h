#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>

namespace db {
class DbConnection;
}

namespace station::data {

// The live tables as read once a second, for the overview and the alarms: the rows of
//   systems:    SyI_Serialnumber, SyI_Systemname, SyI_Model, SyI_Online, SyI_Locationnumber (in use)
//   sensors:    SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, SeI_Sensortype, SeI_Minlimit,
//               SeI_Maxlimit, SeI_Minlimitused, SeI_Maxlimitused (in use, by system and number)
//   sensorLive: SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds,
//               SeCC_Notpowered, SeCC_Alarmcondition
//   systemLive: SyCC_SyI_Serialnumber, SyCC_Alarmcondition, SyCC_RelayBcondition, SyCC_Rtc
//   power:      PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername (in use, by system and number)
//   powerLive:  PmCC_SyI_Serialnumber, PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition
//   faults:     SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo
struct LiveTables {
    QList<QVariantList> systems, sensors, sensorLive, systemLive, power, powerLive, faults;

    // The live rows by their keys; a duplicate live row (the server never makes one) yields to the
    // first. Null where the server has not written one.
    struct Index {
        QHash<QString, const QVariantList*> systems;
        std::map<std::pair<QString, int>, const QVariantList*> sensors, power;
        const QVariantList* sensor(const QString& serial, int number) const;
        const QVariantList* channel(const QString& serial, int number) const;
    };
    // Valid while these tables are.
    Index index() const;
};
// False when the database failed (the error on the connection).
bool readLiveTables(db::DbConnection& connection, LiveTables* tables);

// One reading of the systems in use, their sensors and power channels in use, with the live rows
// and the count of active faults.
struct OverviewRead {
    bool ok = false;
    QString error;      // the engine's text when the database could not be read
    QJsonArray systems; // the "systems" of the overview, by system number, then name
    QJsonObject alarms; // the counts of the alarms (AlarmCounts::json)
};
// Each system with its alarms ("alarms": active, "unackAlarms": to acknowledge; neither shelved);
// utcNow: the time the shelvings are measured against.
OverviewRead readOverview(db::DbConnection& connection, const QDateTime& utcNow);

// Marks each system's live values current or not: they are when the system is on line and the
// server serves the database (not silent); otherwise "stale" with "since", the last time this
// station saw them current (seenAt, kept from reading to reading), or, when it never did, the
// logger's clock at the server's last reading. Only a change of state changes a system's fields,
// so the overview changes no more often than the site does.
void markFreshness(QJsonArray& systems, bool serverSilent, const QDateTime& now,
                   QHash<QString, QDateTime>& seenAt);

// The overview document: {"database","databaseError","time","systems"}; a database that could not
// be read shows no systems at all, never values of an earlier reading.
QByteArray overviewDocument(const OverviewRead& read, const QDateTime& time);

// The bytes in gzip form (for a browser that takes it: the overview of a large site is most of a
// megabyte of JSON, and sent to every client every time).
QByteArray gzipped(const QByteArray& bytes);

} // namespace station::data
