/*
 * Writes the database copy of a logger's settings from a settings image. The image is decoded by
 * its layout. Then the Systems_Info row, each sensor row 1..sensorCount and each power channel row
 * 1..powerChannels of the serial number are changed and saved in one transaction. A row that does
 * not exist is skipped without error. The first failure stops the remaining updates, skips the
 * commit and puts the cause in *error.
 */
#include "registry/SystemUpdate.h"

#include "codec/Limits.h"
#include "codec/SettingsImage.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "registry/RegistryLog.h"

#include <cmath>

namespace registry {

namespace {

// A name column: Null reads as the empty text, and a name written is never Null.
void assignName(db::Row& row, const QString& column, const QString& name) {
    // Comparing first means set is called only when the text really differs, so a stored Null
    // beside an empty name is left as it is.
    const QVariant stored = row.value(column);
    const QString current = stored.isNull() ? QString() : stored.toString();
    if (current != name)
        row.set(column, name.isNull() ? QStringLiteral("") : name);
}

void assignLimit(db::Row& row, const QString& column, float limit) {
    // A NaN or infinite limit leaves the stored limit unchanged; a finite one is stored as
    // AtDisplayPrecision gives it.
    if (std::isfinite(limit))
        row.assign(column, AtDisplayPrecision(limit));
}

int flag(bool set) {
    return set ? 1 : 0;
}

// The first row of `table` that the condition finds, changed by `change` and saved.
bool updateRow(db::DbConnection& db, const char* table, const QString& condition, const QVariantList& binds,
               const std::function<void(db::Row&)>& change, db::DbError* error) {
    db::QuerySet set(db);
    // Only the first matching row is changed. A query that finds nothing still counts as success,
    // so a system lacking a sensor or power row is not an error.
    bool ok = set.open(QLatin1String(table), QStringLiteral("*"), condition, binds);
    if (ok && !set.isEmpty()) {
        change(set.first());
        ok = set.update(set.first());
    }
    if (!ok && error)
        *error = set.lastError();
    return ok;
}

} // namespace

bool UpdateSystemFromImage(db::DbConnection& db, const QString& serialNumber, Layout layout,
                           QByteArrayView image, db::DbError* error) {
    const SettingsImageView v = DecodeSettingsImage(image, layout, QString());
    const ImageLayout& l = LayoutOffsets(layout);
    db::Transaction transaction(db);
    // When the transaction cannot start, no row is touched and the connection's error is reported.
    if (!transaction.isActive()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    bool ok = updateRow(
        db, db::table::SystemsInfo, QStringLiteral("SyI_Serialnumber=?"), {serialNumber},
        [&](db::Row& row) {
            row.assign(QStringLiteral("SyI_Locationnumber"), int(v.systemNumber));
            assignName(row, QStringLiteral("SyI_Systemname"), v.systemName);
        },
        error);
    // Sensor numbers are 1-based and v.sensors is 0-based: sensor 3 reads v.sensors[2]. The loop
    // condition stops at the first failed update.
    for (int n = 1; ok && n <= l.sensorCount; ++n) {
        const SensorSettings& s = v.sensors[n - 1];
        ok = updateRow(
            db, db::table::SensorsInfo, QStringLiteral("SeI_SyI_Serialnumber=? AND SeI_Sensornumber=?"),
            {serialNumber, n},
            [&](db::Row& row) {
                row.assign(QStringLiteral("SeI_Sensortype"), int(s.dbType()));
                assignLimit(row, QStringLiteral("SeI_Maxlimit"), s.maxLimit);
                assignLimit(row, QStringLiteral("SeI_Minlimit"), s.minLimit);
                row.assign(QStringLiteral("SeI_Maxlimitused"), flag(s.flag(SensorRecord::FlagMaxUsed)));
                row.assign(QStringLiteral("SeI_Minlimitused"), flag(s.flag(SensorRecord::FlagMinUsed)));
                assignName(row, QStringLiteral("SeI_Sensorname"), s.name);
                row.assign(QStringLiteral("SeI_Used"), flag(s.flag(SensorRecord::FlagActive)));
            },
            error);
    }
    for (int p = 1; ok && p <= l.powerChannels; ++p) {
        ok = updateRow(
            db, db::table::PowermonitoringInfo,
            QStringLiteral("PmI_SyI_Serialnumber=? AND PmI_Powernumber=?"), {serialNumber, p},
            [&](db::Row& row) {
                // Channel 1 takes no name from the image. Channel p from 2 up takes
                // voltageNames[p-2], so channel 3 reads index 1. Past the list's end value() gives
                // a null text, which assignName stores as empty text.
                if (p >= 2)
                    assignName(row, QStringLiteral("PmI_Powername"), v.voltageNames.value(p - 2));
                row.assign(QStringLiteral("PmI_Used"), flag(v.powerChannelUsed(p)));
            },
            error);
    }
    // The commit runs only when every update succeeded; if it fails, the connection's error is
    // reported.
    if (ok && !transaction.commit()) {
        ok = false;
        if (error)
            *error = db.lastError();
    }
    // The outcome is logged either way at info level, which the category's default setting does
    // not emit.
    qCInfo(lcRegistry).noquote() << serialNumber
                                 << (ok ? "database copy of the settings updated"
                                        : "database copy of the settings not updated");
    return ok;
}

} // namespace registry
