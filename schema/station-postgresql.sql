-- The web station's own tables (valcorin-web), beside the thirteen shared tables. Every statement
-- may run again on a database that has them already: valcorin-web --upgrade-database runs this
-- script on an existing database. What people do at the station goes into the audit trail
-- (audit-*.sql); an older database's Station_Log is left as it is and no longer written.

CREATE TABLE IF NOT EXISTS Station_Users (
    SU_Name varchar(255) NOT NULL UNIQUE,
    SU_Role smallint NOT NULL,
    SU_Password text NOT NULL,
    SU_Disabled smallint NOT NULL DEFAULT 0,
    SU_Created timestamp
);

-- SS_Token: the SHA-256 of the session cookie, in hexadecimal. The cookie itself is never stored.
CREATE TABLE IF NOT EXISTS Station_Sessions (
    SS_Token varchar(64) NOT NULL UNIQUE,
    SS_User varchar(255) NOT NULL,
    SS_Csrf varchar(64) NOT NULL,
    SS_Created timestamp,
    SS_LastSeen timestamp,
    SS_Address varchar(255)
);
CREATE INDEX IF NOT EXISTS ix_station_sessions_user ON Station_Sessions (SS_User);

-- A sensor's records by time, with their values: the history, its export and the period report read
-- a sensor's period from the index alone. It replaces the narrower index of earlier versions.
CREATE INDEX IF NOT EXISTS ix_records_time_value ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime) INCLUDE (Rec_Value);
DROP INDEX IF EXISTS ix_records_time;
