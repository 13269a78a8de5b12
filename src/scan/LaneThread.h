#pragma once

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "devlink/DeviceLink.h"
#include "scan/Collectors.h"
#include "scan/ScanLane.h"
#include "scan/ScanTimings.h"
#include "scan/SharedClaims.h"
#include "scan/SystemHealth.h"

#include <QSet>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace base {
class Clock;
}
namespace db {
class WriteGate;
}

namespace scan {

// What the lanes in threads of their own tell the scan. Called in the lane's thread: whoever
// implements it hands the news over to its own thread.
class LaneReports {
public:
    virtual ~LaneReports() = default;
    // A close down was asked for (read at every step boundary).
    virtual bool disconnectRequested() const = 0;
    virtual bool terminateRequested() const = 0;
    virtual void onlineCell(int system, LinkState state) = 0;
    virtual void systemHealth(int system, const SystemHealth& health) = 0;
    // The lane's database trouble for the status line; empty: the lane's last cycle had none.
    virtual void statusText(int lane, const QString& text) = 0;
    virtual void stepFinished(int system) = 0;
    virtual void cycleEnded(int lane, const ScanCounts& counts) = 0;
    // The lane closed down: its systems are off line, its channels closed, its claims let go of.
    virtual void closed(int lane) = 0;
};

// One lane of several, in a thread of its own with its own database connection and device link,
// all made and destroyed in that thread.
class LaneThread {
public:
    struct Setup {
        int lane = 0;
        std::vector<RegisteredSystem> systems;
        std::shared_ptr<const QSet<QString>> everyone;
        bool answersUnknown = false;
        std::optional<Collector> collector;
        const ClaimBoard* board = nullptr; // a collector's: the claims its scan publishes
        std::optional<audit::Actor> trail; // none: nothing recorded
        db::ConnectionParameters database;
        std::shared_ptr<db::WriteGate> gate;
        devlink::PortPathResolver portPath;
        devlink::LinkTimings link;
        ScanTimings timings;
    };

    // Starts the thread, opens the lane's connection and channels and runs its first cycle.
    LaneThread(Setup setup, base::Clock& clock, LaneReports& reports);
    // Waits for the lane's current step (the lane should have closed down), then ends the thread.
    ~LaneThread();
    LaneThread(const LaneThread&) = delete;
    LaneThread& operator=(const LaneThread&) = delete;

    // Runs f on the lane in its thread, soon.
    void post(std::function<void(ScanLane&)> f);

private:
    struct Parts;
    void build(Setup setup, base::Clock& clock, LaneReports& reports);

    QThread thread_;
    QObject* anchor_ = nullptr; // lives in the thread: what is posted runs there
    std::unique_ptr<Parts> parts_;
};

} // namespace scan
