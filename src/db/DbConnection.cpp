/*
 * Holds the process's connection to a database file (SQLite), a PostgreSQL server or an Oracle
 * server behind one interface. open() resets all state, counts a new session and runs the file or
 * server path, then the onOpen hook; reopen() first retires a replaced file's write-ahead log.
 * Writes and reads turn their values into engine form through bindable(); PostgreSQL goes through
 * pg::Write and pg::Select, the others through QSqlQuery. Transactions nest by a depth counter,
 * and on a file the write gate is held from the outermost begin to its end. Every failure passes
 * through noteError, which keeps the last error and whether a server connection was lost.
 */
#include "db/DbConnection.h"

#include "base/Clock.h"
#include "db/DbLog.h"
#include "db/PgNative.h"
#include "db/WriteGate.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>

#include <QSqlDriver>
#include <QThread>

#include <charconv>
#include <chrono>

#include <sqlite3.h>
#include <sys/stat.h>

namespace db {

namespace {

// The result codes SQLite itself gives for a read-only database and for a file it cannot open,
// reused so that refusals made here look like the engine's.
constexpr int SqliteReadOnly = 8;
constexpr int SqliteCantOpen = 14;

// How long a writer waits for another connection's write lock on the database file.
constexpr std::chrono::milliseconds SqliteBusyLimit{10000};

// Waits for the write lock in short steps that grow from 50 us to 2 ms. SQLite's own wait sleeps
// at least a millisecond at once, then 2, 5, 10 ms...: a writer that finds the lock taken for the
// 0.3 ms of another's small transaction (a trail entry, a ping row) would lose several times that.
int busyWait(void*, int attempt) {
    using Clock = std::chrono::steady_clock;
    // Each thread keeps the start of its own wait; attempt 0 starts a new one, and returning 0
    // after the limit makes SQLite give up with a busy error.
    thread_local Clock::time_point since;
    if (attempt == 0)
        since = Clock::now();
    if (Clock::now() - since > SqliteBusyLimit)
        return 0;
    // The sleeps run 50, 100, 200, 400 and 800 us, then 1600 us for every later attempt.
    QThread::usleep(std::min<unsigned long>(50ul << std::min(attempt, 5), 2000));
    return 1;
}

} // namespace

sqlite3* sqliteHandle(QSqlDatabase& database) {
    const QVariant h = database.driver() ? database.driver()->handle() : QVariant();
    // The driver's handle holds a sqlite3* only for the SQLite driver; any other type name, or no
    // driver, gives null.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

QString OracleDataSource(const ConnectionParameters& p) {
    // Without a server address the data source is passed on as a net service name.
    if (p.serverIp.isEmpty())
        return p.dataSource;
    return QStringLiteral("(DESCRIPTION=(CID=GTU_APP)(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=") +
           p.serverIp + QStringLiteral(")(PORT=") + p.serverPort + QStringLiteral(")))(CONNECT_DATA=(SID=") +
           p.dataSource + QStringLiteral(")(SERVER=DEDICATED)))");
}

namespace {

bool anyWriteBit(const QString& path) {
    const auto permissions = QFile::permissions(path);
    // Only the permission bits count here, not whether this process could write the file.
    return permissions & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

} // namespace

double nearestDouble(float value) {
    // The shortest decimal text that reads back as this float, read as a double: 21.3, not 21.2999992.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double d = value;
    std::from_chars(text, result.ptr, d);
    return d;
}

DbKind dbKindFromSetting(const QString& dbType) {
    bool ok = false;
    const int value = dbType.trimmed().toInt(&ok);
    // Text that is not a number, such as "" or "x", leaves ok false and falls to Oracle, like any
    // number other than 0 and 2.
    if (ok && value == 0)
        return DbKind::File;
    if (ok && value == 2)
        return DbKind::PostgreSql;
    return DbKind::Oracle;
}

DbConnection::DbConnection()
    : connectionName_(QStringLiteral("valcorin-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

DbConnection::~DbConnection() {
    close();
    // The member's handle is dropped before the name is removed, so no copy of that connection is
    // still held when it goes.
    database_ = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

bool DbConnection::open(const ConnectionParameters& parameters) {
    close();
    parameters_ = parameters;
    lastError_ = {};
    connectionLost_ = false;
    transactionDepth_ = 0;
    database_ = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
    // The session counts attempts, so it also moves on when the open fails.
    ++session_;
    bool opened = parameters_.kind == DbKind::File ? openFile() : openServer();
    if (opened && onOpen_) {
        DbError error;
        opened = onOpen_(*this, &error);
        if (!opened)
            lastError_ = error;
    }
    // A refusal by the hook leaves the engine connection open; it is closed here so isOpen()
    // reports false.
    if (!opened)
        database_.close();
    return opened;
}

bool DbConnection::openFile() {
    database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    const QString path = parameters_.file;
    if (path.isEmpty()) {
        lastError_ = {SqliteCantOpen, QStringLiteral("unable to open database file"), {}, {}};
        return false;
    }
    // mode=rw: a missing file is an error, never a new empty database.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        QStringLiteral("?mode=rw");
    database_.setDatabaseName(uri);
    database_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!database_.open()) {
        lastError_ = errorOf(database_.lastError());
        return false;
    }
    if (sqlite3* handle = sqliteHandle(database_))
        sqlite3_busy_handler(handle, busyWait, nullptr);
    QSqlQuery query(database_);
    // The engine opens lazily: a file that is not a database shows here.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        lastError_ = errorOf(query.lastError());
        return false;
    }
    query.finish();
    // A file nobody may write is refused even where the process could write it anyway (root).
    if (!anyWriteBit(path)) {
        lastError_ = {SqliteReadOnly, QStringLiteral("attempt to write a readonly database"), {}, {}};
        return false;
    }
    file_ = FileIdentity::of(path);
    // Terminals write into the same file: write-ahead log, so that readers never block the writer.
    for (const char* statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "BEGIN IMMEDIATE", "ROLLBACK"}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            lastError_ = errorOf(query.lastError());
            return false;
        }
        query.finish();
    }
    // The log and its index exist while a connection is open: they belong to this file.
    wal_ = FileIdentity::of(path + QStringLiteral("-wal"));
    shm_ = FileIdentity::of(path + QStringLiteral("-shm"));
    return true;
}

bool DbConnection::openServer() {
    const bool postgres = parameters_.kind == DbKind::PostgreSql;
    // PostgreSQL is opened through QPSQL; every other server kind through QOCI.
    database_ = QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QOCI"),
                                          connectionName_);
    database_.setUserName(QString::fromLatin1(DatabaseUser));
    database_.setPassword(QString::fromLatin1(DatabasePassword));
    if (postgres) {
        database_.setDatabaseName(parameters_.dataSource);
        if (!parameters_.serverIp.isEmpty())
            database_.setHostName(parameters_.serverIp);
        bool ok = false;
        const int port = parameters_.serverPort.toInt(&ok);
        // A port that is not a number is not set, leaving the driver's default.
        if (ok)
            database_.setPort(port);
        QStringList options = {QStringLiteral("connect_timeout=15")};
        const auto quoted = [](QString value) {
            return u'\'' +
                   value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) + u'\'';
        };
        if (!parameters_.applicationName.isEmpty())
            options.append(QStringLiteral("application_name=") + quoted(parameters_.applicationName));
        // A site's own credentials: the password then never passes through the server at all.
        if (!parameters_.pgService.isEmpty()) {
            options.append(QStringLiteral("service=") + quoted(parameters_.pgService));
            // With a service both user and password are cleared so the service file supplies them;
            // a password file clears only the password.
            database_.setUserName({});
            database_.setPassword({});
        } else if (!parameters_.pgPassFile.isEmpty()) {
            options.append(QStringLiteral("passfile=") + quoted(parameters_.pgPassFile));
            database_.setPassword({});
        }
        database_.setConnectOptions(options.join(u';'));
    } else {
        database_.setDatabaseName(OracleDataSource(parameters_));
    }
    if (!database_.open()) {
        lastError_ = errorOf(database_.lastError());
        return false;
    }
    return true;
}

void DbConnection::close() {
    if (database_.isValid() && database_.isOpen()) {
        // An open transaction is rolled back before the close, and the depth is reset even when
        // nothing was open.
        if (transactionDepth_ > 0)
            database_.rollback();
        database_.close();
    }
    transactionDepth_ = 0;
    // Leaving the gate here means no turn stays held by a closed connection.
    leaveGate();
}

void DbConnection::enterGate() {
    // A turn is taken only on a database file, and only once while inGate_ is set.
    if (gate_ && !inGate_ && parameters_.kind == DbKind::File) {
        gate_->enter();
        inGate_ = true;
    }
}

void DbConnection::leaveGate() {
    if (inGate_) {
        inGate_ = false;
        gate_->leave();
    }
}

bool DbConnection::isOpen() const {
    return database_.isValid() && database_.isOpen();
}

bool DbConnection::reopen() {
    if (checkFile() == FileCheck::Replaced)
        retireReplacedLog();
    const ConnectionParameters parameters = parameters_;
    return open(parameters);
}

// The file at the path is another one, but the old file's log and index may still lie beside it;
// SQLite would take them for the new file's and replay pages of the old file into it. What the
// log holds goes into the old file (still open here, wherever it is now), then log and index leave
// the path. A log that could not be emptied (a terminal still reading the old file) is kept aside.
void DbConnection::retireReplacedLog() {
    if (isOpen()) {
        QSqlQuery checkpoint(database_);
        // TRUNCATE writes the log's pages into the old file and empties the log.
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            qCInfo(lcDb).noquote() << "replaced database file: the old log was not emptied:"
                                   << checkpoint.lastError().text();
    }
    close();
    const QString path = QFileInfo(parameters_.file).absoluteFilePath();
    for (const auto& [suffix, identity] :
         {std::pair{QStringLiteral("-wal"), wal_}, std::pair{QStringLiteral("-shm"), shm_}}) {
        const QString old = path + suffix;
        // An entry is touched only when the file at that path is still the one recorded at open.
        if (!identity.isSet() || FileIdentity::of(old) != identity)
            continue; // gone with the old file, or the new file's own
        // Only a log that still holds data is kept aside under a name with the UTC time; an empty
        // log and the index are removed.
        const bool keep = suffix == QLatin1String("-wal") && QFileInfo(old).size() > 0;
        const QString aside = old + QStringLiteral(".replaced-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        const bool done = keep ? QFile::rename(old, aside) : QFile::remove(old);
        if (keep)
            qCWarning(lcDb).noquote()
                << "replaced database file: the old file's log, not emptied, kept as" << aside;
        if (!done)
            qCWarning(lcDb).noquote()
                << "replaced database file: cannot take the old file's" << old << "away";
    }
    // Clearing the identities keeps a later retire from touching the new file's own log.
    wal_ = shm_ = {};
}

FileCheck DbConnection::checkFile() const {
    // A server database has no file to compare, so it counts as Same.
    if (parameters_.kind != DbKind::File)
        return FileCheck::Same;
    const FileIdentity now = FileIdentity::of(parameters_.file);
    if (!now.isSet())
        return FileCheck::Missing;
    return now == file_ ? FileCheck::Same : FileCheck::Replaced;
}

FileIdentity FileIdentity::of(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), &status) != 0)
        return {};
    // The device and inode numbers identify the file; stat failing leaves both 0, read by isSet()
    // as no file.
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

QString DbConnection::physicalIdColumn() const {
    switch (parameters_.kind) {
    case DbKind::File:
        return QStringLiteral("rowid");
    case DbKind::PostgreSql:
        return QStringLiteral("ctid");
    case DbKind::Oracle:
        return QStringLiteral("ROWID");
    }
    return {};
}

QVariant DbConnection::bindable(const QVariant& value) const {
    switch (value.typeId()) {
    case QMetaType::Float:
        if (value.isNull())
            return QVariant(QMetaType::fromType<double>());
        // For example 21.3f is bound as 21.3 rather than 21.299999237060547.
        return nearestDouble(value.toFloat());
    case QMetaType::QDateTime:
        if (parameters_.kind == DbKind::Oracle)
            return value;
        if (value.isNull())
            return QVariant(QMetaType::fromType<QString>());
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return value;
    }
}

QVariantList DbConnection::bindables(const QVariantList& binds) const {
    QVariantList values;
    values.reserve(binds.size());
    for (const QVariant& b : binds)
        values.append(bindable(b));
    return values;
}

bool DbConnection::exec(QSqlQuery& query, const QString& statement, const QVariantList& values) {
    // Values are bound even when preparing failed; the result is false then and exec() is not run.
    bool ok = query.prepare(statement);
    for (const QVariant& v : values)
        query.addBindValue(v);
    ok = ok && query.exec();
    if (!ok)
        noteError(errorOf(query.lastError()));
    return ok;
}

bool DbConnection::writeRefused() {
    if (!writeGuard_)
        return false;
    const QString why = writeGuard_();
    if (why.isEmpty())
        return false;
    // A refusal is noted with number 0 and the guard's text as description, so it reads like an
    // engine error.
    noteError({0, why, {}, {}});
    return true;
}

bool DbConnection::write(const QString& statement, const QVariantList& binds, qsizetype* affected,
                         QVariant* returned) {
    if (writeRefused())
        return false;
    const QVariantList values = bindables(binds);
    if (parameters_.kind == DbKind::PostgreSql) {
        // One round trip, where the driver would prepare, execute and deallocate.
        const pg::Outcome o = pg::Write(database_, statement, values);
        if (!o.ok) {
            noteError(o.error, o.connectionLost);
            return false;
        }
        if (affected)
            *affected = o.affected;
        if (returned)
            *returned = o.returned;
        return true;
    }
    QSqlQuery query(database_);
    // Inside a transaction the turn at the gate was already taken by beginTransaction, so only a
    // write on its own takes one.
    const bool alone = transactionDepth_ == 0;
    if (alone)
        enterGate();
    const bool done = exec(query, statement, values);
    if (alone)
        leaveGate();
    if (!done)
        return false;
    if (affected)
        *affected = query.numRowsAffected();
    // A statement that returned rows gives its first column; otherwise the driver's last insert
    // id.
    if (returned)
        *returned = query.isSelect() && query.next() ? query.value(0) : query.lastInsertId();
    query.finish();
    return true;
}

bool DbConnection::read(const QString& statement, const QVariantList& binds, QStringList* columns,
                        QList<QVariantList>* rows) {
    const QVariantList values = bindables(binds);
    if (parameters_.kind == DbKind::PostgreSql) {
        pg::Rows result;
        const pg::Outcome o = pg::Select(database_, statement, values, &result);
        if (!o.ok) {
            noteError(o.error, o.connectionLost);
            return false;
        }
        *columns = std::move(result.columns);
        *rows = std::move(result.rows);
        return true;
    }
    QSqlQuery query(database_);
    // Forward-only lets the driver hand over rows without keeping the earlier ones.
    query.setForwardOnly(true);
    if (!exec(query, statement, values))
        return false;
    // The record is taken after exec, when the driver knows the result's columns.
    const QSqlRecord record = query.record();
    columns->clear();
    for (int i = 0; i < record.count(); ++i)
        columns->append(record.fieldName(i));
    rows->clear();
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(query.value(i));
        rows->append(std::move(row));
    }
    query.finish();
    return true;
}

bool DbConnection::beginTransaction() {
    if (transactionDepth_ > 0) {
        // A nested begin only counts; it neither writes nor consults the write guard.
        ++transactionDepth_;
        return true;
    }
    if (writeRefused())
        return false;
    bool ok = false;
    if (parameters_.kind == DbKind::File) {
        // Take the write lock at once, waiting out a terminal's write, instead of failing later.
        enterGate();
        QSqlQuery query(database_);
        ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!ok) {
            noteError(errorOf(query.lastError()));
            // A failed BEGIN gives the turn back, since no transaction holds it.
            leaveGate();
        }
    } else {
        ok = database_.transaction();
        if (!ok)
            noteError(errorOf(database_.lastError()));
    }
    if (ok) {
        transactionDepth_ = 1;
        rollbackOnly_ = false;
    }
    return ok;
}

bool DbConnection::commit() {
    if (transactionDepth_ == 0)
        return false;
    // An inner commit only counts down, and reports false once an inner rollback has marked the
    // transaction.
    if (--transactionDepth_ > 0)
        return !rollbackOnly_;
    // Begin, begin, rollback, commit: the rollback leaves depth 1 and the mark, so the final
    // commit rolls back and returns false.
    if (rollbackOnly_) {
        endTransaction(false);
        return false;
    }
    return endTransaction(true);
}

void DbConnection::rollback() {
    if (transactionDepth_ == 0)
        return;
    // An inner rollback cannot undo on its own; it marks the transaction so that the outermost end
    // rolls back.
    rollbackOnly_ = true;
    if (--transactionDepth_ == 0)
        endTransaction(false);
}

bool DbConnection::endTransaction(bool commit) {
    bool ok = false;
    if (parameters_.kind == DbKind::File) {
        QSqlQuery query(database_);
        ok = query.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        if (!ok)
            noteError(errorOf(query.lastError()));
        if (!ok && commit) {
            // After a failed COMMIT the ROLLBACK ends the transaction, so the connection is not
            // left inside it.
            QSqlQuery(database_).exec(QStringLiteral("ROLLBACK"));
        }
        // The turn is given back only here, at the end of the outermost transaction.
        leaveGate();
    } else {
        ok = commit ? database_.commit() : database_.rollback();
        if (!ok)
            noteError(errorOf(database_.lastError()));
    }
    rollbackOnly_ = false;
    return ok;
}

void DbConnection::noteError(const DbError& error, bool lost) {
    lastError_ = error;
    // A lost connection stays noted until the next open() clears it.
    connectionLost_ = connectionLost_ || lost;
    if (parameters_.kind != DbKind::File) {
        // SQLSTATE class 08 is a connection exception and 57P an operator intervention such as a
        // shutdown; a closed connection counts as gone too.
        const bool serverGone = error.sqlState.startsWith(QLatin1String("08")) ||
                                error.sqlState.startsWith(QLatin1String("57P")) || !database_.isOpen();
        connectionLost_ = connectionLost_ || serverGone;
    }
}

DbError DbConnection::errorOf(const QSqlError& error) const {
    DbError result;
    const QString code = error.nativeErrorCode();
    if (parameters_.kind == DbKind::PostgreSql) {
        // PostgreSQL names its errors by SQLSTATE, not by number.
        result.sqlState = code;
    } else {
        bool ok = false;
        const int number = code.toInt(&ok);
        // A code that is not a number, or none, gives number 0.
        result.number = ok ? number : 0;
    }
    // The engine's own text is preferred; the driver's text is the fallback.
    result.description = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    // A statement on a connection that is gone reports nothing of its own.
    if (result.description.trimmed().isEmpty())
        result.description = database_.isOpen()
                                 ? QStringLiteral("the statement failed without a message")
                                 : QStringLiteral("the connection to the database is not open");
    return result;
}

QDateTime toDateTime(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // A stored date-time keeps its date and clock time but is rebuilt as naive, dropping any
        // zone it carried.
        return base::naive(dt.date(), dt.time());
    }
    // "YYYY-MM-DD HH:MM:SS" (or with a "T") read by hand: the alarms read thousands every second.
    const QString text = value.toString().trimmed();
    const auto number = [&text](qsizetype at, qsizetype digits) {
        int n = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            // A non-digit gives -1, which makes the QDate or QTime invalid, so the whole value is
            // rejected.
            if (text[i] < u'0' || text[i] > u'9')
                return -1;
            n = n * 10 + (text[i].unicode() - u'0');
        }
        return n;
    };
    // The dashes must be at 4 and 7, a space or T at 10 and the colons at 13 and 16; text after
    // the 19th character is ignored.
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || (text[10] != u' ' && text[10] != u'T') ||
        text[13] != u':' || text[16] != u':')
        return {};
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    return date.isValid() && time.isValid() ? base::naive(date, time) : QDateTime();
}

std::optional<bool> TablePresent(DbConnection& db, const QString& lowerName) {
    // PostgreSQL compares the name exactly, so the lower-case form matters there; SQLite lowers
    // the stored name and Oracle upper-cases the argument.
    const QString statement =
        db.kind() == DbKind::File
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = ?")
        : db.kind() == DbKind::PostgreSql
            ? QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = ? AND "
                             "schemaname = ANY (current_schemas(false))")
            : QStringLiteral("SELECT count(*) FROM user_tables WHERE table_name = upper(?)");
    QStringList columns;
    QList<QVariantList> rows;
    // A failed query or no row gives no answer rather than false.
    if (!db.read(statement, {lowerName}, &columns, &rows) || rows.isEmpty())
        return std::nullopt;
    return rows.first().value(0).toLongLong() > 0;
}

} // namespace db
