#pragma once

// In base, so that the web station ends on the same signals without the server.
#include "base/SystemSignals.h"

namespace app {
using base::SystemSignals;
} // namespace app
