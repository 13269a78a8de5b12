/*
 * Gives each application-shell test a private installation. Its settings file sits under a
 * temporary folder, and a process control counts quit requests instead of ending the run. An
 * AppContext ties the window system, settings, database, process and clock together. A test first
 * writes settings for a file or PostgreSQL database, optionally names itself a collector, then
 * opens the connection and checks tables with exec and count.
 */
#include "support/AppFixture.h"

#include "app/server/GeneralSettings.h"
#include "db/RowSet.h"
#include "support/TestEnv.h"

#include <QSqlQuery>

// Members are built in declaration order, so dir exists before settings takes a path in it, db
// exists before process gets it, and context comes last after everything it refers to.
AppFixture::AppFixture()
    : settings(dir.filePath(QStringLiteral("config/valcorin-server/settings.ini")))
    , process(db, [this] { ++quitCalls; })
    , context{windows, settings, db, process, clock} {}

// The schema file db.db is made first; if that fails no settings are written. Code and
// confirmation are set equal, and Init=1 is written last, as the one step that marks the
// installation as configured.
bool AppFixture::configureFileDatabase(const QString& code) {
    if (!testenv::createSqliteDatabase(path(QStringLiteral("db.db"))))
        return false;
    app::GeneralSettings s;
    s.kind = db::DbKind::File;
    s.file = path(QStringLiteral("db.db"));
    s.code = code;
    s.confirmation = code;
    app::SaveGeneralSettings(settings, s);
    return settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("1"));
}

bool AppFixture::configurePostgresDatabase(const QString& name) {
    const auto server = testenv::pgServer();
    // This short-circuits: with no server nothing is created and the result is false; the database
    // is made before the settings point at it.
    return server && testenv::createPgDatabase(*server, name) && usePostgresDatabase(name);
}

bool AppFixture::becomeCollector(const QString& name) {
    return settings.WriteSetting(QStringLiteral("Scan"), QStringLiteral("Collector"), name);
}

bool AppFixture::usePostgresDatabase(const QString& name) {
    const auto server = testenv::pgServer();
    if (!server)
        return false;
    app::GeneralSettings s;
    s.kind = db::DbKind::PostgreSql;
    s.dataSource = name;
    s.serverIp = server->host;
    s.serverPort = QString::number(server->port);
    // The code and its confirmation are both set to "1", so they match.
    s.code = s.confirmation = QStringLiteral("1");
    app::SaveGeneralSettings(settings, s);
    return settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("1"));
}

bool AppFixture::openDatabase() {
    return db.open(app::ConnectionParametersFrom(settings));
}

bool AppFixture::exec(const QString& statement) {
    return db::execute(db, statement);
}

// Returns -1 when the query fails or gives no row, so a missing table is told apart from an empty
// one. The table name is joined into the SQL as given.
int AppFixture::count(const QString& table) {
    QSqlQuery query(db.database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toInt();
}
