-- The audit trail (see audit-sqlite.sql). Run once on a database without the table.

CREATE TABLE Audit_Trail (
    AT_Seq NUMBER(19) NOT NULL PRIMARY KEY,
    AT_Time VARCHAR2(32) NOT NULL,
    AT_Host VARCHAR2(255) NOT NULL,
    AT_Program VARCHAR2(255) NOT NULL,
    AT_Person VARCHAR2(255) NOT NULL,
    AT_Action VARCHAR2(64) NOT NULL,
    AT_Serial VARCHAR2(64),
    AT_Sensor NUMBER(10),
    AT_Details CLOB,
    AT_Previous VARCHAR2(64) NOT NULL,
    AT_Hash VARCHAR2(64) NOT NULL
);
CREATE INDEX ix_audit_trail_serial ON Audit_Trail (AT_Serial, AT_Time);
