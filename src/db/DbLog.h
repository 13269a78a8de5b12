#pragma once

#include <QLoggingCategory>

// valcorin.db: failed statements and lost or reopened connections at info level; the start-up
// care of the database file.
Q_DECLARE_LOGGING_CATEGORY(lcDb)
