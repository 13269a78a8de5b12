#pragma once

#include <functional>

namespace audit {
class Trail;
}
namespace base {
class Clock;
}
namespace db {
class DbConnection;
}
namespace ui {
class WindowSystem;
}

namespace base {
class SettingsStore;
}

namespace app {

using base::SettingsStore;

// Ends the process: the database connection is closed (errors ignored) and the application's
// event loop told to quit. Whatever runs at that moment returns to its caller and does nothing more;
// callers that go on after a command check ended().
class ProcessControl {
public:
    explicit ProcessControl(db::DbConnection& db, std::function<void()> quit = {});

    void endProcess();
    bool ended() const { return ended_; }
    // Runs once the process ends, before the database connection is closed (the stop entry of the
    // audit trail).
    void setBeforeEnd(std::function<void()> beforeEnd) { beforeEnd_ = std::move(beforeEnd); }

private:
    db::DbConnection& db_;
    std::function<void()> quit_;
    std::function<void()> beforeEnd_;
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
    // The process's audit trail; none: nothing recorded.
    audit::Trail* trail = nullptr;
};

} // namespace app
