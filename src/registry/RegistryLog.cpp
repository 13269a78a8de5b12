/*
 * Defines lcRegistry; by default only its warnings and worse are emitted.
 */
#include "registry/RegistryLog.h"

Q_LOGGING_CATEGORY(lcRegistry, "valcorin.registry", QtWarningMsg)
