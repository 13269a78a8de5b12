#pragma once

#include "db/RowTexts.h"

#include <QString>

// The Greek texts the station shows of its own; those for what the loggers report are the database
// layer's (db/RowTexts.h).
namespace station::data {

using db::eventWords;
using db::faultText;
using db::powerEventText;
using db::requestReplyText;
using db::sensorEventText;

inline const QString DatabaseUnreadable =
    QStringLiteral("Η βάση δεδομένων δεν μπορεί να διαβαστεί. Οι τιμές δεν είναι διαθέσιμες.");
inline const QString RequestPending = QStringLiteral("Η αίτηση περιμένει την απάντηση του διακομιστή.");
inline const QString RequestUnanswered =
    QStringLiteral("Ο διακομιστής δεν απάντησε ακόμη στην αίτηση. Ίσως δεν λειτουργεί.");

} // namespace station::data
