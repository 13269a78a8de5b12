#pragma once

#include "codec/SettingsImageLayout.h"

#include <QByteArrayView>
#include <QString>

namespace db {
class DbConnection;
struct DbError;
} // namespace db

namespace registry {

// Brings the database copy of a logger's settings into line with a settings image of the layout:
// SyI_Locationnumber and SyI_Systemname, and per sensor of the layout SeI_Sensortype, the limits
// at display precision (AtDisplayPrecision), their in-use flags, SeI_Sensorname and SeI_Used, and
// per power channel PmI_Powername (voltages only) and PmI_Used. Only columns whose stored value
// differs are written (a name stored as Null reads as the empty text); rows that do not exist are
// not created. A limit that is not a finite number leaves the stored limit as it is.
//
// All of it is one transaction (inside the caller's, when one is open). False when the database
// failed; *error then says why and nothing of the update is kept.
bool UpdateSystemFromImage(db::DbConnection& db, const QString& serialNumber, Layout layout,
                           QByteArrayView image, db::DbError* error = nullptr);

} // namespace registry
