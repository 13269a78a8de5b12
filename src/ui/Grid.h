#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTableWidget;

namespace ui {

// One column of a grid header format text: "|" separates columns, "^" centres a column, and the
// blanks of each header decide its width.
struct GridColumn {
    QString caption;   // the header without "^" and without the blanks around it
    QString widthText; // the header as written, blanks included: the column is this wide
    bool centred = false;
};
QList<GridColumn> ParseGridHeader(const QString& header);

// A read-only grid of whole text rows, without row numbers.
void SetUpGrid(QTableWidget& grid);
// Sets the header format text: captions, alignment and widths (the width of the header's text).
void SetGridHeader(QTableWidget& grid, const QString& header);
// Replaces the data rows; cells beyond a row's texts are empty.
void SetGridRows(QTableWidget& grid, const QList<QStringList>& rows);

} // namespace ui
