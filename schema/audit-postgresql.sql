-- The audit trail: who did what, when, from which program, one chain of entries. Each entry's
-- AT_Hash is the SHA-256 over the previous entry's hash and the entry's own content, so an entry
-- changed, removed or inserted afterwards breaks the chain (valcorin-server --verify-audit).
-- Every statement may run again on a database that has the table already.
-- AT_Time: UTC, YYYY-MM-DDTHH:MM:SS.zzzZ. AT_Previous, AT_Hash: 64 hexadecimal digits.

CREATE TABLE IF NOT EXISTS Audit_Trail (
    AT_Seq BIGINT NOT NULL PRIMARY KEY,
    AT_Time TEXT NOT NULL,
    AT_Host TEXT NOT NULL,
    AT_Program TEXT NOT NULL,
    AT_Person TEXT NOT NULL,
    AT_Action TEXT NOT NULL,
    AT_Serial TEXT,
    AT_Sensor INTEGER,
    AT_Details TEXT,
    AT_Previous TEXT NOT NULL,
    AT_Hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS ix_audit_trail_serial ON Audit_Trail (AT_Serial, AT_Time);
