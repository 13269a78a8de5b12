#pragma once

#include <functional>

namespace base {

// Lets the event loop run once: pending window, timer and channel events are handled.
void yieldOnce();

// Lets the event loop run until done() holds. Sleeps while no event arrives, so a wait never
// spins a core; whoever waits must make sure an event will come (a one-shot timer, data).
void waitUntil(const std::function<bool()>& done);

} // namespace base
