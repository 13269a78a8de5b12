/*
 * Loads a table's rows together with a hidden physical-id column, keeps each row's loaded values
 * and the indices of the columns set since, and writes the changes back by that id. open builds
 * the SELECT once; requery runs it, strips the id into physicalId_ and copies the values into
 * loaded_. saveRow and deleteRow build engine-specific INSERT, UPDATE and DELETE statements,
 * require exactly one affected row for updates and deletes, and on SQLite add a guard that every
 * loaded column still holds its loaded value. QuerySet writes each change at once, BatchSet queues
 * deletions and writes everything in one Transaction, and AppendSet buffers new rows for multi-row
 * INSERTs or a PostgreSQL COPY.
 */
#include "db/RowSet.h"

#include "db/PgNative.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>

namespace db {

namespace {

// requery finds the id by its position as the first column, not by this alias.
const QString RowIdAlias = QStringLiteral("vc_rowid");

// The select expression of each item of a column list ("a, substr(b, 1, 8) AS b" gives "a" and
// "substr(b, 1, 8)"): commas inside parentheses do not split.
QStringList selectExpressions(const QString& columns) {
    QStringList items;
    int depth = 0;
    QString item;
    for (QChar c : columns) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        // depth counts open parentheses, so the commas inside "substr(b, 1, 8)" do not split; a
        // stray ')' makes depth negative, and after that no comma splits.
        if (c == u',' && depth == 0) {
            items.append(item.trimmed());
            item.clear();
        } else {
            item += c;
        }
    }
    items.append(item.trimmed());
    for (QString& i : items) {
        // The last " AS " in any case cuts off the alias; as > 0 leaves alone an item that begins
        // with it.
        const qsizetype as = i.lastIndexOf(QLatin1String(" AS "), -1, Qt::CaseInsensitive);
        if (as > 0)
            i = i.left(as).trimmed();
    }
    return items;
}

// Example: placeholders(3) gives "(?,?,?)"; zero gives "()".
QString placeholders(qsizetype count) {
    QString text = QStringLiteral("(");
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text + u')';
}

// The row this set loaded is no longer where it was: another user changed or deleted it.
DbError rowMissing() {
    // Reported when an UPDATE or DELETE by physical id affects a number of rows other than one.
    return {0, QStringLiteral("the row was changed or deleted by another user"), {}, {}, true};
}

} // namespace

// ---- Row -------------------------------------------------------------------------------------

int Row::indexOf(QStringView column) const {
    // A linear scan that ignores case; with duplicate names, the first one wins.
    for (int i = 0; i < columns_.size(); ++i) {
        if (QStringView(columns_[i]).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant Row::value(QStringView column) const {
    const int i = indexOf(column);
    return i < 0 ? QVariant() : values_[i];
}

void Row::set(const QString& column, const QVariant& value) {
    int i = indexOf(column);
    if (i < 0) {
        // A new column goes after the loaded ones, so loaded_ keeps matching the row's leading
        // values.
        columns_.append(column);
        values_.append(value);
        i = static_cast<int>(columns_.size()) - 1;
    } else {
        values_[i] = value;
    }
    // changed_ holds each index once, in the order of first setting; saveRow writes the columns in
    // that order.
    if (!changed_.contains(i))
        changed_.append(i);
}

namespace {

bool sameValue(const QVariant& stored, const QVariant& value) {
    // Compares by the new value's type, and null equals only null. A float is widened with
    // nearestDouble before it is compared with the stored double. Other types compare as integers
    // when both sides convert (stored "5" equals Int 5), and as text otherwise.
    if (stored.isNull() || value.isNull())
        return stored.isNull() && value.isNull();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return toDateTime(stored) == value.toDateTime();
    case QMetaType::Float:
        return stored.toDouble() == nearestDouble(value.toFloat());
    case QMetaType::Double:
        return stored.toDouble() == value.toDouble();
    case QMetaType::QString:
        return stored.toString() == value.toString();
    default: {
        bool storedNumber = false;
        bool valueNumber = false;
        const qlonglong a = stored.toLongLong(&storedNumber);
        const qlonglong b = value.toLongLong(&valueNumber);
        if (storedNumber && valueNumber)
            return a == b;
        return stored.toString() == value.toString();
    }
    }
}

} // namespace

void Row::assign(const QString& column, const QVariant& value) {
    const int i = indexOf(column);
    // An absent column (i < 0) is always set, which adds it.
    if (i >= 0 && sameValue(values_[i], value))
        return;
    set(column, value);
}

// ---- RowSet ----------------------------------------------------------------------------------

RowSet::RowSet(DbConnection& connection)
    : db_(connection) {}

bool RowSet::open(const QString& table, const QString& columns, const QString& condition,
                  const QVariantList& binds) {
    table_ = table;
    // Example: columns "*" gives "SELECT t.<id column> AS vc_rowid, t.* FROM <table> t"; the alias
    // t is what the columns and the condition may refer to.
    select_ = QStringLiteral("SELECT t.") + db_.physicalIdColumn() + QStringLiteral(" AS ") + RowIdAlias +
              QStringLiteral(", ") + (columns == QLatin1String("*") ? QStringLiteral("t.*") : columns) +
              QStringLiteral(" FROM ") + table + QStringLiteral(" t");
    if (!condition.isEmpty())
        select_ += QStringLiteral(" WHERE ") + condition;
    binds_ = binds;
    // With "*", expressions_ stays empty and requery replaces it with the returned column names.
    expressions_ = columns == QLatin1String("*") ? QStringList() : selectExpressions(columns);
    return requery();
}

bool RowSet::requery() {
    // Unsaved rows and queued deletions are dropped; open_ stays false if the read fails.
    rows_.clear();
    deleted_.clear();
    open_ = false;
    QStringList names;
    QList<QVariantList> values;
    if (!db_.read(select_, binds_, &names, &values))
        return failed();
    // The first column is the physical id.
    const QStringList columns = names.mid(1);
    // When the parsed expressions do not match the returned columns in number, the column names
    // themselves serve as the guard expressions.
    if (expressions_.size() != columns.size())
        expressions_ = columns;
    for (QVariantList& loaded : values) {
        Row row;
        row.columns_ = columns;
        row.physicalId_ = loaded.takeFirst();
        row.values_ = std::move(loaded);
        // loaded_ is the baseline that loadedGuard checks the database against.
        row.loaded_ = row.values_;
        rows_.push_back(std::move(row));
    }
    open_ = true;
    return true;
}

void RowSet::close() {
    rows_.clear();
    deleted_.clear();
    open_ = false;
}

Row& RowSet::addNew() {
    Row row;
    // A set with no rows gives a row with no columns, and set() adds them. Otherwise the row has
    // the first row's columns, all null, and nothing in changed_, so only the columns that are set
    // get inserted.
    if (!rows_.empty()) {
        row.columns_ = rows_.front().columns_;
        row.values_ = QVariantList(row.columns_.size());
    }
    rows_.push_back(std::move(row));
    return rows_.back();
}

// Takes the error from the query itself and notes it on the connection; failed() instead reuses
// the connection's last error.
bool RowSet::fail(const QSqlQuery& query) {
    lastError_ = db_.errorOf(query.lastError());
    db_.noteError(lastError_);
    return false;
}

bool RowSet::saveRow(Row& row) {
    const bool postgres = db_.kind() == DbKind::PostgreSql;
    QStringList names;
    QVariantList values;
    for (int i : row.changed_) {
        names.append(row.columns_[i]);
        values.append(row.values_[i]);
    }
    if (row.isNew()) {
        // insertOracle gets the new ROWID back through an out bind.
        if (db_.kind() == DbKind::Oracle)
            return insertOracle(row, names, values);
        QString sql = QStringLiteral("INSERT INTO ") + table_;
        // A new row with nothing set is inserted with DEFAULT VALUES.
        sql += names.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                               : QStringLiteral(" (") + names.join(u',') + QStringLiteral(") VALUES ") +
                                     placeholders(names.size());
        // RETURNING ctid writes the inserted row's physical id into physicalId_, so later updates
        // and deletes can find the row.
        if (postgres)
            sql += QStringLiteral(" RETURNING ctid");
        if (!db_.write(sql, values, nullptr, &row.physicalId_))
            return failed();
    } else {
        // A loaded row with nothing changed writes nothing and counts as saved.
        if (names.isEmpty())
            return true;
        // Example: changed a and b give "UPDATE T SET a=?,b=? WHERE <id>=?" plus the SQLite guard.
        // loadedGuard has already appended its binds to values, so the id must be inserted at
        // index names.size(), between the SET values and the guard values.
        QString sql = QStringLiteral("UPDATE ") + table_ + QStringLiteral(" SET ") +
                      names.join(QStringLiteral("=?,")) + QStringLiteral("=? WHERE ") +
                      db_.physicalIdColumn() + QStringLiteral("=?") + loadedGuard(row, values);
        // PostgreSQL gives an updated row a new physical place.
        if (postgres)
            sql += QStringLiteral(" RETURNING ctid");
        values.insert(names.size(), row.physicalId_);
        qsizetype affected = 0;
        QVariant newId;
        if (!db_.write(sql, values, &affected, &newId))
            return failed();
        // Zero rows means the id no longer names a row holding the loaded values; any count other
        // than one is treated the same way.
        if (affected != 1) {
            lastError_ = rowMissing();
            db_.noteError(lastError_);
            return false;
        }
        if (postgres)
            row.physicalId_ = newId;
    }
    row.changed_.clear();
    // The loaded columns come first in a row; what the database holds of them now is what was written.
    // (A row this set inserted has no loaded columns: nothing to guard.)
    row.loaded_ = row.values_.first(row.loaded_.size());
    return true;
}

bool RowSet::insertOracle(Row& row, const QStringList& names, const QVariantList& values) {
    QSqlQuery query(db_.database());
    const QString sql = QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" (") + names.join(u',') +
                        QStringLiteral(") VALUES ") + placeholders(names.size()) +
                        QStringLiteral(" RETURNING ROWID INTO ?");
    if (!query.prepare(sql))
        return fail(query);
    for (const QVariant& v : values)
        query.addBindValue(db_.bindable(v));
    // The out parameter is the last placeholder, at index names.size(), which is read back below.
    query.addBindValue(QString(), QSql::Out);
    if (!query.exec())
        return fail(query);
    row.physicalId_ = query.boundValue(static_cast<int>(names.size()));
    row.changed_.clear();
    return true;
}

bool RowSet::failed() {
    lastError_ = db_.lastError();
    return false;
}

QString RowSet::loadedGuard(const Row& row, QVariantList& binds) const {
    // Only DbKind::File connections get a guard; the other engines match by id alone.
    if (db_.kind() != DbKind::File)
        return {};
    QString guard;
    for (qsizetype i = 0; i < row.loaded_.size() && i < expressions_.size(); ++i) {
        // IS rather than = so that a loaded NULL matches a NULL; the loop stops at the shorter of
        // loaded_ and expressions_.
        guard += QStringLiteral(" AND ") + expressions_[i] + QStringLiteral(" IS ?");
        binds.append(row.loaded_[i]);
    }
    return guard;
}

bool RowSet::deleteRow(const Row& row) {
    // A row never written has nothing in the table to delete.
    if (row.isNew())
        return true;
    QVariantList values{row.physicalId_};
    const QString sql = QStringLiteral("DELETE FROM ") + table_ + QStringLiteral(" WHERE ") +
                        db_.physicalIdColumn() + QStringLiteral("=?") + loadedGuard(row, values);
    qsizetype affected = 0;
    if (!db_.write(sql, values, &affected))
        return failed();
    if (affected != 1) {
        lastError_ = rowMissing();
        db_.noteError(lastError_);
        return false;
    }
    return true;
}

// ---- QuerySet, BatchSet ----------------------------------------------------------------------

bool QuerySet::remove(qsizetype index) {
    const auto it = rows_.begin() + index;
    // The row leaves the set only after its DELETE succeeded.
    if (!deleteRow(*it))
        return false;
    rows_.erase(it);
    return true;
}

void BatchSet::remove(qsizetype index) {
    const auto it = rows_.begin() + index;
    // The row moves whole to deleted_, so the next updateBatch can still delete it by its id and
    // guard it with its loaded values.
    deleted_.push_back(std::move(*it));
    rows_.erase(it);
}

bool BatchSet::updateBatch() {
    // Deletions run before saves. Any failure returns at once and the Transaction destructor rolls
    // back, but rows saved before the failure have already cleared changed_, which is why the set
    // must be reopened.
    Transaction transaction(db_);
    if (!transaction.isActive()) {
        lastError_ = db_.lastError();
        return false;
    }
    for (const Row& row : deleted_) {
        if (!deleteRow(row))
            return false;
    }
    for (Row& row : rows_) {
        if ((row.isNew() || row.isChanged()) && !saveRow(row))
            return false;
    }
    if (!transaction.commit()) {
        lastError_ = db_.lastError();
        return false;
    }
    // Queued deletions are cleared only after the commit succeeded.
    deleted_.clear();
    return true;
}

// ---- AppendSet -------------------------------------------------------------------------------

AppendSet::AppendSet(DbConnection& connection, QString table, QStringList columns)
    : db_(connection)
    , table_(std::move(table))
    , columns_(std::move(columns)) {}

void AppendSet::add(QVariantList values) {
    pending_.push_back(std::move(values));
}

// PostgreSQL takes all the rows in one COPY: far fewer round trips and far less parsing than
// INSERT statements.
bool AppendSet::copyRows() {
    // Values are converted with bindable before the COPY; pending_ is cleared whether or not the
    // COPY succeeds.
    for (QVariantList& row : pending_) {
        for (QVariant& value : row)
            value = db_.bindable(value);
    }
    const pg::Outcome o = pg::CopyRows(db_.database(), table_, columns_, pending_);
    pending_.clear();
    if (o.ok)
        return true;
    lastError_ = o.error;
    db_.noteError(o.error, o.connectionLost);
    return false;
}

QSqlQuery& AppendSet::statementFor(int rows) {
    // One prepared statement is cached per row count; a flush normally uses the full batch size
    // and one smaller remainder.
    auto it = statements_.find(rows);
    if (it != statements_.end())
        return it->second;
    QString sql = QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" (") + columns_.join(u',') +
                  QStringLiteral(") VALUES ");
    const QString one = placeholders(columns_.size());
    for (int r = 0; r < rows; ++r)
        sql += r == 0 ? one : QStringLiteral(",") + one;
    QSqlQuery query(db_.database());
    query.prepare(sql);
    return statements_.emplace(rows, std::move(query)).first->second;
}

bool AppendSet::flush() {
    if (pending_.empty())
        return true;
    if (db_.kind() == DbKind::PostgreSql)
        return copyRows();
    // Rows per INSERT: Oracle takes one. SQLite runs in-process, but its Qt driver looks each bound
    // value up by name among all of a statement's, so a few dozen values per statement are fastest.
    const int columns = std::max<int>(1, static_cast<int>(columns_.size()));
    // Example: 5 columns give 32 / 5 = 6 rows per INSERT (30 values); 40 columns give max(1, 0) =
    // 1.
    const int perStatement = db_.kind() == DbKind::Oracle ? 1 : std::max(1, 32 / columns);
    Transaction transaction(db_);
    bool ok = transaction.isActive();
    while (ok && !pending_.empty()) {
        // The last batch takes whatever remains, for example 2 of 14 rows at 6 per statement.
        const int rows = std::min<int>(perStatement, static_cast<int>(pending_.size()));
        QSqlQuery& query = statementFor(rows);
        for (int r = 0; r < rows; ++r) {
            const QVariantList& values = pending_[static_cast<size_t>(r)];
            for (int c = 0; c < columns_.size(); ++c)
                query.addBindValue(db_.bindable(c < values.size() ? values[c] : QVariant()));
        }
        ok = query.exec();
        if (!ok) {
            lastError_ = db_.errorOf(query.lastError());
            db_.noteError(lastError_);
            break;
        }
        // finish() ends the executed statement so that the cached query can be bound and run
        // again.
        query.finish();
        // Rows leave pending_ only after their INSERT succeeded.
        pending_.erase(pending_.begin(), pending_.begin() + rows);
    }
    if (ok)
        ok = transaction.commit();
    if (!ok) {
        // A failed commit sets no lastError_ here, so the error is taken from the connection.
        if (!lastError_.isSet())
            lastError_ = db_.lastError();
        // On failure every pending row is dropped and the cached statements are discarded; the
        // transaction is rolled back when it goes out of scope.
        pending_.clear();
        statements_.clear();
    }
    return ok;
}

// ---- Transaction, execute --------------------------------------------------------------------

Transaction::Transaction(DbConnection& connection)
    : db_(connection)
    , active_(connection.beginTransaction()) {}

// Only a transaction that began and was never committed is rolled back.
Transaction::~Transaction() {
    if (active_)
        db_.rollback();
}

bool Transaction::commit() {
    if (!active_)
        return false;
    // active_ is cleared before committing, so a failed commit is not followed by a rollback in
    // the destructor.
    active_ = false;
    return db_.commit();
}

bool execute(DbConnection& connection, const QString& statement, const QVariantList& binds, DbError* error,
             qsizetype* affected) {
    const bool ok = connection.write(statement, binds, affected);
    if (!ok && error)
        *error = connection.lastError();
    return ok;
}

std::optional<QVariant> queryValue(DbConnection& connection, const QString& statement,
                                   const QVariantList& binds) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!connection.read(statement, binds, &columns, &rows))
        return std::nullopt;
    // A statement that returns no rows or no columns gives a null QVariant; a failed statement
    // gives nullopt.
    return rows.isEmpty() || rows.front().isEmpty() ? QVariant() : rows.front().front();
}

} // namespace db
