#pragma once

// The settings file lives in base, so that the web station reads the same file without the server.
#include "base/SettingsStore.h"

namespace app {
using base::SettingsStore;
namespace key = base::key;
} // namespace app
