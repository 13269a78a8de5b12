/*
 * Settings actions shared by the window and the console: reporting settings that were not saved,
 * creating a database file, showing the general settings dialog, and changing the settings behind
 * the protection code.
 */
#include "app/SettingsCommands.h"

#include "app/AppInfo.h"
#include "app/GeneralSettingsFrm.h"
#include "app/Passwordfrm.h"
#include "app/Services.h"
#include "app/SettingsStore.h"
#include "app/Texts.h"
#include "db/NewDatabase.h"
#include "ui/WindowSystem.h"

namespace app {

// Passes saved through; on false the message names the settings file that could not be written.
bool CheckSettingsSaved(ui::WindowSystem& windows, const SettingsStore& store, bool saved) {
    if (!saved)
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::SettingsNotSaved + store.filePath());
    return saved;
}

// Reports the outcome either way, with the reason from CreateDatabaseFile on failure or the path
// on success.
bool MakeDatabaseFile(ui::WindowSystem& windows, const QString& path) {
    QString why;
    if (!db::CreateDatabaseFile(path, &why)) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::DatabaseNotCreated + why);
        return false;
    }
    windows.message(ui::Icon::Information, ui::Buttons::Ok, Title, text::DatabaseCreated + path);
    return true;
}

bool ShowGeneralSettings(Services& services, QWidget* owner) {
    GeneralSettingsFrm dialog(services.windows, services.settings, owner);
    services.windows.showModal(dialog);
    return dialog.confirmed();
}

void ChangeAppSettings(Services& services, QWidget* owner) {
    const QString caption = Title + text::ChangeCaptionSuffix;
    int result = Passwordfrm::Cancel;
    QString typed;
    {
        Passwordfrm prompt(owner);
        prompt.setLine(text::EnterProtectionCode);
        prompt.setWindowTitle(caption);
        services.windows.showModal(prompt);
        result = prompt.PromptResult();
        typed = prompt.PromptText();
    }
    // A cancelled prompt or an empty entry returns silently; the prompt is already destroyed by
    // then.
    if (result != Passwordfrm::Ok || typed.isEmpty())
        return;
    if (typed != services.settings.ReadSetting(QLatin1String(key::Sps), QLatin1String(key::SP1))) {
        services.windows.message(ui::Icon::Error, ui::Buttons::Ok, caption, text::WrongCode);
        return;
    }
    if (!ShowGeneralSettings(services, owner))
        return;
    // Marks the settings as set up (Init 1), which MissingSetup needs before a server runs without
    // a window; the process then ends even when saving failed, after the failure is shown.
    CheckSettingsSaved(services.windows, services.settings,
                       services.settings.WriteSetting(QLatin1String(key::AppSettings),
                                                      QLatin1String(key::Init), QStringLiteral("1")));
    services.windows.message(ui::Icon::Information, ui::Buttons::Ok, caption,
                             text::PressOkToEnd + QLatin1String(ui::CrLf) + text::ChangesNextRun + Title);
    services.process.endProcess();
}

} // namespace app
