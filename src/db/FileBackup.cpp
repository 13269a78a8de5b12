#include "db/FileBackup.h"

#include "db/DbLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace db {

QString BackupName(const QString& databasePath) {
    const QFileInfo info(databasePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString backup =
        dot < 0 ? name + QStringLiteral(".bak") : name.left(dot + 1) + QStringLiteral("bak");
    return info.dir().filePath(backup);
}

namespace {

void removeCompanions(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

void removeWithCompanions(const QString& path) {
    QFile::remove(path);
    removeCompanions(path);
}

} // namespace

bool BackupAndCompact(const QString& databasePath, int busyTimeoutMs, QString* error) {
    if (databasePath.isEmpty() || !QFileInfo(databasePath).isFile())
        return true; // nothing to care for: opening it will say why
    const QString backup = BackupName(databasePath);
    if (QFileInfo(backup).absoluteFilePath() == QFileInfo(databasePath).absoluteFilePath())
        return true;
    // The copy is made beside the backup and takes its place only when it is complete, so a
    // failure keeps the previous backup.
    const QString fresh = backup + QStringLiteral(".new");
    removeWithCompanions(fresh);

    const QString connectionName = QStringLiteral("valcorin-compact-") + QUuid::createUuid().toString();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(databasePath).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=") +
                             QString::number(busyTimeoutMs));
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // A consistent copy: what the write-ahead log holds is in it too.
            const bool copied = query.prepare(QStringLiteral("VACUUM INTO ?")) &&
                                (query.addBindValue(QFileInfo(fresh).absoluteFilePath()), query.exec());
            if (!copied)
                failure = query.lastError().text();
            query.finish();
            if (copied) {
                // In place and in one transaction: a failure leaves the file as it was.
                if (query.exec(QStringLiteral("VACUUM")))
                    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                query.finish();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (failure.isEmpty()) {
        // rename(2) puts the new copy in the old one's place in one step: there is always a backup.
        removeCompanions(backup);
        if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(backup).constData()) != 0)
            failure = QStringLiteral("cannot rename %1 to %2: %3")
                          .arg(fresh, backup, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (failure.isEmpty())
        return true;
    removeWithCompanions(fresh);
    qCWarning(lcDb).noquote() << "no backup of" << databasePath << "was made:" << failure;
    if (error)
        *error = failure;
    return false;
}

} // namespace db
