#pragma once

#include "station/DbPool.h"
#include "station/StationSettings.h"
#include "station/StationTrail.h"

#include <QObject>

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
namespace data {
struct DataTimings;
}

// The data endpoints (data/) add their routes.
void AddDataRoutes(Router& router, StationContext& context, const data::DataTimings& timings);

} // namespace station
