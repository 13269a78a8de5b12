#pragma once

#include "alarms/Conditions.h"
#include "station/DbPool.h"
#include "station/StationSettings.h"
#include "station/StationTrail.h"

#include <QObject>

#include <functional>
#include <optional>

namespace station {

// What the handlers of the station need.
struct StationContext {
    DbPool* pool = nullptr;
    const StationSettings* settings = nullptr;
    StationTrail* trail = nullptr;
    // Lives on the event loop's thread as long as the station: the receiver of pool work.
    QObject* owner = nullptr;
};

class Router;
struct AlarmTimings;
namespace data {
struct DataTimings;
class LiveFeed;
} // namespace data

// The data endpoints (data/) add their routes; the live feed they read from.
data::LiveFeed* AddDataRoutes(Router& router, StationContext& context, const data::DataTimings& timings);

// The alarms (alarms/) add their routes and, unless [Alarms] Enabled=0, the engine; server: the
// station's view of the server (the live feed's).
void AddAlarmRoutes(Router& router, StationContext& context, const AlarmTimings& timings,
                    std::function<alarms::ServerView()> server);

} // namespace station
