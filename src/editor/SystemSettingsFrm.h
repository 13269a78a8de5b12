#pragma once

#include "editor/SettingsValues.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QTabWidget;

namespace base {
class Clock;
}
namespace ui {
class WindowSystem;
}

namespace editor {

class NameLabel;

// A name composed in the name entry dialog: the displayed name and its name tag.
struct NameResult {
    QString name;
    QString tag;
};
// Shows the name entry dialog with the caption given; nothing when the operator did not confirm a
// name.
using NameEntryHook = std::function<std::optional<NameResult>(const QString& caption)>;

// The settings editor: the logger's settings on six tabs, the sensor table of 20 rows among them.
// It shows the values of a SettingsValues (load) and gives back what the operator left in it
// (values); the rules that tie the controls together are those of SettingsValues.h. OK asks before
// it confirms and hides the form; Cancel hides it as it is.
class SystemSettingsFrm : public QDialog {
    Q_OBJECT

public:
    SystemSettingsFrm(ui::WindowSystem& windows, const base::Clock& clock, NameEntryHook askName,
                      QWidget* parent = nullptr);
    ~SystemSettingsFrm() override;

    // Shows the values: the type lists of the rows in use and the power-mode list are filled for
    // the form's layout; a list value that no entry shows (a value kept from the image) leaves the
    // list without a selection, shows the value in brackets instead (KeptValueText) and is given
    // back unchanged unless the operator picks an entry. A ticked clock box takes the computer's
    // clock.
    void load(const SettingsValues& form);
    // What the controls hold now.
    SettingsValues values() const;

    // The form's result: true only after the operator confirmed OK.
    bool confirmed() const { return confirmed_; }
    // Takes the confirmation back (a check of the values failed; the form is shown again).
    void clearConfirmed() { confirmed_ = false; }

private:
    struct SensorRow {
        QLabel* caption = nullptr;           // Label8(j)
        NameLabel* name = nullptr;           // Label44(j)
        QComboBox* type = nullptr;           // Combo1(j)
        std::array<QLineEdit*, 8> text{};    // Text2(j) .. Text9(j)
        QComboBox* contact = nullptr;        // Combo2(j)
        std::array<QPushButton*, 4> check{}; // Check1(j) .. Check4(j)
    };

    QWidget* buildTelephoneTab();
    QWidget* buildIdentifiersTab();
    QWidget* buildCodesTab();
    QWidget* buildSensorsTab();
    QWidget* buildDateTimeTab();
    QWidget* buildMainsTab();
    QPushButton* toggle(const QString& name, ToggleKind kind);
    NameLabel* nameLabel(const QString& name, const QString& caption);

    SensorControls sensorValues(int j) const;
    void showRowState(int j);
    void showClock(const SettingsValues& form);
    void clockBoxChanged(bool ticked);
    void tabChanged(int tab);
    void askName(NameLabel& label, const QString& caption);
    void accept() override;
    void reject() override;

    ui::WindowSystem& windows_;
    const base::Clock& clock_;
    NameEntryHook askName_;
    bool confirmed_ = false;
    SettingsValues loaded_; // what load() showed: the values no control shows are given back from it

    int tableWidth_ = 0;         // the sensor table's columns side by side
    QTabWidget* tabs_ = nullptr; // SSTab1
    std::array<SensorRow, FormSensors> rows_;
    std::array<QLineEdit*, 4> text1_{};
    QLineEdit* text10_ = nullptr;
    QLabel* label43_[2] = {};
    QLineEdit* text13_ = nullptr;
    QLineEdit* text14_ = nullptr;
    std::array<QLineEdit*, 2> text15_{};
    std::array<QLineEdit*, 2> text16_{};
    QComboBox* combo3_ = nullptr;
    std::array<QComboBox*, 3> combo4_{};
    std::array<QComboBox*, 2> combo5_{};
    std::array<std::array<QComboBox*, SchedulePeriods>, 4> schedule_{}; // Combo6 .. Combo9
    QComboBox* combo10_ = nullptr;
    std::array<QPushButton*, 2> check5_{};
    QCheckBox* check6_ = nullptr;
    QRadioButton* option1_ = nullptr;
    QRadioButton* option2_ = nullptr;
    NameLabel* label66_ = nullptr;
    std::array<NameLabel*, 3> label83_{};
    std::array<QLabel*, 3> voltageCaption_{}; // "Τάση 1" .. "Τάση 3": Label79, Label80, Label81
};

} // namespace editor
