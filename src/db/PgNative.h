#pragma once

#include "db/DbConnection.h"

#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <span>
#include <string_view>

class QSqlDatabase;

// Statements sent straight through the libpq handle of a PostgreSQL connection: a write with bound
// values in one round trip (Qt's driver prepares, executes and deallocates: three), and appended
// rows with COPY. Only for statements whose results are a count or one returned value.
namespace db::pg {

struct Outcome {
    bool ok = false;
    qsizetype affected = 0; // rows the statement changed
    QVariant returned;      // the first column of the first row it returned, as text
    DbError error;
    bool connectionLost = false;
};

// Runs one statement; its "?" placeholders take the values in order.
Outcome Write(QSqlDatabase& db, const QString& statement, const QVariantList& values);

// Runs a query; its rows with their values typed by the columns' types (integers, reals, texts,
// date-times as naive date-times, NULL as a null value).
struct Rows {
    QStringList columns;
    QList<QVariantList> rows;
};
Outcome Select(QSqlDatabase& db, const QString& statement, const QVariantList& values, Rows* rows);

// Appends rows to a table with COPY … FROM STDIN; each row has one value per column.
Outcome CopyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                 const std::deque<QVariantList>& rows);

// Runs a query through a cursor, a batch of rows at a time, and hands each row's fields (as the
// server writes them in text; NULL a view without data) to sink until the rows end or sink returns
// false.
Outcome Stream(QSqlDatabase& db, const QString& statement, const QVariantList& values,
               const std::function<bool(std::span<const std::string_view>)>& sink);

} // namespace db::pg
