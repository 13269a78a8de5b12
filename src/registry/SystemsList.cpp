/*
 * Builds the systems dialog: an eight-column grid of registered systems with whole-row single
 * selection, a progress line, and four command buttons. Each button runs its work through
 * command(), which disables the dialog, runs the body, re-reads the grid from the database and
 * takes the focus back. Column 0 of the selected row is the serial number that removal and the
 * settings command act on. The RegistryContext made here sends progress text to the label and
 * shares the code entry the dialog owns.
 */
#include "registry/SystemsList.h"

#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "registry/PasswordInputFrm.h"
#include "registry/SystemRows.h"
#include "ui/Grid.h"
#include "ui/WindowSystem.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace registry {

SystemsList::SystemsList(db::DbConnection& db, devlink::DeviceLink& link, ui::WindowSystem& windows,
                         const QString& title, QWidget* parent)
    : QDialog(parent)
    , db_(db)
    , windows_(windows)
    , title_(title)
    , codes_(std::make_unique<DialogCodeEntry>(windows, this)) {
    setObjectName(QStringLiteral("SystemsList"));
    setWindowTitle(QStringLiteral("Διαχείριση συστημάτων"));
    grid_ = new QTableWidget(0, 8, this);
    grid_->setObjectName(QStringLiteral("SystemListGrid"));
    ui::SetUpGrid(*grid_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("ProgressLabel"));
    // Made after progress_ exists, because the progress callback writes to it, and after codes_ (a
    // member initializer), because the context holds a reference to *codes_.
    context_ = std::make_unique<RegistryContext>(RegistryContext{
        db, link, windows, *codes_, [this](const QString& text) { progress_->setText(text); }, title});

    auto* network = new QPushButton(QStringLiteral("Προσθήκη δικτυακού συστήματος (IP ADDRESS)"), this);
    network->setObjectName(QStringLiteral("Command1(0)"));
    auto* serial = new QPushButton(QStringLiteral("Προσθήκη τοπικού συστήματος (SERIAL PORT)"), this);
    serial->setObjectName(QStringLiteral("Command1(1)"));
    auto* remove = new QPushButton(QStringLiteral("Κατάργηση επιλεγμένου συστήματος"), this);
    remove->setObjectName(QStringLiteral("Command3"));
    command4_ = new QPushButton(QStringLiteral("Αλλαγή ρυθμίσεων επιλεγμένου συστήματος"), this);
    command4_->setObjectName(QStringLiteral("Command4"));
    // Stays disabled until setSettingsCommand supplies a non-empty command.
    command4_->setEnabled(false);
    connect(network, &QPushButton::clicked, this, [this] { RegisterSystem(LoggerKind::Network); });
    connect(serial, &QPushButton::clicked, this, [this] { RegisterSystem(LoggerKind::Serial); });
    connect(remove, &QPushButton::clicked, this, [this] { command([this] { RemoveSystem(); }); });
    connect(command4_, &QPushButton::clicked, this, [this] {
        // Without a system row the command only refills the list.
        command([this] {
            if (const QString serialNumber = selectedSerial(); settings_ && !serialNumber.isEmpty())
                settings_(*this, serialNumber);
        });
    });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {network, serial, remove, command4_})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addWidget(progress_);
    layout->addLayout(buttons);

    // Filling first puts the header in place, so the column widths summed below are the ones the
    // header texts produce.
    FillSystemList();
    // The whole grid in view: the columns as wide as their headers make them.
    int width = grid_->frameWidth() * 2;
    for (int c = 0; c < grid_->columnCount(); ++c)
        width += grid_->columnWidth(c);
    grid_->setMinimumWidth(width);
    // The width comes from the size hint, which now includes the grid's minimum width; the height
    // is fixed at 360.
    resize(sizeHint().width(), 360);
}

SystemsList::~SystemsList() = default;

void SystemsList::setSettingsCommand(SettingsCommand command) {
    settings_ = std::move(command);
    // An empty std::function disables Command4 again.
    command4_->setEnabled(bool(settings_));
}

void SystemsList::FillSystemList() {
    // Rows are cleared before the query, so a database failure leaves only the header.
    grid_->setRowCount(0);
    ui::SetGridHeader(*grid_, SystemListHeader);
    db::DbError error;
    const std::optional<QList<QStringList>> rows = RegisteredSystems(db_, &error);
    if (!rows) {
        windows_.message(ui::Icon::Error, ui::Buttons::Ok, title_, db::ExplainFailure(db_.kind(), error));
        return;
    }
    ui::SetGridRows(*grid_, *rows);
    // Selecting the first row gives removal and settings a target without a click; with no rows
    // nothing is selected and selectedSerial returns empty text.
    if (!rows->isEmpty())
        grid_->selectRow(0);
}

QString SystemsList::selectedSerial() const {
    const QList<QTableWidgetItem*> selected = grid_->selectedItems();
    if (selected.isEmpty())
        return {};
    // Rows are selected whole, so any selected item gives the row. A row with no item in column 0
    // yields empty text, which the callers treat as no selection.
    const QTableWidgetItem* key = grid_->item(selected.first()->row(), 0);
    return key ? key->text() : QString();
}

void SystemsList::RemoveSystem() {
    const QString serialNumber = selectedSerial();
    // The removal is recorded in the context's audit trail.
    if (grid_->rowCount() > 0 && !serialNumber.isEmpty())
        registry::RemoveSystem(db_, windows_, title_, serialNumber, context_->audit.trail);
}

void SystemsList::RegisterSystem(LoggerKind kind) {
    command([this, kind] { registry::RegisterSystem(*context_, kind); });
}

// The dialog stays disabled for the whole body, which may open windows of its own, so no second
// command can start meanwhile. The refill runs whether or not the body changed anything.
void SystemsList::command(const std::function<void()>& body) {
    setEnabled(false);
    body();
    FillSystemList();
    setEnabled(true);
    // Brings the dialog back to the front after any windows the body opened.
    activateWindow();
    setFocus();
}

} // namespace registry
