/*
 * Finds the source and build trees through environment overrides or build-time defaults, reads the
 * tests' PostgreSQL server from the environment, and makes databases with the project schema. A
 * PostgreSQL database is made in two passes on throwaway connections: drop and create it through
 * the "postgres" database, then load the schema through a connection to the new database.
 */
#include "support/TestEnv.h"

#include "db/DbConnection.h"
#include "db/NewDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace testenv {

// The trees this build came from, unless the environment names others.
QString sourcePath(const QString& relative) {
    // A set environment variable wins; otherwise the path fixed at build time is used.
    return QDir(qEnvironmentVariable("VALCORIN_SOURCE_DIR", QStringLiteral(VALCORIN_SOURCE_DIR)))
        .filePath(relative);
}

QString binaryPath(const QString& relative) {
    return QDir(qEnvironmentVariable("VALCORIN_BINARY_DIR", QStringLiteral(VALCORIN_BINARY_DIR)))
        .filePath(relative);
}

std::optional<PgServer> pgServer() {
    bool ok = false;
    // ok is false when the variable is unset or not a number; a port of zero or below also counts
    // as no server.
    const int port = qEnvironmentVariableIntValue("VALCORIN_TEST_PG_PORT", &ok);
    if (!ok || port <= 0)
        return std::nullopt;
    return PgServer{qEnvironmentVariable("VALCORIN_TEST_PG_HOST", QStringLiteral("127.0.0.1")), port};
}

bool pgRequired() {
    return qEnvironmentVariableIsSet("VALCORIN_TEST_PG_REQUIRED");
}

namespace {

// Runs fn on a private connection that is removed afterwards.
template <typename Fn>
bool withConnection(const QString& driver, const std::function<void(QSqlDatabase&)>& setup, Fn fn) {
    const QString name = QUuid::createUuid().toString();
    bool result = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        setup(db);
        result = fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

bool createSqliteDatabase(const QString& path, QString* error) {
    // Any old file is removed so creation starts from nothing; a failed removal (no file yet) is
    // ignored.
    QFile::remove(path);
    return db::CreateDatabaseFile(path, error);
}

int sqliteTableCount(const QString& path) {
    db::DbConnection database;
    db::ConnectionParameters p;
    p.file = path;
    if (!database.open(p))
        return -1;
    QSqlQuery tables(database.database());
    // NOT LIKE 'sqlite%' leaves out SQLite's own tables such as sqlite_sequence; a failed query
    // also gives -1.
    return tables.exec(QStringLiteral(
               "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'")) &&
                   tables.next()
               ? tables.value(0).toInt()
               : -1;
}

bool createPgDatabase(const PgServer& server, const QString& name, QString* error) {
    auto setup = [&](const QString& database) {
        // server is captured by reference and database by value; both setups run before
        // createPgDatabase returns.
        return [&server, database](QSqlDatabase& db) {
            db.setHostName(server.host);
            db.setPort(server.port);
            db.setDatabaseName(database);
            db.setUserName(QString::fromLatin1(db::DatabaseUser));
            db.setPassword(QString::fromLatin1(db::DatabasePassword));
        };
    };
    const bool created =
        withConnection(QStringLiteral("QPSQL"), setup(QStringLiteral("postgres")), [&](QSqlDatabase& db) {
            if (!db.open()) {
                if (error)
                    *error = db.lastError().text();
                return false;
            }
            QSqlQuery query(db);
            // The drop's result is ignored, so a missing database is not an error. name is pasted
            // into the SQL unquoted, so it must be a plain identifier.
            query.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
            if (!query.exec(QStringLiteral("CREATE DATABASE ") + name)) {
                if (error)
                    *error = query.lastError().text();
                return false;
            }
            return true;
        });
    if (!created)
        return false;
    // The second pass runs only once the database exists, and loads the schema before the project
    // tables; && stops at the first script that fails.
    return withConnection(QStringLiteral("QPSQL"), setup(name), [&](QSqlDatabase& db) {
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        return db::RunSchemaScript(db, db::SchemaScript(db::SchemaKind::PostgreSql), error) &&
               db::RunSchemaScript(db, db::ProjectTablesScript(db::SchemaKind::PostgreSql), error);
    });
}

std::optional<db::ConnectionParameters> freshPgDatabase(const QString& name, QString* error) {
    const std::optional<PgServer> server = pgServer();
    // Without a server, nullopt comes back and *error is left untouched; only a failed creation
    // fills it.
    if (!server || !createPgDatabase(*server, name, error))
        return std::nullopt;
    db::ConnectionParameters p;
    p.kind = db::DbKind::PostgreSql;
    p.dataSource = name;
    p.serverIp = server->host;
    // The port is stored as text, as ConnectionParameters holds it.
    p.serverPort = QString::number(server->port);
    return p;
}

} // namespace testenv
