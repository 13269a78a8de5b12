/*
 * Holds the settings commands. CheckSettingsSaved reports a failed write and passes the flag
 * through. ShowGeneralSettings runs the settings dialog modally. ChangeAppSettings gates that
 * dialog behind the protection code, and once new settings are saved it marks the set-up as done
 * and ends the process.
 */
#include "app/window/SettingsCommands.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/SettingsStore.h"
#include "app/window/AppContext.h"
#include "app/window/GeneralSettingsFrm.h"
#include "app/window/Passwordfrm.h"
#include "ui/WindowSystem.h"

namespace app {

bool CheckSettingsSaved(ui::WindowSystem& windows, const SettingsStore& store, bool saved) {
    if (!saved)
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::SettingsNotSaved + store.filePath());
    return saved;
}

bool ShowGeneralSettings(AppContext& context, QWidget* owner) {
    GeneralSettingsFrm dialog(context.windows, context.settings, owner);
    context.windows.showModal(dialog);
    return dialog.confirmed();
}

void ChangeAppSettings(AppContext& context, QWidget* owner) {
    const QString caption = Title + text::ChangeCaptionSuffix;
    int result = Passwordfrm::Cancel;
    QString typed;
    {
        Passwordfrm prompt(owner);
        prompt.setLine(text::EnterProtectionCode);
        prompt.setWindowTitle(caption);
        context.windows.showModal(prompt);
        result = prompt.PromptResult();
        typed = prompt.PromptText();
    }
    // Cancel or an empty entry returns silently, without an error message.
    if (result != Passwordfrm::Ok || typed.isEmpty())
        return;
    if (typed != context.settings.ReadSetting(QLatin1String(key::Sps), QLatin1String(key::SP1))) {
        context.windows.message(ui::Icon::Error, ui::Buttons::Ok, caption, text::WrongCode);
        return;
    }
    // Leaving the dialog without saving returns with the settings unchanged.
    if (!ShowGeneralSettings(context, owner))
        return;
    // Writing Init "1" stops the next start from running the first-run set-up again. A failed
    // write is only reported; the process ends anyway.
    CheckSettingsSaved(context.windows, context.settings,
                       context.settings.WriteSetting(QLatin1String(key::AppSettings),
                                                     QLatin1String(key::Init), QStringLiteral("1")));
    context.windows.message(ui::Icon::Information, ui::Buttons::Ok, caption,
                            text::PressOkToEnd + QLatin1String(ui::CrLf) + text::ChangesNextRun + Title);
    context.process.endProcess();
}

} // namespace app
