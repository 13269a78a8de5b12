#pragma once

#include <QJsonObject>

#include <optional>

namespace db {
class DbConnection;
}

namespace station::data {

// The active faults and the pending sensor and power events of the systems in use, with their Greek
// texts: {"faults":[…], "sensorEvents":[…], "powerEvents":[…]}. Nothing when the database cannot
// be read.
std::optional<QJsonObject> readFaults(db::DbConnection& connection);

} // namespace station::data
