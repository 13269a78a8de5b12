#pragma once

#include "db/DbConnection.h"

#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;

// What the tests need of their surroundings: the source tree, private folders, the databases.
namespace testenv {

// A path inside the source tree (schema files, fixtures).
QString sourcePath(const QString& relative);
// A path inside the build tree (the built programs).
QString binaryPath(const QString& relative);

// The PostgreSQL server started by scripts/test.sh for the tests (loopback host and port).
struct PgServer {
    QString host;
    int port = 0;
};
// The server, or nothing when none was started. When scripts/test.sh started one it also sets
// VALCORIN_TEST_PG_REQUIRED, and a missing server is then a failure, not a skip.
std::optional<PgServer> pgServer();
bool pgRequired();

// Creates an SQLite database file with the schema of the project.
bool createSqliteDatabase(const QString& path, QString* error = nullptr);

// The number of tables in an SQLite database file the server opens (as it opens it: an existing
// file only), SQLite's own (sqlite_sequence) not counted; -1 when it does not open.
int sqliteTableCount(const QString& path);

// Creates (anew) a PostgreSQL database with the schema of the project, owned by the server's user.
bool createPgDatabase(const PgServer& server, const QString& name, QString* error = nullptr);
// The same on the tests' server, with the parameters the server connects to it with; nothing when
// there is no server or the database could not be made (*error says why).
std::optional<db::ConnectionParameters> freshPgDatabase(const QString& name, QString* error = nullptr);

} // namespace testenv
