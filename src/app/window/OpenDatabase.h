#pragma once

#include "db/DbConnection.h"

class QWidget;

namespace app {

struct AppContext;

// The wait window's line while the connection opens.
QString ConnectionStatusLine(const db::ConnectionParameters& parameters);

// Opens the database the settings name: a database file is first backed up and compacted (with
// the main window disabled); the wait window shows while the connection opens. On failure the
// operator reads why and may change the settings; the process then ends and false is returned.
bool OpenDatabase(AppContext& context, QWidget* mainWindow);

// What start-up does when it cannot go on with the database: explain, offer the settings, end.
void DatabaseFailure(AppContext& context, QWidget* mainWindow, const db::DbError& error);

} // namespace app
