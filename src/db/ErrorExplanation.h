#pragma once

#include "db/DbConnection.h"

#include <QString>

namespace db {

// The Greek explanation of a failed database connection: the error, then the possible causes
// and remedies chosen by the Oracle code at the start of the description ("ORA-12170…").
QString ExplainDbError(qint32 number, const QString& description);

// The same explanation for a PostgreSQL server: the causes are those of the Oracle code whose
// meaning matches the SQLSTATE or the server's message (see postgresCauseCode).
QString ExplainPostgresError(qint32 number, const QString& description, const QString& sqlState);

// The explanation of a failure of this kind of database: PostgreSQL by its SQLSTATE and message,
// the file and Oracle by the error text.
QString ExplainFailure(DbKind kind, const DbError& error);

// The beginning of the explanation when another server holds the database; the holder follows.
extern const QString DatabaseHeld;

// The Oracle code whose causes fit a PostgreSQL failure, or the empty text for an unknown one.
QString postgresCauseCode(const QString& sqlState, const QString& message);

} // namespace db
