/*
 * Records each message box, then answers it from queued lists consumed front-first, falling back
 * to the reply that declines; modal dialogs are shown, handed to the next queued script, and
 * closed if still visible.
 */
#include "support/ScriptedWindowSystem.h"

#include <QDialog>

ui::Answer ScriptedWindowSystem::showMessage(const ui::Message& message) {
    shown.append(message);
    // The hook runs after recording, so it already finds this message at the end of shown.
    if (onMessage)
        onMessage(message);
    if (!answers.isEmpty())
        return answers.takeFirst();
    switch (message.buttons) {
    case ui::Buttons::Ok:
        return ui::Answer::Ok;
    case ui::Buttons::OkCancel:
        return ui::Answer::Cancel;
    case ui::Buttons::YesNo:
        return ui::Answer::No;
    }
    // Reached only for a buttons value outside the three handled cases.
    return ui::Answer::Ok;
}

QString ScriptedWindowSystem::inputBox(const QString&, const QString&) {
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

void ScriptedWindowSystem::showModal(QDialog& dialog) {
    dialogsShown.append(dialog.objectName());
    dialog.show();
    if (!dialogScripts.isEmpty())
        dialogScripts.takeFirst()(dialog);
    // A script that accepted, rejected or closed the dialog has already hidden it, so it is not
    // closed again.
    if (dialog.isVisible())
        dialog.close();
}

QString ScriptedWindowSystem::openFileName(QWidget*, const QString&, const QString&, const QString&) {
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList ScriptedWindowSystem::texts() const {
    QStringList result;
    for (const auto& m : shown)
        result.append(m.text);
    return result;
}
