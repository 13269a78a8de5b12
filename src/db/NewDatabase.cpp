#include "db/NewDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace db {

namespace {

// A schema script built into the program, by its file name under schema/.
QString builtInScript(const QString& name) {
    QFile file(QStringLiteral(":/schema/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString engineSuffix(SchemaKind kind) {
    return kind == SchemaKind::Sqlite       ? QStringLiteral("sqlite.sql")
           : kind == SchemaKind::PostgreSql ? QStringLiteral("postgresql.sql")
                                            : QStringLiteral("oracle.sql");
}

} // namespace

QString SchemaScript(SchemaKind kind) {
    return builtInScript(engineSuffix(kind));
}

QString StationSchemaScript(SchemaKind kind) {
    if (kind == SchemaKind::Oracle)
        return {};
    return builtInScript(QStringLiteral("station-") + engineSuffix(kind)) + u'\n' +
           // The names' log-in locks.
           builtInScript(QStringLiteral("station-locks-") + engineSuffix(kind));
}

QString AuditSchemaScript(SchemaKind kind) {
    return builtInScript(QStringLiteral("audit-") + engineSuffix(kind));
}

QString ProjectTablesScript(SchemaKind kind) {
    return StationSchemaScript(kind) + u'\n' + AuditSchemaScript(kind);
}

bool RunSchemaScript(QSqlDatabase& db, const QString& script, QString* error) {
    QString statements;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            statements += line + u'\n';
    }
    // One transaction: a file database is written to disk once, not once per table.
    db.transaction();
    for (const QString& statement : statements.split(u';')) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text() + QLatin1String(" in: ") + statement.trimmed();
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool CreateDatabaseFile(const QString& path, QString* error) {
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1 exists already: it is left as it is").arg(path);
        return false;
    }
    // SQLite would say only that it cannot open the file.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("the folder %1 does not exist: make it first").arg(folder);
        return false;
    }
    const QString name = QStringLiteral("valcorin-new-") + QUuid::createUuid().toString();
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            made = RunSchemaScript(db, SchemaScript(SchemaKind::Sqlite), error) &&
                   RunSchemaScript(db, ProjectTablesScript(SchemaKind::Sqlite), error);
            // Born in write-ahead-log mode (the mode stays with the file): the first programs to
            // open it at once need not turn it over while another one reads.
            QSqlQuery wal(db);
            if (made && !wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                if (error)
                    *error = wal.lastError().text();
                made = false;
            }
            wal.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!made)
        QFile::remove(path);
    return made;
}

} // namespace db
