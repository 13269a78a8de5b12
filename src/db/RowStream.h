#pragma once

#include "db/DbConnection.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <span>
#include <string_view>

namespace db {

// One row of a forward-only query, its fields in the text the engine itself gives them: a date-time
// as YYYY-MM-DD HH:MM:SS, an SQLite REAL as its shortest round-trip decimal (with a decimal point),
// a PostgreSQL real as PostgreSQL writes it. A NULL field is a view without data.
using TextRow = std::span<const std::string_view>;

// Runs a query forward-only ("?" placeholders, the values bound as DbConnection binds them) and hands
// each row to sink until the rows end or sink returns false. Rows are never held all at once: any
// number can pass. False, with the error noted on the connection, when the query fails.
bool StreamRows(DbConnection& connection, const QString& statement, const QVariantList& binds,
                const std::function<bool(TextRow)>& sink);

} // namespace db
