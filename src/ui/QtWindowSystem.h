#pragma once

#include "ui/WindowSystem.h"

namespace ui {

// The window system as the operator sees it: Qt message boxes, input box and dialogs.
class QtWindowSystem final : public WindowSystem {
public:
    Answer showMessage(const Message& message) override;
    QString inputBox(const QString& caption, const QString& prompt) override;
    void showModal(QDialog& dialog) override;
    QString openFileName(QWidget* owner, const QString& caption, const QString& filter,
                         const QString& initialPath) override;
};

} // namespace ui
