/*
 * Sets up read-only QTableWidget grids from a "|"-separated header text. ParseGridHeader splits
 * that text into columns, SetGridHeader sets the captions, alignment and widths from the header
 * font, and SetGridRows fills the cells from lists of strings.
 */
#include "ui/Grid.h"

#include <QHeaderView>
#include <QTableWidget>

namespace ui {

QList<GridColumn> ParseGridHeader(const QString& header) {
    QList<GridColumn> columns;
    for (const QString& part : header.split(u'|')) {
        GridColumn column;
        // The raw part, spaces included, later sizes the column, so padding a caption widens it.
        column.widthText = part;
        QString caption = part;
        if (caption.startsWith(u'^')) {
            column.centred = true;
            caption.remove(0, 1);
        }
        column.caption = caption.trimmed();
        columns.append(column);
    }
    return columns;
}

void SetUpGrid(QTableWidget& grid) {
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.verticalHeader()->setVisible(false);
    grid.setWordWrap(false);
    grid.horizontalHeader()->setStretchLastSection(true);
    // The widths come from the header texts in their normal font: a selection must not turn them
    // bold and cut them.
    grid.horizontalHeader()->setHighlightSections(false);
}

void SetGridHeader(QTableWidget& grid, const QString& header) {
    const QList<GridColumn> columns = ParseGridHeader(header);
    grid.setColumnCount(static_cast<int>(columns.size()));
    const QFontMetrics metrics(grid.horizontalHeader()->font());
    for (int c = 0; c < columns.size(); ++c) {
        auto* item = new QTableWidgetItem(columns[c].caption);
        item->setTextAlignment(columns[c].centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        grid.setHorizontalHeaderItem(c, item);
        // Width is the text's pixel advance without the '^', plus 12: "^ Serial " is measured as "
        // Serial ".
        grid.setColumnWidth(
            c, metrics.horizontalAdvance(columns[c].widthText.mid(columns[c].centred ? 1 : 0)) + 12);
    }
}

void SetGridRows(QTableWidget& grid, const QList<QStringList>& rows) {
    // Old items are cleared before the row count changes, so no earlier text survives in reused
    // rows.
    grid.clearContents();
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Short rows get empty cells; cells beyond the column count are dropped.
        for (int c = 0; c < grid.columnCount(); ++c)
            grid.setItem(r, c, new QTableWidgetItem(c < rows[r].size() ? rows[r][c] : QString()));
    }
}

} // namespace ui
