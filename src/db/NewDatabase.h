#pragma once

#include <QSqlDatabase>
#include <QString>

namespace db {

// The tables of a database, one script per kind (schema/sqlite.sql, postgresql.sql, oracle.sql, built
// in): the one place where they are defined. Each script holds the thirteen shared tables first,
// then the project's own in parts, each under a heading line "-- == NAME": what a site runs makes
// every table, and the upgrade commands run the project's parts alone on an older database.
enum class SchemaKind { Sqlite, PostgreSql, Oracle };
// Every table of the kind: what a new database takes.
QString FullSchemaScript(SchemaKind kind);
// The thirteen shared tables alone (the script up to its first heading).
QString SchemaScript(SchemaKind kind);
// The web station's tables and the index its history reads need. Every statement may run again on
// a database that has them: it also brings an older database up to date. Empty for Oracle, where
// the station does not run.
QString StationSchemaScript(SchemaKind kind);
// The audit trail's table, for every kind of database.
QString AuditSchemaScript(SchemaKind kind);
// The tables of this project's own beside the thirteen shared ones: the audit trail and the web
// station's (not on Oracle). Run again on a database that has them, it changes nothing (but on
// Oracle, which runs it only where its table is missing); on an older database it adds what is
// missing (the upgrade commands).
QString ProjectTablesScript(SchemaKind kind);

// Runs the statements of a schema script (separated by ";", comment lines starting with "--") on an
// open connection, in one transaction. PostgreSQL's notices (a table or an index that is there
// already) are not passed on: a run again is no news. False, with the failing statement in *error,
// when one fails.
bool RunSchemaScript(QSqlDatabase& db, const QString& script, QString* error = nullptr);

// Creates a new SQLite database file with every table. An existing file is never touched: it is
// refused, and so is a file in a folder that does not exist or cannot be written. A file left half
// made by a failure is removed. The reason in *error is the operator's, in Greek.
bool CreateDatabaseFile(const QString& path, QString* error = nullptr);

} // namespace db
