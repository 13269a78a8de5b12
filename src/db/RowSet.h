#pragma once

#include "db/DbConnection.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <map>
#include <optional>

// Row sets: a SELECT is loaded whole; each row keeps its physical id, and a changed row is
// written back by that id (the tables carry no keys). Every value is bound, never pasted.
//
// A physical id can come to name another row: an outside VACUUM renumbers an SQLite table's
// rowids. So an SQLite row is written or deleted only while it still holds the values it was
// loaded with ("optimistic locking"); otherwise the statement changes nothing and fails as a row
// changed by another user. (A PostgreSQL ctid changes with every update of the row.)
namespace db {

class Row {
public:
    // The value of a column (names compare without regard to case); null when the column is absent.
    QVariant value(QStringView column) const;
    QVariant value(const char* column) const { return value(QString::fromLatin1(column)); }
    // Sets a column; a column the row does not have yet is added.
    void set(const QString& column, const QVariant& value);
    // Sets a column only when the value differs from what the row holds (as the database stores
    // values: a real by its nearest double, a date-time by its fields), so that saving a row whose
    // values did not change writes nothing.
    void assign(const QString& column, const QVariant& value);

    bool isNew() const { return !physicalId_.isValid(); }
    bool isChanged() const { return !changed_.isEmpty(); }

private:
    friend class RowSet;
    int indexOf(QStringView column) const;

    QStringList columns_;
    QVariantList values_;
    QVariantList loaded_; // the values as read from the database (loaded columns only)
    QList<int> changed_;
    QVariant physicalId_;
};

class RowSet {
public:
    explicit RowSet(DbConnection& connection);
    virtual ~RowSet() = default;
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;

    // Loads SELECT <columns> FROM <table> [WHERE <condition>]; the "?" of the condition are bound
    // to binds in order. False (with lastError()) when the statement failed.
    bool open(const QString& table, const QString& columns = QStringLiteral("*"),
              const QString& condition = {}, const QVariantList& binds = {});
    // Loads the same SELECT again.
    bool requery();
    void close();
    bool isOpen() const { return open_; }

    // The rows in the order the database returned them. References stay valid while rows are
    // added; removing a row invalidates only references to that row.
    std::deque<Row>& rows() { return rows_; }
    qsizetype size() const { return static_cast<qsizetype>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    Row& operator[](qsizetype index) { return rows_[static_cast<size_t>(index)]; }
    Row& first() { return rows_.front(); }

    // A new row at the end; it is written when saved.
    Row& addNew();

    const DbError& lastError() const { return lastError_; }

protected:
    // Inserts a new row or writes the changed columns of a loaded one, by its physical id.
    bool saveRow(Row& row);
    bool deleteRow(const Row& row);
    bool fail(const QSqlQuery& query);
    // The connection's last error, as this set's.
    bool failed();

    DbConnection& db_;
    QString table_;
    std::deque<Row> rows_;
    std::deque<Row> deleted_; // rows taken out of a batch set, deleted by its next batch update
    DbError lastError_;

private:
    // "… AND <column> IS ?" for every loaded column, and its binds (SQLite).
    QString loadedGuard(const Row& row, QVariantList& binds) const;
    bool insertOracle(Row& row, const QStringList& names, const QVariantList& values);

    QString select_;
    QVariantList binds_;
    QStringList expressions_; // what the SELECT lists for each loaded column
    bool open_ = false;
};

// Rows saved one at a time, at once.
class QuerySet : public RowSet {
public:
    using RowSet::RowSet;
    // Saves the row (a new row is inserted).
    bool update(Row& row) { return saveRow(row); }
    // Deletes the row from the table and from the set.
    bool remove(qsizetype index);
};

// Rows added, changed and deleted in memory, then written together in one transaction.
class BatchSet : public RowSet {
public:
    using RowSet::RowSet;
    // Marks the row for deletion and takes it out of the set.
    void remove(qsizetype index);
    // Writes every pending change; all or nothing. After a failure the set is reopened before reuse.
    bool updateBatch();
};

// New rows of one table, written together by flush(): several rows per statement where the
// engine allows it.
class AppendSet {
public:
    AppendSet(DbConnection& connection, QString table, QStringList columns);

    // One row, values in the order of the columns.
    void add(QVariantList values);
    qsizetype pending() const { return static_cast<qsizetype>(pending_.size()); }
    // Writes the pending rows; on failure nothing is kept pending and lastError() says why.
    bool flush();

    const DbError& lastError() const { return lastError_; }

private:
    QSqlQuery& statementFor(int rows);
    bool copyRows();

    DbConnection& db_;
    QString table_;
    QStringList columns_;
    std::deque<QVariantList> pending_;
    std::map<int, QSqlQuery> statements_;
    DbError lastError_;
};

// One transaction; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(DbConnection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return active_; }
    bool commit();

private:
    DbConnection& db_;
    bool active_;
};

// Runs one statement with bound values; false (with the error noted on the connection) on failure.
// *affected, when given, receives the number of rows the statement changed.
bool execute(DbConnection& connection, const QString& statement, const QVariantList& binds = {},
             DbError* error = nullptr, qsizetype* affected = nullptr);

// Runs a query with bound values and returns the first column of its first row: a null value when
// there is no row, nothing when the statement failed (the error noted on the connection).
std::optional<QVariant> queryValue(DbConnection& connection, const QString& statement,
                                   const QVariantList& binds = {});

} // namespace db
