#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace audit {
class Trail;
}
namespace db {
class DbConnection;
struct DbError;
class Row;
} // namespace db
namespace ui {
class WindowSystem;
}

namespace registry {

// The description column of a system without a name.
inline const QString UnnamedSystem = QStringLiteral("Ανώνυμο σύστημα");

// The header format text of the systems dialog's grid (SystemListGrid): "|" separates the
// columns, "^" centres a header, the blanks make a column wide enough for its contents.
inline const QString SystemListHeader =
    QStringLiteral("^Σειριακός αριθμός |^Μοντέλο                  |^Software Ver.|^Hardware Ver.|^Θύρα επικ. "
                   "                   |^Ταχύτητα (bps) |^Αρ. Συστήματος |^Περιγραφή               ");

// Columns 0..7 of a registered system as the main window's grid and the systems dialog show it,
// from its Systems_Info row: serial number, model, software and hardware versions, the port
// (COMn, or host:port of a device server), the speed, the system number and the description.
QStringList SystemGridCells(const db::Row& systemsInfo);

// The registered systems (SyI_Used = 1) in the order the database gives them, each as its grid
// cells; nothing when the database failed (*error says why).
std::optional<QList<QStringList>> RegisteredSystems(db::DbConnection& db, db::DbError* error = nullptr);

enum class Removal { Removed, Kept, NotFound, Failed };

// Removes the system with this serial number from the registered systems after asking the
// operator once (Yes/No, the caption `title`): its rows are kept, marked SyI_Used = 0, so its
// history stays and a later registration of the same logger reuses them. A serial number without
// a row asks nothing. A database failure is explained to the operator. The removal is recorded in
// `trail` (when given) in the removal's transaction.
Removal RemoveSystem(db::DbConnection& db, ui::WindowSystem& windows, const QString& title,
                     const QString& serialNumber, audit::Trail* trail = nullptr);

} // namespace registry
