#pragma once

#include "app/window/SystemsGrid.h"
#include "scan/ScanHost.h"

#include <QMainWindow>
#include <QSet>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace app {

struct AppContext;

// The operator's console: the systems grid, the status line, the connect button and the menu.
class Mainfrm : public QMainWindow, public scan::ScanHost {
    Q_OBJECT

public:
    explicit Mainfrm(AppContext& context, QWidget* parent = nullptr);

    void setScanControl(scan::ScanControl* scan) { scan_ = scan; }
    // The systems dialog, shown modally over the main window by its menu command.
    void setSystemsDialog(std::function<void(QWidget* owner)> show) { showSystemsDialog_ = std::move(show); }

    // The flags through which Exit and Disconnect reach a running scan.
    bool ScanActive = false;
    bool DisconnectRequested = false;
    bool TerminateRequested = false;

    // Grid.
    void setGridHeader(const QString& header);
    // Rows from the registered systems in database order. False when the database failed: the
    // rows shown before stay.
    bool FillSystemsGrid(const QString& header);
    // Replaces the data rows (each 8 cells; column 8 empty).
    void setSystemRows(const QList<QStringList>& rows) override;
    int systemRowCount() const;
    // Column 8 of system row u (0-based: grid row u + 1).
    void setOnlineCell(int system, scan::LinkState state) override;
    // The tool-tip of the system's row, and the line under the grid while its row is selected.
    void setSystemHealth(int system, const scan::SystemHealth& health) override;
    QLabel* healthLabel() const { return health_; }
    void clearOnlineColumn() override;
    QTableWidget* grid() const { return grid_; }

    QLabel* statusLabel() const { return label1_; }
    // A database without the audit trail: said under the status line for as long as the window
    // runs (the status line itself is the scan's), with the command that adds it.
    void showTrailMissing(const QString& text);
    QLabel* trailLabel() const { return trail_; }
    QPushButton* connectButton() const { return connect_; }
    QAction* autoConnectItem() const { return autoConnect_; }

    // Start-up's last steps: the connect button shown and enabled when systems exist.
    void finishStartup();

    // Commands.
    void ConnectCommand();
    void AutoConnectCommand();
    void SystemsDialogCommand();
    void ExitCommand();
    // A close forced by the system (log-off, SIGTERM): a confirmed Exit.
    void ForcedClose();

    // Called by the scan when it stopped after a disconnect: the idle window again.
    void RestoreIdle();

    // What the scan sees of the window.
    bool disconnectRequested() const override { return DisconnectRequested; }
    bool terminateRequested() const override { return TerminateRequested; }
    void setStatusText(const QString& text) override;
    void restoreIdle() override { RestoreIdle(); }
    void endProcess() override;
    // The caption while connected, and the idle one.
    void showConnectedCaption(bool connected);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showSelectedHealth();
    // The Exit rule; returns true when the window may close now.
    bool confirmedExit(bool ask);

    AppContext& context_;
    scan::ScanControl* scan_ = nullptr;
    std::function<void(QWidget*)> showSystemsDialog_;
    QTableWidget* grid_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* health_ = nullptr;
    QLabel* trail_ = nullptr;
    QList<scan::SystemHealth> healths_;
    QPushButton* connect_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* changeSettings_ = nullptr;
    QAction* systems_ = nullptr;
    QAction* autoConnect_ = nullptr;
    QAction* exit_ = nullptr;
};

} // namespace app
