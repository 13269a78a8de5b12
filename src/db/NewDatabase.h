#pragma once

#include <QSqlDatabase>
#include <QString>

namespace db {

// The thirteen tables for a kind of database, as the project ships them (schema/*.sql, built in).
enum class SchemaKind { Sqlite, PostgreSql, Oracle };
QString SchemaScript(SchemaKind kind);

// Runs the statements of a schema script (separated by ";", comment lines starting with "--") on an
// open connection. False, with the failing statement in *error, when one fails.
bool RunSchemaScript(QSqlDatabase& db, const QString& script, QString* error = nullptr);

// Creates a new SQLite database file with the thirteen tables. An existing file is never touched:
// it is refused, and so is a file in a folder that does not exist. A file left half made by a
// failure is removed.
bool CreateDatabaseFile(const QString& path, QString* error = nullptr);

} // namespace db
