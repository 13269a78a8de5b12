#include "db/FileBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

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

void removeWithCompanions(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void BackupAndCompact(const QString& databasePath, int busyTimeoutMs) {
    if (databasePath.isEmpty() || !QFileInfo(databasePath).isFile())
        return;
    const QString backup = BackupName(databasePath);
    if (QFileInfo(backup).absoluteFilePath() == QFileInfo(databasePath).absoluteFilePath())
        return;
    removeWithCompanions(backup);

    const QString connectionName = QStringLiteral("valcorin-compact-") + QUuid::createUuid().toString();
    bool copied = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(databasePath).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=") +
                             QString::number(busyTimeoutMs));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.prepare(QStringLiteral("VACUUM INTO ?"))) {
                query.addBindValue(QFileInfo(backup).absoluteFilePath());
                copied = query.exec();
            }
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
    // A file the engine cannot read is still kept as it was.
    if (!copied) {
        removeWithCompanions(backup);
        QFile::copy(databasePath, backup);
    }
}

} // namespace db
