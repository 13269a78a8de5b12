/*
 * Turns registered-system data into grid text: a header string into column captions and widths, a
 * Systems_Info row into eight cells, and a link state into the online cell's text and colour.
 */
#include "app/SystemsGrid.h"

#include "app/Texts.h"
#include "db/RowSet.h"
#include "link/ValueDecoders.h"

namespace app {

QList<GridColumn> ParseGridHeader(const QString& header) {
    QList<GridColumn> columns;
    // Each "|"-separated piece becomes one column, so "a|b" gives two; an empty header still gives
    // one column with an empty caption.
    for (const QString& part : header.split(u'|')) {
        GridColumn column;
        column.widthText = part;
        QString caption = part;
        // Only a leading "^" counts, and only the caption loses it; widthText keeps the piece
        // exactly as written.
        if (caption.startsWith(u'^')) {
            column.centred = true;
            caption.remove(0, 1);
        }
        column.caption = caption.trimmed();
        columns.append(column);
    }
    return columns;
}

QStringList SystemGridCells(const db::Row& row) {
    const auto text = [&row](const char* column) { return row.value(column).toString(); };
    const QString aux = text("SyI_Aux1");
    QString port;
    QString speed;
    if (row.value("SyI_Commport").toInt() != 0) {
        // SyI_Aux1 "3-9600" gives COM3 and speed 9600; "3" with no dash gives COM3 and an empty
        // speed.
        const qsizetype dash = aux.indexOf(u'-');
        port = QStringLiteral("COM") + (dash < 0 ? aux : aux.left(dash));
        speed = dash < 0 ? QString() : aux.mid(dash + 1);
    } else {
        port = devlink::AddressPart(aux, 0) + u':' + devlink::AddressPart(aux, 1);
        speed = devlink::AddressPart(aux, 2);
    }
    const QString name = text("SyI_Systemname");
    return {text("SyI_Serialnumber"),
            text("SyI_Model"),
            text("SyI_Softver"),
            text("SyI_Hardver"),
            port,
            speed,
            text("SyI_Locationnumber"),
            name.isEmpty() ? text::UnnamedSystem : name};
}

OnlineCell onlineCell(scan::LinkState state) {
    switch (state) {
    case scan::LinkState::Online:
        return {text::OnlineYes, false};
    case scan::LinkState::Programming:
        return {text::OnlineProgramming, true};
    case scan::LinkState::Offline:
        break;
    }
    return {text::OnlineNo, true};
}

} // namespace app
