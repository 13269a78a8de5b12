#pragma once

#include <QLoggingCategory>

// valcorin.editor: settings changes, their uploads and how they ended.
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
