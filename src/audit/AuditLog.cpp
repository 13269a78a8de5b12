/*
 * Defines the audit logging category, which shows only warnings and worse unless configured
 * otherwise.
 */
#include "audit/AuditLog.h"

Q_LOGGING_CATEGORY(lcAudit, "valcorin.audit", QtWarningMsg)
