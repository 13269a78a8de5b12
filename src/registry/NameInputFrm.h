#pragma once

#include "codec/Names.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class WindowSystem;
}

namespace registry {

// The name entry dialog: the operator picks entries of the 70-entry list (capitals, digits, "-",
// "/", the dictionary words) and adds them one at a time; the dialog shows the name and its
// character count and refuses what would pass 12 items or 40 characters. The caller sets the
// caption, shows it modally and then reads confirmed(), name() and tag(). The state itself is
// NameEntry's; the dialog only shows it and passes the operator's presses on.
class NameInputFrm : public QDialog {
    Q_OBJECT

public:
    explicit NameInputFrm(ui::WindowSystem& windows, QWidget* parent = nullptr);

    // True after OK (the dialog's result flag "True").
    bool confirmed() const { return entry_.confirmed(); }
    // The displayed name (Label2) and the name tag with its "00" after OK.
    const QString& name() const { return entry_.name(); }
    const QString& tag() const { return entry_.tag(); }

private:
    void addSelected();
    void clearName();
    void accept() override;
    void showState();

    ui::WindowSystem& windows_;
    NameEntry entry_;
    QComboBox* combo1_ = nullptr;
    QPushButton* command4_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
};

} // namespace registry
