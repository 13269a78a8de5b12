/*
 * Reads the event slots of the sensors and of the power monitoring from a logger and mirrors them
 * into the two event tables. slotEvents decodes up to two events from a slot's flag byte.
 * SensorEventsSection asks the database which sensors and power monitors are used, sends the
 * matching read command only when there are some, and passes each decoded slot to mirror, which
 * rewrites the rows inside a transaction. The sensor part runs first. A link or database failure
 * there returns before the power part is reached.
 */
#include "scan/SensorEvents.h"

#include "codec/Commands.h"
#include "codec/ValueDecoders.h"
#include "db/RowSet.h"
#include "db/Schema.h"

namespace scan {

namespace {

// A flag byte followed by two 6-byte events. Sensor n's block starts at byte 13*(n-1) of the
// answer.
constexpr int SensorBlockBytes = 13;
constexpr int Recipients = 15;

// Event k (1, 2) of a slot pair: held when bit k-1 of the flags is set; bit k+3 says that it
// carries a counter instead of a time stamp.
QList<SlotEvent> slotEvents(QByteArrayView bytes, int stride, bool sensor) {
    QList<SlotEvent> events;
    const quint8 flags = devlink::ByteAt(bytes, 0);
    // The loop stops at the first event that is not held, so when bit 0 is clear, event 2 is never
    // read even if bit 1 is set.
    for (int k = 1; k <= 2 && devlink::BitIsSet(flags, k - 1); ++k) {
        // Event 1 starts at byte 1 and event 2 one stride later: byte 7 in a sensor block, byte 6
        // in the power answer.
        const int at = 1 + stride * (k - 1);
        SlotEvent e;
        e.number = k;
        // Bit 4 for event 1 and bit 5 for event 2. The same 4 bytes hold either a counter or a
        // packed time stamp, so only one of counter and time is ever set.
        if (devlink::BitIsSet(flags, k + 3))
            e.counter = devlink::ReadU32(bytes, at);
        else
            e.time = devlink::ReadPackedTimeStamp(bytes, at);
        if (sensor) {
            // The type bit is bit 2 for event 1 and bit 3 for event 2. The value follows the 4
            // bytes of counter or time.
            e.type = devlink::BitIsSet(flags, k + 1) ? 1 : 0;
            e.value = devlink::ReadTenths(bytes, at + 4);
        } else {
            // The condition byte follows the 4 bytes of event k: byte 5 for event 1 and byte 10
            // for event 2.
            e.powerCondition = devlink::ByteAt(bytes, 5 * k);
        }
        events.append(e);
    }
    return events;
}

// Brings the rows of one owner (a sensor, or the power monitoring) in line with the events held:
// each held event written into its row (added when missing), every other row deleted.
template <typename Write>
void mirror(db::BatchSet& rows, const std::function<bool(const db::Row&)>& owned, const char* numberColumn,
            const QList<SlotEvent>& events, Write write) {
    for (const SlotEvent& e : events) {
        db::Row* row = nullptr;
        for (db::Row& candidate : rows.rows()) {
            // Only rows the owner predicate accepts are matched, so another sensor's row with the
            // same event number is never touched.
            if (owned(candidate) && candidate.value(numberColumn).toInt() == e.number) {
                row = &candidate;
                break;
            }
        }
        // A matching row is rewritten in place, and a missing one is added, so the mirror is
        // idempotent across steps.
        write(row ? *row : rows.addNew(), e);
    }
    const int kept = static_cast<int>(events.size());
    // Held events are always numbered from 1 in order, so any owned row numbered above the count
    // is stale. For example, one held event deletes the owner's row 2. Walking backwards keeps the
    // indices of rows not yet visited valid while removing.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (owned(rows[i]) && rows[i].value(numberColumn).toInt() > kept)
            rows.remove(i);
    }
}

QVariant nullable(const std::optional<qint64>& v) {
    // A counter is stored as a 32-bit integer. Without one the column is set to null.
    return v ? QVariant::fromValue<qint32>(qint32(*v)) : QVariant();
}

QVariant nullable(const QDateTime& t) {
    // An invalid time, which includes every event carrying a counter, becomes a null typed as a
    // date-time.
    return t.isValid() ? QVariant(t) : QVariant(QMetaType::fromType<QDateTime>());
}

} // namespace

QList<SlotEvent> SensorSlotEvents(QByteArrayView block) {
    return slotEvents(block, 6, true);
}

QList<SlotEvent> PowerSlotEvents(QByteArrayView answer) {
    return slotEvents(answer, 5, false);
}

SectionResult SensorEventsSection(StepContext& step) {
    const QVariantList serial = {step.serial()};
    db::QuerySet sensors(step.db);
    if (!sensors.open(QLatin1String(db::table::SensorsInfo),
                      QStringLiteral("SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Used"),
                      QStringLiteral("SeI_SyI_Serialnumber=? AND SeI_Used=1"), serial))
        return SectionResult::databaseFailed();
    // With no used sensor the logger is not asked, and the section goes straight to the power
    // part.
    if (!sensors.isEmpty()) {
        // The answer holds the 13-byte blocks of sensors 1 to 20 one after another.
        const devlink::Result result = step.command(devlink::command::ReadSensorEvents, step.response);
        if (result != devlink::Success)
            return SectionResult::linkFailed(result);
        // The transaction is started before the rows are read, but whether it is active is only
        // checked at the end, after the rows are prepared.
        db::Transaction transaction(step.db);
        db::BatchSet events(step.db);
        if (!events.open(QLatin1String(db::table::SensorsEvents), QStringLiteral("*"),
                         QStringLiteral("SeE_SyI_Serialnumber=?"), serial))
            return SectionResult::databaseFailed();
        for (const db::Row& sensor : sensors.rows()) {
            const int n = sensor.value(db::column::SeI_Sensornumber).toInt();
            // Numbers outside 1..20 have no block in the answer. They are skipped, and their event
            // rows are left as they are.
            if (n < 1 || n > 20)
                continue;
            const QList<SlotEvent> held = SensorSlotEvents(
                QByteArrayView(step.response).sliced(SensorBlockBytes * (n - 1), SensorBlockBytes));
            mirror(
                events, [n](const db::Row& r) { return r.value(db::column::SeE_Sensornumber).toInt() == n; },
                db::column::SeE_Eventnumber, held,
                [&](db::Row& row, const SlotEvent& e) {
                    row.assign(db::column::SeE_SyI_Serialnumber,
                               sensor.value(db::column::SeI_SyI_Serialnumber));
                    row.assign(db::column::SeE_Sensornumber, QVariant::fromValue<qint16>(qint16(n)));
                    row.assign(db::column::SeE_Eventnumber, QVariant::fromValue<qint16>(qint16(e.number)));
                    row.assign(db::column::SeE_Eventtype, QVariant::fromValue<qint16>(qint16(e.type)));
                    row.assign(db::column::SeE_Recordedvalue,
                               e.value ? QVariant(*e.value) : QVariant(QMetaType::fromType<float>()));
                    row.assign(db::column::SeE_BeforeCounter, nullable(e.counter));
                    row.assign(db::column::SeE_Recordeddatetime, nullable(e.time));
                    row.assign(db::column::SeE_Recipients, QVariant::fromValue<qint16>(Recipients));
                });
        }
        // The batch is written only if the transaction is active, and committed only if the batch
        // succeeded. Any failure is reported as a database failure, with the reason left on the
        // connection.
        if (!(transaction.isActive() && events.updateBatch() && transaction.commit()))
            return SectionResult::databaseFailed();
    }

    db::QuerySet power(step.db);
    if (!power.open(QLatin1String(db::table::PowermonitoringInfo),
                    QStringLiteral("PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Used"),
                    QStringLiteral("PmI_SyI_Serialnumber=? AND PmI_Used=1"), serial))
        return SectionResult::databaseFailed();
    // With no used power monitor the section ends successfully without sending the power command.
    if (power.isEmpty())
        return {};
    const devlink::Result result = step.command(devlink::command::ReadPowerEvents, step.response);
    if (result != devlink::Success)
        return SectionResult::linkFailed(result);
    // The power events belong to the system as a whole.
    const QVariant owner = power.first().value(db::column::PmI_SyI_Serialnumber);
    db::Transaction transaction(step.db);
    db::BatchSet events(step.db);
    if (!events.open(QLatin1String(db::table::PowermonitoringEvents), QStringLiteral("*"),
                     QStringLiteral("PmE_SyI_Serialnumber=?"), {owner}))
        return SectionResult::databaseFailed();
    // Every row of the system's power events has the same owner, so any row above the held count
    // is deleted.
    mirror(
        events, [](const db::Row&) { return true; }, db::column::PmE_Eventnumber,
        PowerSlotEvents(step.response),
        [&](db::Row& row, const SlotEvent& e) {
            row.assign(db::column::PmE_SyI_Serialnumber, owner);
            row.assign(db::column::PmE_Eventnumber, QVariant::fromValue<qint16>(qint16(e.number)));
            row.assign(db::column::PmE_Eventpowercondition, e.powerCondition);
            row.assign(db::column::PmE_BeforeCounter, nullable(e.counter));
            row.assign(db::column::PmE_Recordeddatetime, nullable(e.time));
            row.assign(db::column::PmE_Recipients, QVariant::fromValue<qint16>(Recipients));
        });
    if (!(transaction.isActive() && events.updateBatch() && transaction.commit()))
        return SectionResult::databaseFailed();
    return {};
}

} // namespace scan
