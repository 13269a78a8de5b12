#pragma once

#include "registry/SecurityCode.h"

#include <QDialog>

class QLineEdit;

namespace ui {
class WindowSystem;
}

namespace registry {

// The code-entry dialog: one masked field, "ΟΚ" and "Άκυρο". Its result flag is set by "ΟΚ" only;
// cancel and closing the window leave it unset. A fresh dialog is used for every entry, so the
// field is always empty when it shows.
class PasswordInputFrm : public QDialog {
    Q_OBJECT

public:
    explicit PasswordInputFrm(QWidget* parent = nullptr);

    // "True" after "ΟΚ" (the tag of Text1), empty otherwise.
    bool confirmed() const { return confirmed_; }
    QString code() const;

private:
    void accept() override;

    QLineEdit* text1_ = nullptr;
    bool confirmed_ = false;
};

// The code entry of the windows: a fresh PasswordInputFrm shown modally over the owner.
class DialogCodeEntry final : public CodeEntry {
public:
    DialogCodeEntry(ui::WindowSystem& windows, QWidget* owner)
        : windows_(windows)
        , owner_(owner) {}
    std::optional<QString> enterSecurityCode() override;

private:
    ui::WindowSystem& windows_;
    QWidget* owner_;
};

} // namespace registry
