/*
 * Reads a logger's live status and writes it to the database. DecodeLiveStatus turns the status
 * payload into sensor values and flags, the mains byte, clock, alarm and relay bytes, and a list
 * of tracked faults. LiveConditionSection sends the command and decodes the answer, then runs four
 * stores in one transaction: faults, the system's condition row, and the condition rows of used
 * sensors and used mains channels. Any failed store skips the ones after it and leaves the
 * transaction uncommitted.
 */
#include "scan/LiveCondition.h"

#include "codec/Commands.h"
#include "codec/ValueDecoders.h"
#include "db/RowSet.h"
#include "db/Schema.h"

namespace scan {

// The mains byte holds the conditions in bits 0..3 and the faults in bits 4..7. Channel 2's fault
// is bit 5. Channels outside 1..4 read as false.
bool LiveStatus::powerFault(int channel) const {
    return channel >= 1 && channel <= 4 && devlink::BitIsSet(mains, channel + 3);
}

bool LiveStatus::powerCondition(int channel) const {
    return channel >= 1 && channel <= 4 && devlink::BitIsSet(mains, channel - 1);
}

LiveStatus DecodeLiveStatus(QByteArrayView payload) {
    LiveStatus status;
    for (int n = 1; n <= 20; ++n) {
        // Each sensor takes three bytes: a tenths value at base and a flag byte at base+2. Sensor
        // 3 has base 6 and flags at byte 8; sensor 20 ends at byte 59.
        const int base = 3 * (n - 1);
        const quint8 bits = devlink::ByteAt(payload, base + 2);
        auto& sensor = status.sensors[n - 1];
        sensor.value = devlink::ReadTenths(payload, base);
        sensor.powered = devlink::BitIsSet(bits, 0);
        sensor.outOfBounds = devlink::BitIsSet(bits, 1);
        sensor.alarm = devlink::BitIsSet(bits, 2);
    }
    status.mains = devlink::ByteAt(payload, 60);
    const quint8 systemFaults = devlink::ByteAt(payload, 73);
    // Bit 4 of the system-fault byte marks the clock as invalid; the clock then stays a null
    // QDateTime.
    if (!devlink::BitIsSet(systemFaults, 4))
        status.clock = devlink::ReadTimeStamp(payload, 61);
    status.alarm = devlink::ByteAt(payload, 67);
    status.relayB = devlink::ByteAt(payload, 68);
    for (int bit = 0; bit < 8; ++bit)
        status.faults.append({{0, QString::number(bit)}, devlink::BitIsSet(systemFaults, bit)});
    status.faults.append({{0, QStringLiteral("8")}, devlink::BitIsSet(devlink::ByteAt(payload, 74), 0)});
    for (int n = 1; n <= 20; ++n)
        status.faults.append({{1, QString::number(n)},
                              devlink::BitIsSet(devlink::ByteAt(payload, 69 + (n - 1) / 8), (n - 1) % 8)});
    status.memoryBlocked = devlink::BitIsSet(systemFaults, 2);
    return status;
}

namespace {

// Reconciles the stored fault rows with the decoded list. A reported fault with no row gets one, a
// row whose fault is no longer reported is removed, and rows matching no listed fault are left
// alone. Everything is written in one batch.
bool storeFaults(StepContext& step, const LiveStatus& status) {
    db::BatchSet faults(step.db);
    if (!faults.open(QLatin1String(db::table::SystemsFaults), QStringLiteral("*"),
                     QStringLiteral("SyF_SyI_Serialnumber=?"), {step.serial()}))
        return false;
    for (const auto& [fault, reported] : status.faults) {
        qsizetype found = -1;
        // Linear search by type and info; the first matching row is taken, and later duplicates
        // are neither used nor removed.
        for (qsizetype i = 0; i < faults.size() && found < 0; ++i) {
            if (faults[i].value(db::column::SyF_Faulttype).toInt() == fault.type &&
                faults[i].value(db::column::SyF_Faultinfo).toString() == fault.info)
                found = i;
        }
        if (reported && found < 0) {
            db::Row& row = faults.addNew();
            row.set(db::column::SyF_SyI_Serialnumber, step.serial());
            row.set(db::column::SyF_Faulttype, QVariant::fromValue<qint16>(fault.type));
            row.set(db::column::SyF_Faultinfo, fault.info);
        } else if (!reported && found >= 0) {
            faults.remove(found);
        }
    }
    return faults.updateBatch();
}

// Keeps one current-condition row per serial: when rows exist, the first is updated; otherwise a
// new row is added.
bool storeSystemCondition(StepContext& step, const LiveStatus& status) {
    db::QuerySet condition(step.db);
    if (!condition.open(QLatin1String(db::table::SystemsCurrentCondition), QStringLiteral("*"),
                        QStringLiteral("SyCC_SyI_Serialnumber=?"), {step.serial()}))
        return false;
    db::Row& row = condition.isEmpty() ? condition.addNew() : condition.first();
    if (row.isNew())
        row.set(db::column::SyCC_SyI_Serialnumber, step.serial());
    row.assign(db::column::SyCC_Alarmcondition, status.alarm);
    row.assign(db::column::SyCC_RelayBcondition, status.relayB);
    // In-a-call is written as 0 on every pass.
    row.assign(db::column::SyCC_Inacall, 0);
    // An invalid clock is stored as a typed null, not as an empty date.
    row.assign(db::column::SyCC_Rtc,
               status.clock.isValid() ? QVariant(status.clock) : QVariant(QMetaType::fromType<QDateTime>()));
    return condition.update(row);
}

// The current-condition rows of the system's channels in use (sensors or mains channels): one per
// channel, added when missing, written from the status where it changed.
template <typename Write>
bool storeChannels(StepContext& step, const char* infoTable, const char* infoColumns,
                   const char* infoCondition, const char* numberColumn, const char* conditionTable,
                   const char* conditionSerial, const char* conditionNumber, Write write) {
    db::QuerySet used(step.db);
    if (!used.open(QLatin1String(infoTable), QLatin1String(infoColumns), QLatin1String(infoCondition),
                   {step.serial()}))
        return false;
    // With no channel in use, the condition table is not even opened and the store counts as done.
    if (used.isEmpty())
        return true;
    db::QuerySet current(step.db);
    if (!current.open(QLatin1String(conditionTable), QStringLiteral("*"),
                      QLatin1String(conditionSerial) + QStringLiteral("=?"), {step.serial()}))
        return false;
    // The write callback fills in each row, which is then updated on its own. The first failed
    // update ends the store with false.
    for (db::Row& info : used.rows()) {
        const int number = info.value(numberColumn).toInt();
        db::Row* row = nullptr;
        for (db::Row& candidate : current.rows()) {
            if (candidate.value(conditionNumber).toInt() == number) {
                row = &candidate;
                break;
            }
        }
        // A channel in use without a condition row gets one keyed by serial and channel number.
        if (row == nullptr) {
            row = &current.addNew();
            row->set(QLatin1String(conditionSerial), step.serial());
            row->set(QLatin1String(conditionNumber), QVariant::fromValue<qint16>(qint16(number)));
        }
        write(*row, number);
        if (!current.update(*row))
            return false;
    }
    return true;
}

} // namespace

SectionResult LiveConditionSection(StepContext& step) {
    const devlink::Result result = step.command(devlink::command::ReadStatus, step.response);
    // A failed command returns before any database work, so nothing is written for this step.
    if (result != devlink::Success)
        return SectionResult::linkFailed(result);
    const LiveStatus status = DecodeLiveStatus(step.response);
    // Only ever set here, never cleared, so a block seen earlier in the step stays in force.
    if (status.memoryBlocked)
        step.memoryBlocked = true;

    db::Transaction transaction(step.db);
    const auto flag = [](bool on) { return QVariant::fromValue<qint16>(on ? 1 : 0); };
    // The && chain runs the stores in this order and stops at the first failure. An inactive
    // transaction counts as a failure too, so nothing is committed and the section reports a
    // database failure.
    const bool stored =
        transaction.isActive() && storeFaults(step, status) && storeSystemCondition(step, status) &&
        storeChannels(step, db::table::SensorsInfo, "SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Used",
                      "SeI_SyI_Serialnumber=? AND SeI_Used=1", db::column::SeI_Sensornumber,
                      db::table::SensorsCurrentCondition, db::column::SeCC_SyI_Serialnumber,
                      db::column::SeCC_Sensornumber,
                      [&](db::Row& row, int n) {
                          // Sensor numbers outside 1..20 leave the row's values untouched, though
                          // a missing row is still added and updated.
                          if (n < 1 || n > 20)
                              return;
                          const LiveStatus::Sensor& s = status.sensors[n - 1];
                          row.assign(db::column::SeCC_Currvalue,
                                     s.value ? QVariant(*s.value) : QVariant(QMetaType::fromType<float>()));
                          row.assign(db::column::SeCC_Outofbounds, flag(s.outOfBounds));
                          row.assign(db::column::SeCC_Notpowered, flag(!s.powered));
                          row.assign(db::column::SeCC_Alarmcondition, flag(s.alarm));
                      }) &&
        storeChannels(step, db::table::PowermonitoringInfo, "PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Used",
                      "PmI_SyI_Serialnumber=? AND PmI_Used=1", db::column::PmI_Powernumber,
                      db::table::PowermonitoringCurrentCondit, db::column::PmCC_SyI_Serialnumber,
                      db::column::PmCC_Powernumber, [&](db::Row& row, int p) {
                          // Mains channel numbers outside 1..4 are written as 0 for both flags.
                          row.assign(db::column::PmCC_Powerfault, flag(status.powerFault(p)));
                          row.assign(db::column::PmCC_Powercondition, flag(status.powerCondition(p)));
                      });
    if (!stored || !transaction.commit())
        return SectionResult::databaseFailed();
    return {};
}

} // namespace scan
