#include "db/PgNative.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <charconv>
#include <memory>

namespace db::pg {

namespace {

PGconn* handle(QSqlDatabase& db) {
    // The driver hands its connection over as a "PGconn*" (the metatype calls it "pg_conn*").
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A value as PostgreSQL reads it in text form (the value is already in the form the connection
// binds: a real by its nearest double, a date-time as text). Nothing for NULL.
std::optional<QByteArray> text(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
        return QByteArray(buffer, int(r.ptr - buffer));
    }
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "1" : "0");
    default:
        return value.toString().toUtf8();
    }
}

// "?" placeholders as $1, $2, … (the statements carry no "?" of their own; in UTF-8 the byte "?"
// is never part of another character).
QByteArray numbered(const QString& statement) {
    const QByteArray utf8 = statement.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    int n = 0;
    for (char c : utf8) {
        if (c == '?')
            out += '$' + QByteArray::number(++n);
        else
            out += c;
    }
    return out;
}

Outcome failure(PGconn* conn, const PGresult* result) {
    Outcome o;
    o.error.description =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    o.error.sqlState = QString::fromLatin1(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : "");
    o.connectionLost = PQstatus(conn) != CONNECTION_OK;
    if (o.connectionLost && o.error.sqlState.isEmpty())
        o.error.sqlState = QStringLiteral("08006");
    if (o.error.description.isEmpty())
        o.error.description = QStringLiteral("the statement failed without a message");
    return o;
}

Outcome noConnection() {
    Outcome o;
    o.error = {0, QStringLiteral("the connection to the database is not open"), QStringLiteral("08003"), {}};
    o.connectionLost = true;
    return o;
}

// COPY's text format: a backslash, tab, newline and carriage return are escaped; NULL is \N.
void appendCopyField(QByteArray& line, const QVariant& value) {
    const std::optional<QByteArray> t = text(value);
    if (!t) {
        line += "\\N";
        return;
    }
    for (char c : *t) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// Sends a statement with its values; the result, or nothing with *failed filled in.
Result execute(PGconn* conn, const QString& statement, const QVariantList& values, Outcome* failed) {
    std::vector<std::optional<QByteArray>> texts;
    std::vector<const char*> params;
    texts.reserve(size_t(values.size()));
    for (const QVariant& v : values)
        texts.push_back(text(v));
    for (const auto& t : texts)
        params.push_back(t ? t->constData() : nullptr);
    const QByteArray sql = numbered(statement);
    Result result(
        PQexecParams(conn, sql.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *failed = failure(conn, result.get());
        return nullptr;
    }
    return result;
}

// The session's connection, when it is open.
PGconn* openHandle(QSqlDatabase& db) {
    PGconn* conn = handle(db);
    return conn && PQstatus(conn) == CONNECTION_OK ? conn : nullptr;
}

// A statement with its values on the session's connection: the result with o->ok set, or nothing
// with *o saying why.
Result run(QSqlDatabase& db, const QString& statement, const QVariantList& values, Outcome* o) {
    PGconn* conn = openHandle(db);
    if (!conn) {
        *o = noConnection();
        return nullptr;
    }
    Result result = execute(conn, statement, values, o);
    o->ok = bool(result);
    return result;
}

// The value of a field by its column's type (the type numbers are PostgreSQL's built-in ones).
QVariant typed(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return QVariant();
    const char* raw = PQgetvalue(result, row, column);
    switch (PQftype(result, column)) {
    case 16: // bool
        return QVariant(raw[0] == 't');
    case 21: // int2
    case 23: // int4
        return QVariant(QByteArray(raw).toInt());
    case 20: // int8
        return QVariant(QByteArray(raw).toLongLong());
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return QVariant(QByteArray(raw).toDouble());
    case 1114:   // timestamp
    case 1184: { // timestamptz
        const QByteArray t(raw);
        const QDate date = QDate::fromString(QString::fromLatin1(t.left(10)), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(QString::fromLatin1(t.mid(11, 8)), QStringLiteral("HH:mm:ss"));
        return QVariant(QDateTime(date, time, Qt::UTC));
    }
    default:
        return QVariant(QString::fromUtf8(raw));
    }
}

} // namespace

Outcome Select(QSqlDatabase& db, const QString& statement, const QVariantList& values, Rows* rows) {
    Outcome o;
    const Result result = run(db, statement, values, &o);
    if (!result)
        return o;
    const int fields = PQnfields(result.get());
    const int count = PQntuples(result.get());
    rows->columns.clear();
    for (int c = 0; c < fields; ++c)
        rows->columns.append(QString::fromUtf8(PQfname(result.get(), c)));
    rows->rows.clear();
    rows->rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        row.reserve(fields);
        for (int c = 0; c < fields; ++c)
            row.append(typed(result.get(), r, c));
        rows->rows.append(std::move(row));
    }
    return o;
}

Outcome Write(QSqlDatabase& db, const QString& statement, const QVariantList& values) {
    Outcome o;
    const Result result = run(db, statement, values, &o);
    if (!result)
        return o;
    o.affected = QByteArray(PQcmdTuples(result.get())).toLongLong();
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) > 0 &&
        PQnfields(result.get()) > 0)
        o.returned = QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    return o;
}

Outcome CopyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                 const std::deque<QVariantList>& rows) {
    PGconn* conn = openHandle(db);
    if (!conn)
        return noConnection();
    const QByteArray start =
        QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u',')).toUtf8();
    Result result(PQexec(conn, start.constData()));
    if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
        return failure(conn, result.get());
    QByteArray data;
    for (const QVariantList& row : rows) {
        for (int c = 0; c < columns.size(); ++c) {
            if (c > 0)
                data += '\t';
            appendCopyField(data, c < row.size() ? row[c] : QVariant());
        }
        data += '\n';
    }
    const bool sent = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
    if (PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent") != 1)
        return failure(conn, nullptr);
    result.reset(PQgetResult(conn));
    Outcome o;
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
        o.ok = true;
        o.affected = qsizetype(rows.size());
    } else {
        o = failure(conn, result.get());
    }
    // The end of the command's results.
    while (PGresult* more = PQgetResult(conn))
        PQclear(more);
    return o;
}

Outcome Stream(QSqlDatabase& db, const QString& statement, const QVariantList& values,
               const std::function<bool(std::span<const std::string_view>)>& sink) {
    // A cursor lives in a transaction; FETCH brings a batch at a time, so no number of rows is ever
    // held whole on either side, and stopping early leaves the rest unread.
    constexpr int Batch = 8192;
    Outcome o;
    PGconn* conn = openHandle(db);
    if (!conn)
        return noConnection();
    auto plain = [&](const char* sql) {
        Result r(PQexec(conn, sql));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            o = failure(conn, r.get());
            return false;
        }
        return true;
    };
    if (!plain("BEGIN READ ONLY"))
        return o;
    bool ok = bool(
        execute(conn, QStringLiteral("DECLARE valcorin_rows NO SCROLL CURSOR FOR ") + statement, values, &o));
    std::vector<std::string_view> fields;
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(Batch) + " FROM valcorin_rows";
    // The next batch is asked for before this one is handed on: the server reads and writes it
    // while we take this one apart, instead of each side waiting for the other.
    bool asked = ok && PQsendQuery(conn, fetch.constData()) == 1;
    if (ok && !asked) {
        o = failure(conn, nullptr);
        ok = false;
    }
    auto answer = [&] {
        Result r(PQgetResult(conn));
        while (PGresult* more = PQgetResult(conn))
            PQclear(more);
        asked = false;
        return r;
    };
    for (bool more = ok; more;) {
        const Result batch = answer();
        if (!batch || PQresultStatus(batch.get()) != PGRES_TUPLES_OK) {
            o = failure(conn, batch.get());
            ok = false;
            break;
        }
        const int count = PQntuples(batch.get());
        const int columns = PQnfields(batch.get());
        if (count == Batch && PQsendQuery(conn, fetch.constData()) != 1) {
            o = failure(conn, nullptr);
            ok = false;
            break;
        }
        asked = count == Batch;
        fields.resize(size_t(columns));
        bool wanted = true;
        for (int r = 0; r < count && wanted; ++r) {
            for (int c = 0; c < columns; ++c)
                fields[size_t(c)] = PQgetisnull(batch.get(), r, c)
                                        ? std::string_view()
                                        : std::string_view(PQgetvalue(batch.get(), r, c),
                                                           size_t(PQgetlength(batch.get(), r, c)));
            wanted = sink(std::span<const std::string_view>(fields));
        }
        more = wanted && asked;
    }
    // A batch asked for and no longer wanted (the sink stopped) is read and dropped.
    if (asked)
        answer();
    if (ok) {
        const bool ended = plain("COMMIT");
        o.ok = ended;
        return o;
    }
    const Outcome failed = o;
    PQclear(PQexec(conn, "ROLLBACK"));
    return failed;
}

} // namespace db::pg
