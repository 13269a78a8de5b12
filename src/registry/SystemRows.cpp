#include "registry/SystemRows.h"

#include "db/RowSet.h"
#include "link/SystemAddress.h"

namespace registry {

QStringList SystemGridCells(const db::Row& row) {
    const auto text = [&row](const char* column) { return row.value(column).toString(); };
    const devlink::SystemAddress address =
        devlink::ParseSystemAddress(row.value("SyI_Commport").toInt(), text("SyI_Aux1"));
    const QString name = text("SyI_Systemname");
    return {text("SyI_Serialnumber"),   text("SyI_Model"),
            text("SyI_Softver"),        text("SyI_Hardver"),
            address.portText,           address.speedText,
            text("SyI_Locationnumber"), name.isEmpty() ? UnnamedSystem : name};
}

} // namespace registry
