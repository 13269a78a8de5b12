#include "app/server/SingleInstance.h"

#include <QDir>

namespace app {

SingleInstance::SingleInstance()
    : lock_(std::make_unique<QLockFile>(lockPath())) {
    // Never stale by age: only a lock whose process is gone is taken over.
    lock_->setStaleLockTime(0);
}

QString SingleInstance::lockPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("valcorin-server.lock"));
}

bool SingleInstance::acquire() {
    return lock_->tryLock(0);
}

} // namespace app
