#pragma once

#include "app/server/GeneralSettings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {
class WindowSystem;
}

namespace app {

// The application settings dialog: database kind and place, parameter-protection code.
// Its outcome is the confirmed flag, true only after a successful save.
class GeneralSettingsFrm : public QDialog {
    Q_OBJECT

public:
    GeneralSettingsFrm(ui::WindowSystem& windows, SettingsStore& store, QWidget* parent = nullptr);

    bool confirmed() const { return confirmed_; }

    // What the fields hold now.
    GeneralSettings entered() const;

private:
    void selectKind(db::DbKind kind);
    void browse();
    void accept() override;
    void reject() override;

    ui::WindowSystem& windows_;
    SettingsStore& store_;
    bool confirmed_ = false;

    QRadioButton* option_[3] = {};
    QLabel* label1_[9] = {};
    QLabel* fileLabel_ = nullptr; // Label2
    QPushButton* browse_ = nullptr;
    QLineEdit* appSetting_[5] = {};
};

} // namespace app
