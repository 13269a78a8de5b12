#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace app {

// One server per settings file and user: a lock file valcorin-server-<digest>.lock in
// $XDG_RUNTIME_DIR (else the temp folder), the digest of the settings file's absolute path. A
// server on other settings takes a lock of its own, and meets the first one only at the database
// lock when both name the same database. The lock goes with the process, also when it dies.
class SingleInstance {
public:
    explicit SingleInstance(const QString& settingsFile);
    // True when this is the only running server on these settings; false when another one holds
    // the lock.
    bool acquire();
    // The process of the server that holds the lock, once acquire() failed (0: not known).
    qint64 holder() const;
    const QString& settingsFile() const { return settingsFile_; }
    // The lock of a settings file in the runtime folder (empty: $XDG_RUNTIME_DIR, else the temp
    // folder).
    static QString lockPath(const QString& settingsFile, QString runtimeDir = {});

private:
    QString settingsFile_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace app
