/*
 * Builds and runs the operator's main window: a menu, the systems grid, a line showing the
 * selected row's health, a status line, the connect button and a red audit-trail notice. Grid rows
 * come from the registered systems through FillSystemsGrid and setSystemRows, and the scan fills
 * in the online column, per-row health and status text through the ScanHost overrides. ScanActive,
 * DisconnectRequested and TerminateRequested are the state shared with the scan. ConnectCommand
 * sets these flags to start or stop a scan, confirmedExit sets TerminateRequested while a scan
 * runs, and RestoreIdle clears ScanActive once the scan has stopped.
 */
#include "app/window/Mainfrm.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/SettingsStore.h"
#include "app/window/AppContext.h"
#include "app/window/HealthText.h"
#include "app/window/SettingsCommands.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "registry/SystemRows.h"
#include "ui/Grid.h"
#include "ui/WindowSystem.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

namespace {

// Index of the last of the nine grid columns. The scan writes the link state here; the registry
// rows leave this cell empty.
constexpr int OnlineColumn = 8;
constexpr int GridColumns = 9;

} // namespace

Mainfrm::Mainfrm(AppContext& context, QWidget* parent)
    : QMainWindow(parent)
    , context_(context) {
    setObjectName(QStringLiteral("Mainfrm"));
    setWindowTitle(VersionText());

    menu_ = menuBar()->addMenu(text::MenuManage);
    menu_->setObjectName(QStringLiteral("Diahirisi"));
    changeSettings_ = menu_->addAction(text::MenuSettings);
    changeSettings_->setObjectName(QStringLiteral("ChangeAppSettings"));
    systems_ = menu_->addAction(text::MenuSystems);
    systems_->setObjectName(QStringLiteral("AddRemoveSystems"));
    autoConnect_ = menu_->addAction(text::MenuAutoConnect);
    autoConnect_->setObjectName(QStringLiteral("AutoConnect_setting"));
    autoConnect_->setCheckable(true);
    menu_->addSeparator()->setObjectName(QStringLiteral("l2"));
    exit_ = menu_->addAction(text::MenuExit);
    exit_->setObjectName(QStringLiteral("Terminateprg"));
    // ChangeAppSettings ends the process when the operator saves new settings, so nothing after
    // this menu command can rely on the window staying alive.
    connect(changeSettings_, &QAction::triggered, this, [this] { ChangeAppSettings(context_, this); });
    connect(systems_, &QAction::triggered, this, &Mainfrm::SystemsDialogCommand);
    // The command decides the tick: undo the toggle the click already made, then run it.
    connect(autoConnect_, &QAction::triggered, this, [this] {
        autoConnect_->setChecked(!autoConnect_->isChecked());
        AutoConnectCommand();
    });
    connect(exit_, &QAction::triggered, this, &Mainfrm::ExitCommand);

    auto* central = new QWidget(this);
    grid_ = new QTableWidget(0, GridColumns, central);
    grid_->setObjectName(QStringLiteral("SysinfoGrid"));
    // Only one row can be selected, because showSelectedHealth reads a single current row.
    ui::SetUpGrid(*grid_);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    health_ = new QLabel(central);
    health_->setObjectName(QStringLiteral("HealthLine"));
    health_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Every change of selection redraws the health line, so it always belongs to the row the
    // operator is looking at.
    connect(grid_, &QTableWidget::itemSelectionChanged, this, &Mainfrm::showSelectedHealth);
    label1_ = new QLabel(text::PleaseWait, central);
    label1_->setObjectName(QStringLiteral("Label1"));
    connect_ = new QPushButton(text::Connect, central);
    connect_->setObjectName(QStringLiteral("cmd_Connect"));
    // The button stays hidden and disabled until finishStartup, so no scan can start before the
    // grid has been filled.
    connect_->setVisible(false);
    connect_->setEnabled(false);
    connect_->setMinimumWidth(140);
    connect(connect_, &QPushButton::clicked, this, &Mainfrm::ConnectCommand);

    trail_ = new QLabel(central);
    trail_->setObjectName(QStringLiteral("NoAuditTrail"));
    trail_->setWordWrap(true);
    // Hidden until showTrailMissing gets non-empty text.
    trail_->setStyleSheet(QStringLiteral("color: #a00000"));
    trail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    trail_->setVisible(false);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label1_, 1);
    bottom->addWidget(connect_);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(grid_);
    layout->addWidget(health_);
    layout->addLayout(bottom);
    layout->addWidget(trail_);
    setCentralWidget(central);
    resize(1100, 420);
}

void Mainfrm::setGridHeader(const QString& header) {
    ui::SetGridHeader(*grid_, header);
}

void Mainfrm::setSystemRows(const QList<QStringList>& rows) {
    ui::SetGridRows(*grid_, rows);
    // Gives every new row a fresh default slot, so health kept for the old rows is never shown
    // against the new ones.
    healths_ = QList<scan::SystemHealth>(rows.size());
    health_->clear();
}

void Mainfrm::setSystemHealth(int system, const scan::SystemHealth& health) {
    // healths_ is checked as well as the grid, because clearOnlineColumn empties healths_ but
    // keeps the rows. Health updates are then dropped until setSystemRows sizes the list again.
    if (system < 0 || system >= grid_->rowCount() || system >= healths_.size())
        return;
    healths_[system] = health;
    const QString tip = HealthTooltip(health);
    // The tip goes on every cell that has an item, so hovering anywhere in the row shows it; cells
    // with no item are skipped.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        if (QTableWidgetItem* item = grid_->item(system, c))
            item->setToolTip(tip);
    }
    // The updated row may be the selected one, so the line under the grid is redrawn.
    showSelectedHealth();
}

void Mainfrm::showSelectedHealth() {
    const int row = grid_->currentRow();
    const QTableWidgetItem* serial = row >= 0 ? grid_->item(row, 0) : nullptr;
    // The line is cleared when no row is current, the row has no serial cell, the row has no
    // health slot (for example after clearOnlineColumn), or no scan is running.
    if (serial == nullptr || row >= healths_.size() || !ScanActive) {
        health_->clear();
        return;
    }
    health_->setText(HealthLine(serial->text(), healths_[row]));
}

bool Mainfrm::FillSystemsGrid(const QString& header) {
    setGridHeader(header);
    // Only systems marked SyI_Used=1 are listed. The header has already changed by now, but a
    // failed open returns before setSystemRows, so the old rows stay.
    db::QuerySet systems(context_.db);
    if (!systems.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("*"),
                      QStringLiteral("SyI_Used=1")))
        return false;
    QList<QStringList> rows;
    for (db::Row& row : systems.rows())
        rows.append(registry::SystemGridCells(row));
    setSystemRows(rows);
    return true;
}

int Mainfrm::systemRowCount() const {
    return grid_->rowCount();
}

void Mainfrm::setOnlineCell(int system, scan::LinkState state) {
    if (system < 0 || system >= grid_->rowCount())
        return;
    // Every call puts a new item in the cell: black for on line, red for the other states.
    const OnlineCell cell = onlineCell(state);
    auto* item = new QTableWidgetItem(cell.text);
    item->setForeground(cell.red ? QBrush(Qt::red) : QBrush(Qt::black));
    grid_->setItem(system, OnlineColumn, item);
}

// Blanks the online cell of each row and drops all kept health, so no stale state shows between
// scans.
void Mainfrm::clearOnlineColumn() {
    for (int r = 0; r < grid_->rowCount(); ++r)
        grid_->setItem(r, OnlineColumn, new QTableWidgetItem(QString()));
    healths_.clear();
    health_->clear();
}

void Mainfrm::finishStartup() {
    // Connect is enabled only when at least one system is listed.
    connect_->setEnabled(grid_->rowCount() > 0);
    label1_->clear();
    connect_->setVisible(true);
}

void Mainfrm::showConnectedCaption(bool connected) {
    setWindowTitle(connected ? VersionText() + text::ConnectedSuffix : VersionText());
}

// Toggles between states. When idle it starts a scan; when a scan is running it asks for
// confirmation and then requests a close-down.
void Mainfrm::ConnectCommand() {
    if (!ScanActive) {
        connect_->setText(text::Disconnect);
        showConnectedCaption(true);
        // The systems and settings menus stay disabled while a scan runs; RestoreIdle enables them
        // again.
        systems_->setEnabled(false);
        changeSettings_->setEnabled(false);
        // Both flags are set before StartScan, because the scan reads them through the ScanHost
        // overrides and may run inside that call. Clearing DisconnectRequested keeps an earlier
        // disconnect from stopping the new scan.
        DisconnectRequested = false;
        ScanActive = true;
        if (scan_ != nullptr)
            scan_->StartScan();
        return;
    }
    // Any answer other than Yes leaves the scan running untouched.
    if (context_.windows.message(ui::Icon::Warning, ui::Buttons::YesNo, Title, text::ConfirmDisconnect) !=
        ui::Answer::Yes)
        return;
    label1_->setText(text::Disconnecting);
    showConnectedCaption(false);
    DisconnectRequested = true;
    // The button stays disabled until RestoreIdle, so a second close-down cannot be requested
    // while the first one is in progress.
    connect_->setEnabled(false);
    if (scan_ != nullptr)
        scan_->CloseDownRequested();
}

// DisconnectRequested is not reset here; ConnectCommand clears it when the next scan starts.
void Mainfrm::RestoreIdle() {
    label1_->clear();
    systems_->setEnabled(true);
    changeSettings_->setEnabled(true);
    connect_->setText(text::Connect);
    connect_->setEnabled(true);
    ScanActive = false;
}

void Mainfrm::setStatusText(const QString& text) {
    label1_->setText(text);
}

void Mainfrm::showTrailMissing(const QString& text) {
    trail_->setText(text);
    trail_->setVisible(!text.isEmpty());
}

void Mainfrm::endProcess() {
    context_.process.endProcess();
    hide();
}

void Mainfrm::AutoConnectCommand() {
    const bool tick = !autoConnect_->isChecked();
    if (CheckSettingsSaved(context_.windows, context_.settings,
                           context_.settings.WriteSetting(QLatin1String(key::AppSettings),
                                                          QLatin1String(key::AutoConnect),
                                                          tick ? QStringLiteral("1") : QStringLiteral("0"))))
        autoConnect_->setChecked(tick);
}

void Mainfrm::SystemsDialogCommand() {
    if (showSystemsDialog_)
        showSystemsDialog_(this);
    // Closed by the system meanwhile: the database went with the process; nothing more to show.
    if (context_.process.ended())
        return;
    // When the registry cannot be read the grid keeps what it showed, and the operator reads why.
    if (!FillSystemsGrid(text::GridHeaderAfterDialog))
        context_.windows.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                                 db::ExplainFailure(context_.db.kind(), context_.db.lastError()));
    // Re-evaluated after the dialog, from whatever rows the grid now shows.
    connect_->setEnabled(grid_->rowCount() > 0);
}

// Returns true when the window may close now. The operator is asked only when ask is set; while a
// scan runs the window stays open and the scan is told to terminate.
bool Mainfrm::confirmedExit(bool ask) {
    // The process has already ended, so there is nothing left to confirm or stop.
    if (context_.process.ended())
        return true;
    if (ask && context_.windows.message(ui::Icon::Warning, ui::Buttons::YesNo, Title,
                                        text::ConfirmExit1 + Title + QStringLiteral(" ;")) != ui::Answer::Yes)
        return false;
    if (ScanActive) {
        label1_->setText(text::Terminating);
        TerminateRequested = true;
        connect_->setEnabled(false);
        if (scan_ != nullptr)
            scan_->CloseDownRequested();
        return false;
    }
    // With no scan running, the process ends here before the window is allowed to close.
    context_.process.endProcess();
    return true;
}

void Mainfrm::ExitCommand() {
    if (confirmedExit(true))
        hide();
}

void Mainfrm::ForcedClose() {
    if (confirmedExit(false)) {
        hide();
        return;
    }
    // A service manager waits only so long: the exchange in progress is not waited out.
    if (TerminateRequested && scan_ != nullptr)
        scan_->AbortExchange();
}

void Mainfrm::closeEvent(QCloseEvent* event) {
    // Only the window's own close control asks; a close the program or the system makes does not.
    if (confirmedExit(event->spontaneous()))
        event->accept();
    else
        event->ignore();
}

} // namespace app
