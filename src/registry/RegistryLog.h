#pragma once

#include <QLoggingCategory>

// valcorin.registry: registrations, removals and the database rows they write.
Q_DECLARE_LOGGING_CATEGORY(lcRegistry)
