/*
 * Opens the database for the window and deals with a failed open. A database file not held by
 * another server is first backed up and compacted, with the main window disabled. The open itself
 * runs under a wait window naming what is being reached. On failure the operator may change the
 * settings, and the process ends either way.
 */
#include "app/OpenDatabase.h"

#include "app/AppInfo.h"
#include "app/DatabaseLock.h"
#include "app/GeneralSettings.h"
#include "app/Services.h"
#include "app/SettingsCommands.h"
#include "app/Texts.h"
#include "app/Waitfrm.h"
#include "base/EventWait.h"
#include "db/ErrorExplanation.h"
#include "db/FileBackup.h"
#include "ui/WindowSystem.h"

#include <QWidget>

namespace app {

QString ConnectionStatusLine(const db::ConnectionParameters& p) {
    if (p.kind == db::DbKind::File)
        return text::OpeningFile;
    return text::ConnectingServer + QLatin1String(ui::CrLf) + QStringLiteral("IP:") + p.serverIp +
           QStringLiteral("  PORT:") + p.serverPort;
}

bool OpenDatabase(Services& services, QWidget* mainWindow) {
    const db::ConnectionParameters parameters = ConnectionParametersFrom(services.settings);
    if (parameters.kind == db::DbKind::File && !FileHeldByAnotherServer(parameters.file)) {
        if (mainWindow)
            mainWindow->setEnabled(false);
        db::BackupAndCompact(parameters.file);
        if (mainWindow)
            mainWindow->setEnabled(true);
    }
    bool opened = false;
    {
        Waitfrm wait(mainWindow);
        wait.setLine(ConnectionStatusLine(parameters));
        wait.show();
        base::yieldOnce();
        opened = services.db.open(parameters);
        wait.close();
    }
    base::yieldOnce();
    if (opened)
        return true;
    DatabaseFailure(services, mainWindow, services.db.lastError());
    return false;
}

void DatabaseFailure(Services& services, QWidget* mainWindow, const db::DbError& error) {
    const QString message = db::ExplainFailure(services.db.kind(), error) + QLatin1String(ui::CrLf) +
                            QLatin1String(ui::CrLf) + text::DbFailureQuestion;
    if (services.windows.message(ui::Icon::Error, ui::Buttons::YesNo, Title, message) == ui::Answer::Yes) {
        ChangeAppSettings(services, mainWindow);
        // ChangeAppSettings may already have ended the process; otherwise the operator is told to
        // press OK, and the process ends just as after No.
        if (services.process.ended())
            return;
        services.windows.message(ui::Icon::Information, ui::Buttons::Ok, Title, text::PressOkToEnd);
    }
    services.process.endProcess();
}

} // namespace app
