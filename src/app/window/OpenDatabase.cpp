/*
 * Opens the database named by the settings. A database file is backed up and compacted first, with
 * the main window disabled, and a wait window shows while the connection opens. A failure goes to
 * DatabaseFailure, which explains it, offers the settings, and always ends the process.
 */
#include "app/window/OpenDatabase.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "app/server/Server.h"
#include "app/window/AppContext.h"
#include "app/window/SettingsCommands.h"
#include "app/window/Waitfrm.h"
#include "base/EventWait.h"
#include "db/ErrorExplanation.h"
#include "db/FileBackup.h"
#include "ui/WindowSystem.h"

#include <QWidget>

namespace app {

QString ConnectionStatusLine(const db::ConnectionParameters& p) {
    // A file database gets the fixed text. Any other kind gets two CR LF-separated lines, for
    // example "IP:" + serverIp + "  PORT:" + serverPort, which Waitfrm::setLine splits onto two
    // lines.
    if (p.kind == db::DbKind::File)
        return text::OpeningFile;
    return text::ConnectingServer + QLatin1String(ui::CrLf) + QStringLiteral("IP:") + p.serverIp +
           QStringLiteral("  PORT:") + p.serverPort;
}

bool OpenDatabase(AppContext& context, QWidget* mainWindow) {
    const db::ConnectionParameters parameters = ConnectionParametersFrom(context.settings);
    if (const std::optional<QString> file = FileToCareFor(parameters)) {
        if (mainWindow)
            mainWindow->setEnabled(false);
        db::BackupAndCompact(*file);
        if (mainWindow)
            mainWindow->setEnabled(true);
    }
    bool opened = false;
    {
        Waitfrm wait(mainWindow);
        wait.setLine(ConnectionStatusLine(parameters));
        wait.show();
        base::yieldOnce();
        opened = context.db.open(parameters);
        wait.close();
    }
    base::yieldOnce();
    if (opened)
        return true;
    DatabaseFailure(context, mainWindow, context.db.lastError());
    return false;
}

// Yes opens the settings commands; if they ended the process (new settings saved), the function
// returns at once. Otherwise, and also on No, the process ends.
void DatabaseFailure(AppContext& context, QWidget* mainWindow, const db::DbError& error) {
    const QString message = db::ExplainFailure(context.db.kind(), error) + QLatin1String(ui::CrLf) +
                            QLatin1String(ui::CrLf) + text::DbFailureQuestion;
    if (context.windows.message(ui::Icon::Error, ui::Buttons::YesNo, Title, message) == ui::Answer::Yes) {
        ChangeAppSettings(context, mainWindow);
        if (context.process.ended())
            return;
        context.windows.message(ui::Icon::Information, ui::Buttons::Ok, Title, text::PressOkToEnd);
    }
    context.process.endProcess();
}

} // namespace app
