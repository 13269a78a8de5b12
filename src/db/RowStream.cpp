/*
 * Streams a query's rows to a callback as text fields without building QVariants. The binds are
 * first converted with the connection's bindable; PostgreSQL then goes through pg::Stream and
 * every other connection through the SQLite C API on the handle sqliteHandle returns. The SQLite
 * path prepares, binds by position and steps, refilling one vector of string_views for each row,
 * so a row's views are valid only during its sink call. Errors are noted on the connection and
 * reported as false, while a sink returning false ends the stream with true.
 */
#include "db/RowStream.h"

#include "db/PgNative.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace db {

namespace {

struct StatementDeleter {
    // Finalizes the statement when the unique_ptr leaves scope, on every return path.
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

bool bindSqlite(sqlite3_stmt* statement, int index, const QVariant& value, QByteArray& keep) {
    // Null and invalid values both bind as SQL NULL.
    if (value.isNull() || !value.isValid())
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
    default:
        // SQLITE_STATIC means SQLite does not copy the text, so keep must outlive the stepping;
        // the caller holds one QByteArray per parameter until it returns.
        keep = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, keep.constData(), int(keep.size()), SQLITE_STATIC) ==
               SQLITE_OK;
    }
}

// SQLite's REAL in its shortest round-trip decimal; a whole number keeps a decimal point (5.0), as
// SQLite writes it, so that the text still reads as a real.
std::string_view realText(double value, char* buffer, size_t size) {
    // size - 2 leaves room for the ".0" appended below. Example: 5.0 prints as "5" and becomes
    // "5.0"; "1e+20" has an 'e', and nan and inf contain an 'n', so those stay as printed.
    const auto r = std::to_chars(buffer, buffer + size - 2, value);
    size_t n = size_t(r.ptr - buffer);
    if (!std::memchr(buffer, '.', n) && !std::memchr(buffer, 'e', n) && !std::memchr(buffer, 'n', n)) {
        buffer[n++] = '.';
        buffer[n++] = '0';
    }
    return {buffer, n};
}

bool streamSqlite(DbConnection& connection, const QString& statement, const QVariantList& values,
                  const std::function<bool(TextRow)>& sink) {
    sqlite3* handle = sqliteHandle(connection.database());
    if (!handle) {
        connection.noteError({0, QStringLiteral("the database file is not open"), {}, {}});
        return false;
    }
    auto failed = [&] {
        connection.noteError({sqlite3_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)), {}, {}});
        return false;
    };
    const QByteArray sql = statement.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        return failed();
    const std::unique_ptr<sqlite3_stmt, StatementDeleter> query(raw);
    // Holds the UTF-8 bytes of the text binds for the whole life of the statement.
    std::vector<QByteArray> kept(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!bindSqlite(raw, int(i) + 1, values[i], kept[size_t(i)]))
            return failed();
    }
    const int columns = sqlite3_column_count(raw);
    std::vector<std::string_view> fields(static_cast<size_t>(columns));
    // Each column has its own 40-byte buffer, so the reals of several columns in one row do not
    // overwrite each other.
    std::vector<std::array<char, 40>> reals(static_cast<size_t>(columns));
    for (;;) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE)
            return true;
        if (step != SQLITE_ROW)
            return failed();
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_NULL:
                // NULL gives a view with no data, while empty text gives a view of "", so the sink
                // can tell them apart.
                fields[size_t(c)] = {};
                break;
            case SQLITE_FLOAT:
                fields[size_t(c)] =
                    realText(sqlite3_column_double(raw, c), reals[size_t(c)].data(), reals[size_t(c)].size());
                break;
            default: {
                // Integers and blobs are read as text too; the length is taken after
                // sqlite3_column_text, which is the order the SQLite API requires.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                fields[size_t(c)] = std::string_view(text ? text : "", size_t(sqlite3_column_bytes(raw, c)));
            }
            }
        }
        // A sink that returns false ends the stream early, and that still counts as success.
        if (!sink(TextRow(fields)))
            return true;
    }
}

} // namespace

bool StreamRows(DbConnection& connection, const QString& statement, const QVariantList& binds,
                const std::function<bool(TextRow)>& sink) {
    QVariantList values;
    values.reserve(binds.size());
    for (const QVariant& b : binds)
        values.append(connection.bindable(b));
    // PostgreSQL errors come back in the Outcome and are noted on the connection, along with
    // whether the connection was lost.
    if (connection.kind() == DbKind::PostgreSql) {
        const pg::Outcome o = pg::Stream(connection.database(), statement, values, sink);
        if (!o.ok)
            connection.noteError(o.error, o.connectionLost);
        return o.ok;
    }
    return streamSqlite(connection, statement, values, sink);
}

} // namespace db
