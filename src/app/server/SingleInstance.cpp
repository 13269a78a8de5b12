#include "app/server/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace app {

SingleInstance::SingleInstance(const QString& settingsFile)
    : settingsFile_(QFileInfo(settingsFile).absoluteFilePath())
    , lock_(std::make_unique<QLockFile>(lockPath(settingsFile))) {
    // Never stale by age: only a lock whose process is gone is taken over.
    lock_->setStaleLockTime(0);
}

QString SingleInstance::lockPath(const QString& settingsFile, QString dir) {
    if (dir.isEmpty())
        dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    // The same file by another way (a link, "..") is the same settings.
    const QFileInfo file(settingsFile);
    const QString canonical = file.canonicalFilePath();
    const QByteArray path = (canonical.isEmpty() ? file.absoluteFilePath() : canonical).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(dir).filePath(QStringLiteral("valcorin-server-%1.lock").arg(QLatin1String(digest)));
}

bool SingleInstance::acquire() {
    return lock_->tryLock(0);
}

qint64 SingleInstance::holder() const {
    qint64 pid = 0;
    return lock_->getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

} // namespace app
