#pragma once

namespace station {

class Notifier;
class Router;
struct StationContext;

// The administrators' routes of the notifications (docs/alarms.md, "HTTP API"): the set-up's tables
// under /api/notify/ (list, add, change, remove; every change an entry notify-config of the trail), a
// test message through the outbox, and the outbox itself. `notifier` (none where this station sends
// nothing) is told of a test message at once.
void AddNotifyRoutes(Router& router, StationContext& context, Notifier* notifier);

} // namespace station
