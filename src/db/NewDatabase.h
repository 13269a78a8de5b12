#pragma once

#include <QSqlDatabase>
#include <QString>

namespace db {

// The thirteen tables for a kind of database, as the project ships them (schema/*.sql, built in).
enum class SchemaKind { Sqlite, PostgreSql, Oracle };
QString SchemaScript(SchemaKind kind);
// The web station's tables and the index its history reads need (schema/station-*.sql, built in).
// Every statement may run again on a database that has them: it also brings an older database up
// to date. Empty for Oracle, where the station does not run.
QString StationSchemaScript(SchemaKind kind);

// The audit trail's table (schema/audit-*.sql, built in), for every kind of database.
QString AuditSchemaScript(SchemaKind kind);
// The tables of this project's own beside the thirteen shared ones: the web station's (not on
// Oracle) and the audit trail. Run again on a database that has them, it changes nothing; on an
// older database it adds what is missing (the upgrade commands).
QString ProjectTablesScript(SchemaKind kind);

// Runs the statements of a schema script (separated by ";", comment lines starting with "--") on an
// open connection. False, with the failing statement in *error, when one fails.
bool RunSchemaScript(QSqlDatabase& db, const QString& script, QString* error = nullptr);

// Creates a new SQLite database file with the thirteen tables and the project's own. An existing file is
// never touched: it is refused, and so is a file in a folder that does not exist. A file left half made by a
// failure is removed.
bool CreateDatabaseFile(const QString& path, QString* error = nullptr);

} // namespace db
