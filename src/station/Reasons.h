#pragma once

#include "db/DbConnection.h"

#include <QAbstractSocket>
#include <QString>

// Why something failed, in Greek, for the site's administrator: the station's command line, its
// start-up failures and its 503 answers say what is wrong and where, never in the system's English.
namespace station {

// The reason of an operating-system error number ("δεν υπάρχει τέτοιο αρχείο ή φάκελος").
QString OsReason(int error);
// The same for an error text of the system or of Qt (strerror's English, as QFile::errorString()
// gives it); a text it does not know comes back after a Greek lead, so that nothing is lost.
QString OsReasonOf(const QString& text);
// Why a file cannot be read: it is missing, a folder, or not readable; empty when none of these.
QString FileReason(const QString& path);
// Why a socket could not listen.
QString SocketReason(QAbstractSocket::SocketError error, const QString& text);

// The database's own message (its engine's English), after the Greek that says what failed.
QString DatabaseMessage(const QString& description);

// Which database: "το αρχείο SQLite …", "η βάση PostgreSQL … στον διακομιστή …".
QString DatabasePlace(const db::ConnectionParameters& parameters);
// What is wrong with a database that does not open or answer, in one sentence without a final stop.
QString DatabaseFault(const db::ConnectionParameters& parameters, const db::DbError& error);

} // namespace station
