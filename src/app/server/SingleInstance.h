#pragma once

#include <QLockFile>

#include <memory>

namespace app {

// One server per user: a lock file valcorin-server.lock in $XDG_RUNTIME_DIR (else the temp folder).
// The lock goes with the process, also when it dies.
class SingleInstance {
public:
    SingleInstance();
    // True when this is the only running server; false when another one holds the lock.
    bool acquire();
    static QString lockPath();

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace app
