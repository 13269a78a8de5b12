#pragma once

#include "registry/Registration.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace registry {

// The systems dialog: the registered systems, the two add commands, removal, and the settings
// command of the selected system. Its commands use serial channel 0 and TCP channel 0, which the
// scan does not hold while the dialog can be opened. While a command runs the dialog is disabled.
class SystemsList : public QDialog {
    Q_OBJECT

public:
    // title: the caption of the message boxes (the application title).
    SystemsList(db::DbConnection& db, devlink::DeviceLink& link, ui::WindowSystem& windows,
                const QString& title, QWidget* parent = nullptr);
    ~SystemsList() override;

    // The settings command (Command4) of the selected system; without one the command is disabled.
    using SettingsCommand = std::function<void(SystemsList& dialog, const QString& serialNumber)>;
    void setSettingsCommand(SettingsCommand command);

    // Rebuilds the grid from the registered systems (a database failure is explained).
    void FillSystemList();
    // The remove command: asks, marks the selected system as no longer in use, refills.
    void RemoveSystem();
    // The add commands: a system on a serial port or behind a device server.
    void RegisterSystem(LoggerKind kind);

    // Column 0 of the selected row; empty when no system row is selected.
    QString selectedSerial() const;
    QTableWidget* grid() const { return grid_; }
    QLabel* progressLabel() const { return progress_; }
    // The operator context of the commands (the progress line is ProgressLabel); its audit records
    // the removals too.
    RegistryContext& context() { return *context_; }

private:
    // Runs a command with the dialog disabled, then refills the list and takes the focus back.
    void command(const std::function<void()>& body);

    db::DbConnection& db_;
    ui::WindowSystem& windows_;
    QString title_;
    std::unique_ptr<CodeEntry> codes_;
    std::unique_ptr<RegistryContext> context_;
    SettingsCommand settings_;
    QTableWidget* grid_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* command4_ = nullptr;
};

} // namespace registry
