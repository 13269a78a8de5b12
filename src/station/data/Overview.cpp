/*
 * Reads the live state of the used systems, their sensors and their power channels into one JSON
 * array, together with the open alarms' counts. readLiveTables fills LiveTables with raw rows,
 * index() maps the condition rows to their owners by serial and number, and readOverview joins
 * everything into one object per system in the site's order. markFreshness then marks each system
 * as stale or fresh, overviewDocument wraps the result, and gzipped compresses it for serving.
 */
#include "station/data/Overview.h"

#include "db/DbConnection.h"
#include "db/SensorTypes.h"
#include "station/alarms/AlarmStore.h"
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

// Gives null when no condition row exists, which the callers turn into invalid fields.
const QVariantList* LiveTables::Index::sensor(const QString& serial, int number) const {
    const auto found = sensors.find(Key{serial, number});
    return found == sensors.end() ? nullptr : found->second;
}

const QVariantList* LiveTables::Index::channel(const QString& serial, int number) const {
    const auto found = power.find(Key{serial, number});
    return found == power.end() ? nullptr : found->second;
}

LiveTables::Index LiveTables::index() const {
    Index i;
    // Only the first condition row of a serial is kept, and std::map::emplace likewise keeps the
    // first row for a repeated serial and number. The pointers refer into this LiveTables, which
    // must outlive the Index and stay unchanged.
    for (const QVariantList& r : systemLive) {
        if (!i.systems.contains(r[0].toString()))
            i.systems.insert(r[0].toString(), &r);
    }
    for (const QVariantList& r : sensorLive)
        i.sensors.emplace(Key{r[0].toString(), r[1].toInt()}, &r);
    for (const QVariantList& r : powerLive)
        i.power.emplace(Key{r[0].toString(), r[1].toInt()}, &r);
    return i;
}

// Stops at the first failed read, and the caller takes the error from the connection. Sensors and
// power channels come ordered by serial and number, which becomes their order within each system.
bool readLiveTables(db::DbConnection& c, LiveTables* t) {
    QStringList columns;
    return c.read(QStringLiteral(
                      "SELECT SyI_Serialnumber, SyI_Systemname, SyI_Model, SyI_Online, SyI_Locationnumber "
                      "FROM Systems_Info WHERE SyI_Used=?"),
                  {1}, &columns, &t->systems) &&
           c.read(QStringLiteral(
                      "SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, SeI_Sensortype, "
                      "SeI_Minlimit, SeI_Maxlimit, SeI_Minlimitused, SeI_Maxlimitused FROM Sensors_Info "
                      "WHERE SeI_Used=? ORDER BY SeI_SyI_Serialnumber, SeI_Sensornumber"),
                  {1}, &columns, &t->sensors) &&
           c.read(QStringLiteral(
                      "SELECT SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, "
                      "SeCC_Notpowered, SeCC_Alarmcondition FROM Sensors_Current_Condition"),
                  {}, &columns, &t->sensorLive) &&
           c.read(QStringLiteral(
                      "SELECT SyCC_SyI_Serialnumber, SyCC_Alarmcondition, SyCC_RelayBcondition, SyCC_Rtc "
                      "FROM Systems_Current_Condition"),
                  {}, &columns, &t->systemLive) &&
           c.read(QStringLiteral(
                      "SELECT PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername FROM "
                      "Powermonitoring_Info WHERE PmI_Used=? ORDER BY PmI_SyI_Serialnumber, PmI_Powernumber"),
                  {1}, &columns, &t->power) &&
           c.read(QStringLiteral(
                      "SELECT PmCC_SyI_Serialnumber, PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition "
                      "FROM Powermonitoring_Current_Condit"),
                  {}, &columns, &t->powerLive) &&
           c.read(QStringLiteral(
                      "SELECT SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo FROM Systems_Faults"),
                  {}, &columns, &t->faults);
}

OverviewRead readOverview(db::DbConnection& c, const QDateTime& utcNow) {
    OverviewRead out;
    LiveTables t;
    // Alarms are read only after all the tables were read; either failure leaves out.ok false and
    // takes the error from the connection.
    const std::optional<OpenAlarms> alarms = readLiveTables(c, &t) ? ReadOpenAlarms(c, utcNow) : std::nullopt;
    if (!alarms) {
        out.error = c.lastError().description;
        return out;
    }
    out.alarms = alarms->counts.json();
    const LiveTables::Index live = t.index();
    // Counts every fault row per serial, including systems not in use; only used systems look
    // their count up.
    QHash<QString, int> faultCount;
    for (const QVariantList& r : t.faults)
        ++faultCount[r[0].toString()];
    QHash<QString, QJsonArray> sensorsOf, powerOf;
    for (const QVariantList& r : t.sensors) {
        const QVariantList* l = live.sensor(r[0].toString(), r[1].toInt());
        // Columns of the condition row: 2 current value, 3 out of bounds, 4 not powered, 5 alarm
        // condition. Without a row, each is an invalid QVariant.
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
    // A channel's condition row gives 2 the fault and 3 the condition.
    for (const QVariantList& r : t.power) {
        const QVariantList* l = live.channel(r[0].toString(), r[1].toInt());
        auto field = [l](int i) { return l ? (*l)[i] : QVariant(); };
        powerOf[r[0].toString()].append(QJsonObject{
            {QStringLiteral("number"), r[1].toInt()},
            {QStringLiteral("name"), r[2].toString()},
            {QStringLiteral("fault"), jsonInteger(field(2))},
            {QStringLiteral("condition"), jsonInteger(field(3))},
        });
    }
    // By the system number the site gave each logger, then by name: as the site counts them.
    std::stable_sort(t.systems.begin(), t.systems.end(), [](const QVariantList& a, const QVariantList& b) {
        // Systems without a number sort last, because false orders before true; ties go by name,
        // then by serial. Example: numbers 2, 10 and none sort as 2, 10, none, and two systems
        // numbered 5 sort by name.
        const auto key = [](const QVariantList& r) {
            return std::tuple(r[4].isNull(), r[4].toInt(), r[1].toString(), r[0].toString());
        };
        return key(a) < key(b);
    });
    for (const QVariantList& r : t.systems) {
        const QString serial = r[0].toString();
        // Columns of the system's condition row: 1 alarm, 2 relay B, 3 clock.
        const QVariantList* l = live.systems.value(serial);
        auto field = [l](int i) { return l ? (*l)[i] : QVariant(); };
        // A system without open alarms gets a default SystemAlarms.
        const SystemAlarms systemAlarms = alarms->systems.value(serial);
        out.systems.append(QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("number"), jsonInteger(r[4])},
            {QStringLiteral("name"), r[1].toString()},
            {QStringLiteral("model"), r[2].toString()},
            {QStringLiteral("online"), r[3].toInt()},
            {QStringLiteral("alarm"), jsonInteger(field(1))},
            {QStringLiteral("relayB"), jsonInteger(field(2))},
            {QStringLiteral("faults"), faultCount.value(serial)},
            {QStringLiteral("alarms"), systemAlarms.active},
            {QStringLiteral("unackAlarms"), systemAlarms.unack},
            {QStringLiteral("clock"), jsonTime(db::toDateTime(field(3)))},
            {QStringLiteral("sensors"), sensorsOf.value(serial)},
            {QStringLiteral("power"), powerOf.value(serial)},
        });
    }
    // ok is set only after every system has been built, so any earlier return leaves it false.
    out.ok = true;
    return out;
}

// A system is fresh while the server is not silent and the system reports online as 1, and each
// fresh system's seen time becomes now. Example: online at 10:00 and offline at 10:05 gives stale,
// since 10:00. With no seen time, as after a restart, since falls back to the system's own clock.
// Each entry is copied, changed and written back.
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

// A failed reading gives an empty systems array.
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
    // The buffer is sized for the whole output so that one deflate call with Z_FINISH can
    // complete; 32 bytes beyond the bound give extra room.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    // Trims the buffer to the bytes actually written.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    // Anything short of Z_STREAM_END gives an empty result, which the header describes as no gzip
    // form.
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace station::data
