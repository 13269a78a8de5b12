#pragma once

#include "station/StationContext.h"
#include "station/data/DataTimings.h"

namespace station::data {

class LiveFeed;
class RequestTracker;

// The data part of the station, as AddDataRoutes sets it up (tests reach the live objects).
struct DataParts {
    LiveFeed* feed = nullptr;
    RequestTracker* requests = nullptr;
};
DataParts AddDataRoutes(Router& router, StationContext& context, const DataTimings& timings);

} // namespace station::data
