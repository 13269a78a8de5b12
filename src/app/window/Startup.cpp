#include "app/window/Startup.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "app/server/Server.h"
#include "app/server/SettingsStore.h"
#include "app/window/AppContext.h"
#include "app/window/Mainfrm.h"
#include "app/window/OpenDatabase.h"
#include "app/window/SettingsCommands.h"
#include "audit/AuditTrail.h"
#include "ui/WindowSystem.h"

#include <QAction>
#include <QPushButton>

namespace app {

namespace {

QString setting(const AppContext& s, const char* section, const char* key, const char* defaultValue = "") {
    return s.settings.ReadSetting(QLatin1String(section), QLatin1String(key), QLatin1String(defaultValue));
}

bool write(AppContext& s, const char* section, const char* key, const QString& value) {
    return s.settings.WriteSetting(QLatin1String(section), QLatin1String(key), value);
}

// The first run: welcome, defaults, then the settings dialog until it is confirmed or the operator
// gives up. False when the process ended.
bool FirstRun(AppContext& s) {
    const QString crlf = QLatin1String(ui::CrLf);
    s.windows.message(ui::Icon::Information, ui::Buttons::Ok, Title,
                      text::WelcomeLine1 + Title + u'.' + crlf + text::WelcomeLine2);
    bool saved = write(s, key::Sps, key::SP1, {});
    saved = write(s, key::AppSettings, key::DBType, QStringLiteral("0")) && saved;
    for (const char* k : {key::DBFile, key::DBDataSource, key::DBServerIP, key::DBServerPORT})
        saved = write(s, key::AppSettings, k, {}) && saved;
    CheckSettingsSaved(s.windows, s.settings, saved);
    while (!s.process.ended()) {
        if (ShowGeneralSettings(s, nullptr)) {
            CheckSettingsSaved(s.windows, s.settings,
                               write(s, key::AppSettings, key::Init, QStringLiteral("1")));
            return true;
        }
        if (s.process.ended())
            break;
        const ui::Answer answer =
            s.windows.message(ui::Icon::Warning, ui::Buttons::OkCancel, Title,
                              text::CannotStart1 + Title + text::CannotStart2 + crlf + text::CannotStart3);
        if (answer != ui::Answer::Ok)
            s.process.endProcess();
    }
    return false;
}

} // namespace

bool RunStartup(AppContext& s, Mainfrm& main) {
    if (setting(s, key::AppSettings, key::Init, "0") == QLatin1String("0") && !FirstRun(s))
        return false;
    const bool autoConnect = setting(s, key::AppSettings, key::AutoConnect, "0") == QLatin1String("1");
    main.autoConnectItem()->setChecked(autoConnect);
    main.setGridHeader(text::GridHeaderStart);
    main.showConnectedCaption(false);
    main.show();

    if (!OpenDatabase(s, &main))
        return false;
    db::DbError error;
    if (!ResetLiveState(s.db, s.settings, &error)) {
        DatabaseFailure(s, &main, error);
        return false;
    }
    if (!main.FillSystemsGrid(text::GridHeaderStart)) {
        DatabaseFailure(s, &main, s.db.lastError());
        return false;
    }
    // The stop is recorded for a run whose start was, whatever ends it (an Exit, a close forced by
    // the system, the end after changed settings).
    if (s.trail && RecordStart(*s.trail, s.db))
        s.process.setBeforeEnd([&s] {
            if (s.db.isOpen())
                RecordStop(*s.trail, s.db);
        });
    main.finishStartup();
    // A database from before the trail: said under the status line for as long as the window runs.
    if (s.trail && s.trail->missing())
        main.showTrailMissing(text::NoAuditTrail);
    if (autoConnect && main.connectButton()->isEnabled())
        main.ConnectCommand();
    return !s.process.ended();
}

} // namespace app
