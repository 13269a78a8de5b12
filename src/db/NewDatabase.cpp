#include "db/NewDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace db {

QString SchemaScript(SchemaKind kind) {
    const char* name = kind == SchemaKind::Sqlite       ? ":/schema/sqlite.sql"
                       : kind == SchemaKind::PostgreSql ? ":/schema/postgresql.sql"
                                                        : ":/schema/oracle.sql";
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString StationSchemaScript(SchemaKind kind) {
    if (kind == SchemaKind::Oracle)
        return {};
    QFile file(kind == SchemaKind::Sqlite ? QStringLiteral(":/schema/station-sqlite.sql")
                                          : QStringLiteral(":/schema/station-postgresql.sql"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString AuditSchemaScript(SchemaKind kind) {
    const char* name = kind == SchemaKind::Sqlite       ? ":/schema/audit-sqlite.sql"
                       : kind == SchemaKind::PostgreSql ? ":/schema/audit-postgresql.sql"
                                                        : ":/schema/audit-oracle.sql";
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!made)
        QFile::remove(path);
    return made;
}

} // namespace db
