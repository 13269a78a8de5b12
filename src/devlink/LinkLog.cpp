/*
 * Defines the valcorin.link logging category; by default only its warnings and above are shown.
 */
#include "devlink/LinkLog.h"

Q_LOGGING_CATEGORY(lcLink, "valcorin.link", QtWarningMsg)
