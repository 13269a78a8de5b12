#include "station/data/Overview.h"

#include "db/DbConnection.h"
#include "db/SensorTypes.h"
#include "station/data/DataTexts.h"
#include "station/data/WallTime.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <tuple>

#include <zlib.h>

namespace station::data {

namespace {

using Key = std::pair<QString, int>;

} // namespace

OverviewRead readOverview(db::DbConnection& c) {
    OverviewRead out;
    QStringList columns;
    QList<QVariantList> systems, sensors, sensorLive, systemLive, power, powerLive, faults;
    const bool ok =
        c.read(QStringLiteral(
                   "SELECT SyI_Serialnumber, SyI_Systemname, SyI_Model, SyI_Online, SyI_Locationnumber "
                   "FROM Systems_Info WHERE SyI_Used=?"),
               {1}, &columns, &systems) &&
        c.read(
            QStringLiteral("SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, SeI_Sensortype, "
                           "SeI_Minlimit, SeI_Maxlimit, SeI_Minlimitused, SeI_Maxlimitused FROM Sensors_Info "
                           "WHERE SeI_Used=? ORDER BY SeI_SyI_Serialnumber, SeI_Sensornumber"),
            {1}, &columns, &sensors) &&
        c.read(QStringLiteral(
                   "SELECT SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, "
                   "SeCC_Notpowered, SeCC_Alarmcondition FROM Sensors_Current_Condition"),
               {}, &columns, &sensorLive) &&
        c.read(QStringLiteral(
                   "SELECT SyCC_SyI_Serialnumber, SyCC_Alarmcondition, SyCC_RelayBcondition, SyCC_Rtc "
                   "FROM Systems_Current_Condition"),
               {}, &columns, &systemLive) &&
        c.read(QStringLiteral(
                   "SELECT PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername FROM "
                   "Powermonitoring_Info WHERE PmI_Used=? ORDER BY PmI_SyI_Serialnumber, PmI_Powernumber"),
               {1}, &columns, &power) &&
        c.read(QStringLiteral(
                   "SELECT PmCC_SyI_Serialnumber, PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition "
                   "FROM Powermonitoring_Current_Condit"),
               {}, &columns, &powerLive) &&
        c.read(QStringLiteral(
                   "SELECT SyF_SyI_Serialnumber, count(*) FROM Systems_Faults GROUP BY SyF_SyI_Serialnumber"),
               {}, &columns, &faults);
    if (!ok) {
        out.error = c.lastError().description;
        return out;
    }
    // The live rows by their keys; a duplicate live row (the server never makes one) yields to the first.
    QHash<QString, const QVariantList*> systemLiveBy;
    for (const QVariantList& r : systemLive)
        systemLiveBy.insert(r[0].toString(), &r);
    std::map<Key, const QVariantList*> sensorLiveBy, powerLiveBy;
    for (const QVariantList& r : sensorLive)
        sensorLiveBy.emplace(Key{r[0].toString(), r[1].toInt()}, &r);
    for (const QVariantList& r : powerLive)
        powerLiveBy.emplace(Key{r[0].toString(), r[1].toInt()}, &r);
    QHash<QString, int> faultCount;
    for (const QVariantList& r : faults)
        faultCount.insert(r[0].toString(), r[1].toInt());
    QHash<QString, QJsonArray> sensorsOf, powerOf;
    for (const QVariantList& r : sensors) {
        const auto live = sensorLiveBy.find(Key{r[0].toString(), r[1].toInt()});
        const QVariantList* l = live == sensorLiveBy.end() ? nullptr : live->second;
        auto field = [l](int i) { return l ? (*l)[i] : QVariant(); };
        const db::SensorType type = db::sensorTypeOf(r[3]);
        sensorsOf[r[0].toString()].append(QJsonObject{
            {QStringLiteral("number"), r[1].toInt()},
            {QStringLiteral("name"), r[2].toString()},
            {QStringLiteral("type"), jsonInteger(r[3])},
            {QStringLiteral("kind"), db::sensorKindKey(type.kind)},
            {QStringLiteral("unit"), type.unit},
            {QStringLiteral("valueText"), db::valueText(field(2), type)},
            {QStringLiteral("min"), jsonReal(r[4])},
            {QStringLiteral("max"), jsonReal(r[5])},
            {QStringLiteral("minUsed"), r[6].toInt() == 1},
            {QStringLiteral("maxUsed"), r[7].toInt() == 1},
            {QStringLiteral("value"), jsonReal(field(2))},
            {QStringLiteral("outOfBounds"), jsonInteger(field(3))},
            {QStringLiteral("notPowered"), jsonInteger(field(4))},
            {QStringLiteral("alarm"), jsonInteger(field(5))},
        });
    }
    for (const QVariantList& r : power) {
        const auto live = powerLiveBy.find(Key{r[0].toString(), r[1].toInt()});
        const QVariantList* l = live == powerLiveBy.end() ? nullptr : live->second;
        auto field = [l](int i) { return l ? (*l)[i] : QVariant(); };
        powerOf[r[0].toString()].append(QJsonObject{
            {QStringLiteral("number"), r[1].toInt()},
            {QStringLiteral("name"), r[2].toString()},
            {QStringLiteral("fault"), jsonInteger(field(2))},
            {QStringLiteral("condition"), jsonInteger(field(3))},
        });
    }
    // By the system number the site gave each logger, then by name: as the site counts them.
    std::stable_sort(systems.begin(), systems.end(), [](const QVariantList& a, const QVariantList& b) {
        const auto key = [](const QVariantList& r) {
            return std::tuple(r[4].isNull(), r[4].toInt(), r[1].toString(), r[0].toString());
        };
        return key(a) < key(b);
    });
    for (const QVariantList& r : systems) {
        const QString serial = r[0].toString();
        const QVariantList* l = systemLiveBy.value(serial);
        auto field = [l](int i) { return l ? (*l)[i] : QVariant(); };
        out.systems.append(QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("number"), jsonInteger(r[4])},
            {QStringLiteral("name"), r[1].toString()},
            {QStringLiteral("model"), r[2].toString()},
            {QStringLiteral("online"), r[3].toInt()},
            {QStringLiteral("alarm"), jsonInteger(field(1))},
            {QStringLiteral("relayB"), jsonInteger(field(2))},
            {QStringLiteral("faults"), faultCount.value(serial)},
            {QStringLiteral("clock"), jsonTime(db::toDateTime(field(3)))},
            {QStringLiteral("sensors"), sensorsOf.value(serial)},
            {QStringLiteral("power"), powerOf.value(serial)},
        });
    }
    out.ok = true;
    return out;
}

void markFreshness(QJsonArray& systems, bool serverSilent, const QDateTime& now,
                   QHash<QString, QDateTime>& seenAt) {
    for (QJsonValueRef entry : systems) {
        QJsonObject system = entry.toObject();
        const QString serial = system.value(QStringLiteral("serial")).toString();
        const bool fresh = !serverSilent && system.value(QStringLiteral("online")).toInt() == 1;
        if (fresh)
            seenAt.insert(serial, now);
        const QDateTime seen = seenAt.value(serial);
        system.insert(QStringLiteral("stale"), !fresh);
        system.insert(QStringLiteral("since"), fresh            ? QJsonValue()
                                               : seen.isValid() ? jsonTime(seen)
                                                                : system.value(QStringLiteral("clock")));
        entry = system;
    }
}

QByteArray overviewDocument(const OverviewRead& read, const QDateTime& time) {
    const QJsonObject doc{
        {QStringLiteral("database"), read.ok ? QStringLiteral("ok") : QStringLiteral("error")},
        {QStringLiteral("databaseError"), read.ok ? QString() : DatabaseUnreadable},
        {QStringLiteral("time"), jsonTime(time)},
        {QStringLiteral("systems"), read.ok ? read.systems : QJsonArray()},
    };
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

QByteArray gzipped(const QByteArray& bytes) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace station::data
