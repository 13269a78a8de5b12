#pragma once

#include "app/server/SettingsStore.h"
#include <functional>

namespace base {
class Clock;
}
namespace db {
class DbConnection;
}
namespace ui {
class WindowSystem;
}

namespace app {

// Ends the process: the database connection is closed (errors ignored) and the application's
// event loop told to quit. Whatever runs at that moment returns to its caller and does nothing more;
// callers that go on after a command check ended().
class ProcessControl {
public:
    explicit ProcessControl(db::DbConnection& db, std::function<void()> quit = {});

    void endProcess();
    bool ended() const { return ended_; }

private:
    db::DbConnection& db_;
    std::function<void()> quit_;
    bool ended_ = false;
};

// What every command of the window (the application shell) works with; main() makes it from the
// pieces of the Server (server/Server.h), a test from pieces of its own.
struct AppContext {
    ui::WindowSystem& windows;
    SettingsStore& settings;
    db::DbConnection& db;
    ProcessControl& process;
    base::Clock& clock;
};

} // namespace app
