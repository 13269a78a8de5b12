/*
 * Reads and retires Systems_Info rows. A row becomes its eight grid cells, and the registered
 * systems are the rows with SyI_Used=1. A removal clears SyI_Used on every row of a serial number
 * in one transaction, together with its audit record. A failure reaches the caller as a DbError
 * when listing, and as an error box explained for the database kind when removing.
 */
#include "registry/SystemRows.h"

#include "audit/AuditTrail.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/LoggerAddress.h"
#include "registry/RegistryLog.h"
#include "ui/WindowSystem.h"

namespace registry {

QStringList SystemGridCells(const db::Row& row) {
    const auto text = [&row](const char* column) { return row.value(column).toString(); };
    // The port and speed cells are both split from the SyI_Aux1 text, read according to the
    // SyI_Commport kind.
    const devlink::LoggerAddress address =
        devlink::ParseSystemAddress(row.value("SyI_Commport").toInt(), text("SyI_Aux1"));
    const QString name = text("SyI_Systemname");
    return {text("SyI_Serialnumber"),   text("SyI_Model"),
            text("SyI_Softver"),        text("SyI_Hardver"),
            address.portText,           address.speedText,
            text("SyI_Locationnumber"), name.isEmpty() ? UnnamedSystem : name};
}

std::optional<QList<QStringList>> RegisteredSystems(db::DbConnection& db, db::DbError* error) {
    db::QuerySet systems(db);
    if (!systems.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("*"),
                      QStringLiteral("SyI_Used=1"))) {
        if (error)
            *error = systems.lastError();
        return std::nullopt;
    }
    // A table with no row in use gives an empty list, not nothing, so the caller can tell an empty
    // registry from a failed query.
    QList<QStringList> rows;
    for (const db::Row& row : systems.rows())
        rows.append(SystemGridCells(row));
    return rows;
}

Removal RemoveSystem(db::DbConnection& db, ui::WindowSystem& windows, const QString& title,
                     const QString& serialNumber, audit::Trail* trail) {
    db::QuerySet systems(db);
    bool ok =
        systems.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("SyI_Serialnumber, SyI_Used"),
                     QStringLiteral("SyI_Serialnumber=?"), {serialNumber});
    if (ok && systems.isEmpty())
        return Removal::NotFound;
    if (ok) {
        // The question shows the serial number as stored in the row, not the text the caller
        // passed.
        const QString question =
            QStringLiteral("Είστε βέβαιοι ότι θέλετε να καταργήσετε το σύστημα με serial number ") +
            systems.first().value("SyI_Serialnumber").toString() + QStringLiteral(" ;");
        if (windows.message(ui::Icon::Warning, ui::Buttons::YesNo, title, question) != ui::Answer::Yes)
            return Removal::Kept;
        // Every row of the serial number: a twin left in use would keep the system listed.
        db::Transaction transaction(db);
        // If the transaction did not start, ok stays false and the && skips every update, the
        // audit record and the commit, so the failure box follows.
        ok = transaction.isActive();
        for (db::Row& row : systems.rows()) {
            row.assign(QStringLiteral("SyI_Used"), 0);
            ok = ok && systems.update(row);
        }
        // The commit is reached only when every row update and the audit record (when a trail is
        // given) have succeeded.
        ok = ok && (!trail || trail->record(db, {audit::action::Remove, serialNumber, std::nullopt, {}})) &&
             transaction.commit();
    }
    if (!ok) {
        // The query set's own error is preferred when it is set. Otherwise, for example after a
        // failed transaction start or commit, the connection's last error is explained.
        const db::DbError error = systems.lastError().isSet() ? systems.lastError() : db.lastError();
        windows.message(ui::Icon::Error, ui::Buttons::Ok, title, db::ExplainFailure(db.kind(), error));
        return Removal::Failed;
    }
    qCInfo(lcRegistry).noquote() << serialNumber << "removed";
    return Removal::Removed;
}

} // namespace registry
