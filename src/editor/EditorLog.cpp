/*
 * Defines the editor's logging category; only warnings and above are shown unless logging rules
 * enable more.
 */
#include "editor/EditorLog.h"

Q_LOGGING_CATEGORY(lcEditor, "valcorin.editor", QtWarningMsg)
