#pragma once

#include <QLoggingCategory>

// valcorin.audit: a database without the trail, entries that could not be written.
Q_DECLARE_LOGGING_CATEGORY(lcAudit)
