#pragma once

#include "ui/WindowSystem.h"

#include <QList>
#include <QStringList>

#include <functional>

// The window system of the tests: records every message box exactly as the operator would see
// it and answers from a script; fills and presses modal dialogs instead of running them.
class ScriptedWindowSystem final : public ui::WindowSystem {
public:
    using DialogScript = std::function<void(QDialog&)>;

    // Every message shown, in order.
    QList<ui::Message> shown;
    // Answers to the coming message boxes, consumed in order. When none is left, an OK box is
    // answered OK, an OK/Cancel box Cancel and a Yes/No box No (the answers that change nothing).
    QList<ui::Answer> answers;
    // Scripts for the coming modal dialogs, consumed in order. A dialog without a script is
    // closed at once, as if the operator had closed its window.
    QList<DialogScript> dialogScripts;
    // Answers to the coming input boxes; when none is left the box is cancelled.
    QStringList inputAnswers;
    // Answers to the coming file dialogs; when none is left the dialog is cancelled.
    QStringList fileAnswers;
    // Names (objectName) of the dialogs shown modally, in order.
    QStringList dialogsShown;
    // Called after each message box has been recorded (to set a flag while a box is "open").
    std::function<void(const ui::Message&)> onMessage;

    ui::Answer showMessage(const ui::Message& message) override;
    QString inputBox(const QString& caption, const QString& prompt) override;
    void showModal(QDialog& dialog) override;
    QString openFileName(QWidget* owner, const QString& caption, const QString& filter,
                         const QString& initialPath) override;

    // The texts of every message shown, in order.
    QStringList texts() const;
};
