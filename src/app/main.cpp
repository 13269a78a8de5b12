#include "app/AppInfo.h"
#include "app/CommandLine.h"
#include "app/DatabaseLock.h"
#include "app/GeneralSettings.h"
#include "app/Mainfrm.h"
#include "app/Services.h"
#include "app/SettingsStore.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/SystemSignals.h"
#include "app/Texts.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "editor/SettingsCommand.h"
#include "link/DeviceLink.h"
#include "registry/SystemsList.h"
#include "scan/ScanEngine.h"
#include "ui/QtGreek.h"
#include "ui/QtWindowSystem.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The commands run without windows, then end; so do arguments not understood.
    QString settingsFile;
    if (const std::optional<int> exitCode = app::CommandLineMain(argc, argv, &settingsFile))
        return *exitCode;

    QApplication application(argc, argv);
    QApplication::setApplicationName(app::Title);
    QApplication::setApplicationVersion(app::VersionText());
    ui::InstallGreekQtTexts(application);

    // A second copy ends at once, silently.
    app::SingleInstance instance;
    if (!instance.acquire())
        return 0;

    ui::QtWindowSystem windows;
    app::SettingsStore settings(settingsFile);
    db::DbConnection database;
    app::ProcessControl process(database);
    base::SystemClock clock;
    app::Services services{windows, settings, database, process, clock};

    // One server alone on a database, or collectors together: taken at every open of the connection.
    const std::optional<scan::Collector> collector = app::CollectorFrom(settings);
    app::DatabaseLock databaseLock(collector);
    database.setOnOpen(
        [&](db::DbConnection& db, db::DbError* error) { return databaseLock.take(db, error); });

    app::Mainfrm mainWindow(services);
    devlink::DeviceLink link(app::PortPathsFrom(settings));
    link.setUnknownCommandHandler([&windows](quint8) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, app::Title, app::text::UnknownCommand);
    });
    mainWindow.setSystemsDialog([&](QWidget* owner) {
        registry::SystemsList dialog(database, link, windows, app::Title, owner);
        dialog.setSettingsCommand(editor::SettingsCommand(windows, clock));
        windows.showModal(dialog);
    });
    scan::ScanEngine scan(database, link, mainWindow, clock);
    scan.setCollector(collector);
    mainWindow.setScanControl(&scan);
    app::SystemSignals systemSignals;
    QObject::connect(&systemSignals, &app::SystemSignals::closeRequested, &mainWindow,
                     &app::Mainfrm::ForcedClose);

    if (!app::RunStartup(services, mainWindow) || process.ended())
        return 0;
    return application.exec();
}
