/*
 * Starts the program. Command-line runs and the service end before any window exists, a missing
 * display ends with a message on stderr, and otherwise one window instance is built on a Server.
 * The server supplies the database, settings, clock, audit trail and device link. The main window
 * gets the systems dialog, the scan control and the system's close request before startup runs and
 * the event loop begins.
 */
#include "app/AppInfo.h"
#include "app/cli/CommandLine.h"
#include "app/server/Server.h"
#include "app/server/SystemSignals.h"
#include "app/window/AppContext.h"
#include "app/window/DisplayCheck.h"
#include "app/window/Mainfrm.h"
#include "app/window/Startup.h"
#include "editor/SettingsAudit.h"
#include "editor/SettingsCommand.h"
#include "registry/SystemsList.h"
#include "scan/ScanEngine.h"
#include "ui/QtGreek.h"
#include "ui/QtWindowSystem.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // The commands and the service run without windows, then end; so do arguments not understood.
    QString settingsFile;
    if (const std::optional<int> exitCode = app::CommandLineMain(argc, argv, &settingsFile))
        return *exitCode;

    // No display to show the window on: said in Greek, with what runs without one.
    const std::optional<QString> screen = app::WindowScreen(argc, argv);
    if (!screen) {
        std::fputs((app::NoScreenLine(screen) + u'\n').toUtf8().constData(), stderr);
        return 1;
    }
    const std::unique_ptr<QApplication> application = app::MakeWindowApplication(argc, argv, *screen);
    QApplication::setApplicationName(app::Title);
    QApplication::setApplicationVersion(app::VersionText());
    ui::InstallGreekQtTexts(*application);

    // A second copy ends at once, silently.
    app::Server server(settingsFile, audit::program::Window);
    if (!server.instance.acquire())
        return 0;

    ui::QtWindowSystem windows;
    app::ProcessControl process(server.database);
    app::AppContext context{windows, server.settings, server.database, process, server.clock, &server.trail};
    server.lockDatabase();

    app::Mainfrm mainWindow(context);
    // The link is made once here and shared by every opening of the systems dialog, which captures
    // it by reference.
    devlink::DeviceLink& link = server.makeLink(windows);
    mainWindow.setSystemsDialog([&](QWidget* owner) {
        registry::SystemsList dialog(server.database, link, windows, app::Title, owner);
        dialog.setSettingsCommand(editor::SettingsCommand(windows, server.clock));
        dialog.context().audit = editor::RegistryAuditOf(&server.trail);
        windows.showModal(dialog);
    });
    mainWindow.setScanControl(&server.makeScan(mainWindow));
    app::SystemSignals systemSignals;
    QObject::connect(&systemSignals, &app::SystemSignals::closeRequested, &mainWindow,
                     &app::Mainfrm::ForcedClose);

    // A failed startup, or a process that ended during it, returns 0 without entering the event
    // loop.
    if (!app::RunStartup(context, mainWindow) || process.ended())
        return 0;
    return QApplication::exec();
}
