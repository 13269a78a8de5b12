#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace db {

class WriteGate;

// Fixed in the program, the same for every kind of database; the operator never types them.
inline constexpr const char* DatabaseUser = "valcorin";
inline constexpr const char* DatabasePassword = "tkvrmplw4062";

// The setting DBType read as a small integer: 0 the database file, 2 a PostgreSQL server, any
// other value an Oracle server.
enum class DbKind { File, Oracle, PostgreSql };
DbKind dbKindFromSetting(const QString& dbType);

// A failure reported by the database engine.
struct DbError {
    qint32 number = 0;     // the engine's own error number, 0 when it gives none
    QString description;   // the engine's text
    QString sqlState;      // PostgreSQL's SQLSTATE, when known
    QString holder;        // the database is held by another server: who ("host, process 123")
    bool rowMoved = false; // a row loaded for writing was changed or deleted by another writer

    bool isSet() const { return number != 0 || !description.isEmpty(); }
};

// Everything needed to open the connection, derived from the settings.
struct ConnectionParameters {
    DbKind kind = DbKind::File;
    QString file;       // database file (File)
    QString dataSource; // SID or net service name (Oracle), database name (PostgreSQL)
    QString serverIp;   // empty: local (net service name, local socket)
    QString serverPort;
    // PostgreSQL: how the server names itself to the database (seen in pg_stat_activity).
    QString applicationName;
    // PostgreSQL: a site's own credentials instead of the fixed ones: a libpq service name (the
    // service file names user, password and the rest), or a password file for the fixed user.
    QString pgService;
    QString pgPassFile;
};

// The data source an Oracle connection uses: a descriptor with host, port and SID when a server
// address is given, else the net service name alone.
QString OracleDataSource(const ConnectionParameters& parameters);

// What became of the database file since it was opened.
enum class FileCheck {
    Same,     // the file at the path is the one open
    Missing,  // nothing at the path any more
    Replaced, // another file at the path (moved away and replaced, restored from a copy)
};

// The one database connection of the process. Every row set is opened on it.
// A file as the system knows it (device and inode): the same path may come to name another file.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool isSet() const { return inode != 0; }
    bool operator==(const FileIdentity&) const = default;
    // The file at the path now; not set when there is none.
    static FileIdentity of(const QString& path);
};

class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens the connection; on failure lastError() says why and the connection stays closed.
    bool open(const ConnectionParameters& parameters);
    // Closes the connection, ignoring errors.
    void close();
    bool isOpen() const;
    // Closes and opens again with the same parameters (a server connection that was lost, a
    // database file replaced at its path: the old file's write-ahead log is first emptied into the
    // old file and taken away, so that it can never be replayed into the new one).
    bool reopen();

    DbKind kind() const { return parameters_.kind; }
    const ConnectionParameters& parameters() const { return parameters_; }
    // A database file: is the file at its path still the one this connection has open? (A server
    // database is always Same.)
    FileCheck checkFile() const;
    QSqlDatabase& database() { return database_; }
    const DbError& lastError() const { return lastError_; }

    // The column that names a row physically: rowid (SQLite), ctid (PostgreSQL), ROWID (Oracle).
    QString physicalIdColumn() const;
    // A value as this engine stores it: a single-precision real as the double nearest to its
    // shortest decimal form, a date-time as the text YYYY-MM-DD HH:MM:SS (SQLite, PostgreSQL).
    QVariant bindable(const QVariant& value) const;

    // Runs one writing statement with bound values ("?" placeholders). *affected receives the rows
    // it changed; *returned the first column of the first row it returned (RETURNING), or for an
    // SQLite INSERT the new rowid. False, with the error noted, when it fails.
    bool write(const QString& statement, const QVariantList& binds, qsizetype* affected = nullptr,
               QVariant* returned = nullptr);

    // Runs a query with bound values: the names of its columns and its rows, whole. False, with the
    // error noted, when it fails.
    bool read(const QString& statement, const QVariantList& binds, QStringList* columns,
              QList<QVariantList>* rows);

    // Counts the connections opened: a new session (PostgreSQL: without the session's locks) has a
    // new number.
    quint64 session() const { return session_; }
    // Consulted before every write and every transaction: a text says why nothing may be written
    // now (the claim on the system being served is gone); empty lets it go ahead.
    void setWriteGuard(std::function<QString()> guard) { writeGuard_ = std::move(guard); }
    // Run after every successful open (a reopen too): what must hold for the connection to be used,
    // e.g. the server's lock on the database. When it fails the connection is closed again and
    // open() fails with its error.
    void setOnOpen(std::function<bool(DbConnection&, DbError*)> onOpen) { onOpen_ = std::move(onOpen); }
    // A database file written by several connections of this process at once: they take turns at
    // the gate for every transaction and every write outside one. None: no turns are taken.
    void setWriteGate(std::shared_ptr<WriteGate> gate) { gate_ = std::move(gate); }

    // Transactions nest: only the outermost begins and commits.
    bool beginTransaction();
    bool commit();
    void rollback();

    // Records a failed statement (for the caller to explain) and notes a lost server connection.
    void noteError(const DbError& error, bool connectionLost = false);
    // True when the last failure showed that a server connection is gone.
    bool connectionLost() const { return connectionLost_; }

    // The engine's error in this system's terms.
    DbError errorOf(const class QSqlError& error) const;

private:
    QVariantList bindables(const QVariantList& binds) const;
    // Prepares, binds and runs a statement through the driver; false, with the error noted, when it
    // fails.
    bool exec(class QSqlQuery& query, const QString& statement, const QVariantList& values);
    // The write guard's refusal, noted as an error; false when writing may go ahead.
    bool writeRefused();
    bool openFile();
    bool openServer();
    void retireReplacedLog();
    bool endTransaction(bool commit);
    // The turn at the write gate of a database file (nothing without a gate or on a server).
    void enterGate();
    void leaveGate();

    QString connectionName_;
    // The identity of the database file that was opened, and of its write-ahead log and its index.
    FileIdentity file_;
    FileIdentity wal_;
    FileIdentity shm_;
    QSqlDatabase database_;
    ConnectionParameters parameters_;
    DbError lastError_;
    int transactionDepth_ = 0;
    bool rollbackOnly_ = false;
    bool connectionLost_ = false;
    quint64 session_ = 0;
    std::function<QString()> writeGuard_;
    std::function<bool(DbConnection&, DbError*)> onOpen_;
    std::shared_ptr<WriteGate> gate_;
    bool inGate_ = false;
};

// SQLite's own handle of an open SQLite connection; null for any other.
sqlite3* sqliteHandle(QSqlDatabase& database);

// A single-precision value as the double nearest to its shortest decimal form.
double nearestDouble(float value);

// Reads a date-time column as this system keeps date-times (naive wall-clock time).
QDateTime toDateTime(const QVariant& value);

// Whether the database has the table (its name in lower case, "audit_trail"), asked of the
// catalogue: a query on a missing table would spoil an open PostgreSQL transaction. Nothing when
// the database could not be asked.
std::optional<bool> TablePresent(DbConnection& connection, const QString& lowerName);

} // namespace db
