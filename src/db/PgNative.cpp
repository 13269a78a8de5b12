#include "db/PgNative.h"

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

// "?" placeholders as $1, $2, … (the statements carry no "?" of their own).
QByteArray numbered(const QString& statement) {
    QByteArray out;
    int n = 0;
    for (QChar c : statement) {
        if (c == u'?')
            out += '$' + QByteArray::number(++n);
        else
            out += QString(c).toUtf8();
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
    o.error = {0, QStringLiteral("the connection to the database is not open"), QStringLiteral("08003")};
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

} // namespace

Outcome Write(QSqlDatabase& db, const QString& statement, const QVariantList& values) {
    PGconn* conn = handle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return noConnection();
    std::vector<std::optional<QByteArray>> texts;
    std::vector<const char*> params;
    texts.reserve(size_t(values.size()));
    for (const QVariant& v : values)
        texts.push_back(text(v));
    for (const auto& t : texts)
        params.push_back(t ? t->constData() : nullptr);
    const QByteArray sql = numbered(statement);
    const Result result(
        PQexecParams(conn, sql.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return failure(conn, result.get());
    Outcome o;
    o.ok = true;
    o.affected = QByteArray(PQcmdTuples(result.get())).toLongLong();
    if (status == PGRES_TUPLES_OK && PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
        o.returned = QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    return o;
}

Outcome CopyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                 const std::deque<QVariantList>& rows) {
    PGconn* conn = handle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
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

} // namespace db::pg
