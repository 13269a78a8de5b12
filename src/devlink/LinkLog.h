#pragma once

#include <QLoggingCategory>

// valcorin.link: every frame in hex at debug level (both directions, with the channel's name);
// channel errors at warning level.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
