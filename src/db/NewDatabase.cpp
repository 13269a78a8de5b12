#include "db/NewDatabase.h"

#include "base/SystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>

#include <unistd.h>

namespace db {

namespace {

// The heading line of a part of a schema script, and the names of the project's parts.
const QString Heading = QStringLiteral("-- == ");
const QString AuditPart = QStringLiteral("The audit trail");
const QString StationPart = QStringLiteral("The web station");

// The schema script of a kind, built into the program from schema/.
QString builtInScript(SchemaKind kind) {
    QFile file(kind == SchemaKind::Sqlite       ? QStringLiteral(":/schema/sqlite.sql")
               : kind == SchemaKind::PostgreSql ? QStringLiteral(":/schema/postgresql.sql")
                                                : QStringLiteral(":/schema/oracle.sql"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where the project's parts start: the first heading line (the end when there is none).
qsizetype projectStart(const QString& script) {
    const qsizetype at = script.indexOf(u'\n' + Heading);
    return at < 0 ? script.size() : at + 1;
}

// The lines of the part under the heading `name`, up to the next heading.
QString part(const QString& script, const QString& name) {
    QStringList lines;
    bool inside = false;
    for (const QString& line : script.split(u'\n')) {
        if (line.startsWith(Heading))
            inside = line.mid(Heading.size()).trimmed() == name;
        if (inside)
            lines.append(line);
    }
    return lines.join(u'\n');
}

} // namespace

QString FullSchemaScript(SchemaKind kind) {
    return builtInScript(kind);
}

QString SchemaScript(SchemaKind kind) {
    const QString script = builtInScript(kind);
    return script.left(projectStart(script));
}

QString StationSchemaScript(SchemaKind kind) {
    return part(builtInScript(kind), StationPart);
}

QString AuditSchemaScript(SchemaKind kind) {
    return part(builtInScript(kind), AuditPart);
}

QString ProjectTablesScript(SchemaKind kind) {
    const QString script = builtInScript(kind);
    return script.mid(projectStart(script));
}

bool RunSchemaScript(QSqlDatabase& db, const QString& script, QString* error) {
    QString statements;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            statements += line + u'\n';
    }
    // One transaction: a file database is written to disk once, not once per table.
    db.transaction();
    // Until the transaction's end only: the connection may be the caller's own.
    if (db.driverName() == QLatin1String("QPSQL"))
        QSqlQuery(db).exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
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
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return refuse(info.isDir()
                          ? QStringLiteral("%1 είναι φάκελος: δώστε το όνομα ενός νέου αρχείου").arg(path)
                          : QStringLiteral("το αρχείο %1 υπάρχει ήδη: μένει όπως είναι").arg(path));
    // SQLite would say only that it cannot open the file.
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return refuse(QStringLiteral("ο φάκελος %1 δεν υπάρχει: δημιουργήστε τον πρώτα").arg(folder));
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return refuse(QStringLiteral("στον φάκελο %1 δεν μπορεί να γραφτεί αρχείο: %2")
                          .arg(folder, base::SystemErrorText(errno)));
    const QString name = QStringLiteral("valcorin-new-") + QUuid::createUuid().toString();
    bool made = false;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            made = RunSchemaScript(db, FullSchemaScript(SchemaKind::Sqlite), &failure);
            // Born in write-ahead-log mode (the mode stays with the file): the first programs to
            // open it at once need not turn it over while another one reads.
            QSqlQuery wal(db);
            if (made && !wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                failure = wal.lastError().text();
                made = false;
            }
            wal.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (made)
        return true;
    QFile::remove(path);
    return refuse(QStringLiteral("σφάλμα της SQLite: ") + failure);
}

} // namespace db
