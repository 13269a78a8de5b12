#pragma once

#include "app/server/SettingsStore.h"
#include "app/window/AppContext.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "support/ScriptedWindowSystem.h"

#include <QTemporaryDir>

#include <memory>

// A private world for one test of the application shell: settings file and database file in a
// temporary folder, the scripted window system, and a process end that only records itself.
struct AppFixture {
    AppFixture();

    QString path(const QString& name) const { return dir.filePath(name); }
    // Settings of a confirmed installation on the database file db.db (created with the schema).
    bool configureFileDatabase(const QString& code = QStringLiteral("1234"));
    // Settings of a confirmed installation on a fresh PostgreSQL database `name` of the test server.
    // False when there is no server (see testenv::pgServer) or it cannot be prepared.
    bool configurePostgresDatabase(const QString& name);
    // The same settings for a PostgreSQL database another fixture made (nothing is created).
    bool usePostgresDatabase(const QString& name);
    // This installation as the collector `name` of a shared PostgreSQL database.
    bool becomeCollector(const QString& name);
    // Opens the configured database on the fixture's connection.
    bool openDatabase();
    // Runs a statement on the fixture's connection; false on failure.
    bool exec(const QString& statement);
    int count(const QString& table);

    QTemporaryDir dir;
    ScriptedWindowSystem windows;
    app::SettingsStore settings;
    db::DbConnection db;
    int quitCalls = 0;
    app::ProcessControl process;
    base::SystemClock clock;
    app::AppContext context;
};
