/*
 * Supplies the systems dialog's settings command, which runs ChangeSettings with the editor window
 * as the editing step. The editor is filled from the image as read, in the user's locale. It is
 * then shown modally until its values pass CheckSettingsEdits or the operator cancels. Name labels
 * in the editor open the name entry dialog owned by whichever widget `owner` points to at that
 * moment.
 */
#include "editor/SettingsCommand.h"

#include "editor/SettingsChange.h"
#include "editor/SettingsValidation.h"
#include "editor/SystemSettingsFrm.h"
#include "registry/NameInputFrm.h"
#include "ui/WindowSystem.h"

namespace editor {

namespace {

// The editing loop: the editor shown until its values pass every check or the operator cancels.
std::optional<SettingsValues> editInWindow(ui::WindowSystem& windows, const base::Clock& clock,
                                           registry::SystemsList& dialog, const SettingsChange& change) {
    // The name lambda captures `owner` by reference. It therefore starts as the systems dialog,
    // because the editor does not exist yet, and is switched to the editor once the editor is
    // built.
    QWidget* owner = &dialog;
    SystemSettingsFrm editor(
        windows, clock,
        [&windows, &owner](const QString& caption) -> std::optional<NameResult> {
            registry::NameInputFrm names(windows, owner);
            names.setWindowTitle(caption);
            windows.showModal(names);
            if (!names.confirmed())
                return std::nullopt;
            return NameResult{names.name(), names.tag()};
        },
        &dialog);
    owner = &editor;
    editor.setWindowTitle(QStringLiteral("Ρυθμίσεις / ") + change.information);
    SettingsValues values =
        FillSettingsValues(change.layout, change.system.model, change.read.image, QLocale());
    // The clock box is ticked on every opening, whatever the image held.
    values.Check6 = true;
    editor.load(values);
    for (;;) {
        windows.showModal(editor);
        // Runs after every closing of the editor, whether it was confirmed or not.
        dialog.setEnabled(false);
        if (!editor.confirmed())
            return std::nullopt;
        const SettingsValues edited = editor.values();
        const std::optional<SettingsCheckFailure> failure = CheckSettingsEdits(edited, change.layout);
        if (!failure)
            return edited;
        windows.message(ui::Icon::Warning, ui::Buttons::Ok, SettingsCheckTitle, failure->message);
        // The editor is not reloaded, so the next showing keeps the operator's edits. Only the
        // confirmation is reset, so closing without OK ends the loop as a cancel.
        editor.clearConfirmed();
    }
}

} // namespace

registry::SystemsList::SettingsCommand SettingsCommand(ui::WindowSystem& windows, const base::Clock& clock) {
    // Captures windows and clock by reference, so both must outlive the returned command. The
    // stored-settings message is shown only when ChangeSettings returned true.
    return [&windows, &clock](registry::SystemsList& dialog, const QString& serialNumber) {
        registry::RegistryContext& context = dialog.context();
        const std::optional<SystemRow> system = LookUpSystem(context, serialNumber);
        if (system &&
            ChangeSettings(
                context, *system,
                [&](const SettingsChange& change) { return editInWindow(windows, clock, dialog, change); },
                clock))
            TellSettingsStored(context, system->serialNumber);
    };
}

} // namespace editor
