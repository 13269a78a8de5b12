-- The tables of a VALCORIN database (PostgreSQL): the thirteen shared by the server and the
-- operator terminals, then the project's own, each part under a heading "-- == ...": the audit
-- trail and the web station's tables. A new database takes the whole file:
--   psql -h HOST -U valcorin -d vcdb -f postgresql.sql
-- Unquoted names: PostgreSQL keeps them in lower case.
-- valcorin-server --upgrade-database (and valcorin-web --upgrade-database) run the project's parts
-- alone on an older database that has only the thirteen tables.

CREATE TABLE Systems_Info (
    SyI_Serialnumber varchar(255),
    SyI_Model varchar(255),
    SyI_Softver varchar(255),
    SyI_Hardver varchar(255),
    SyI_Commport smallint,
    SyI_Aux1 varchar(255),
    SyI_Baudrate integer,
    SyI_Locationnumber smallint,
    SyI_Systemname varchar(255),
    SyI_Online smallint,
    SyI_Used smallint,
    SyI_SecurityPIN varchar(255),
    SyI_EventsTable_Lastpagesn integer,
    SyI_EventsTable_Pagebyteswritt smallint,
    SyI_EventsTable_LastrecSN integer
);
CREATE INDEX ix_systems_info ON Systems_Info (SyI_Serialnumber);
CREATE INDEX ix_systems_info2 ON Systems_Info (SyI_Used);

CREATE TABLE Sensors_Info (
    SeI_SyI_Serialnumber varchar(255),
    SeI_Sensornumber smallint,
    SeI_Sensortype smallint,
    SeI_Sensorname varchar(255),
    SeI_Maxlimit real,
    SeI_Minlimit real,
    SeI_Maxlimitused smallint,
    SeI_Minlimitused smallint,
    SeI_Used smallint,
    SeI_RecordsTable_Lastpagesn integer,
    SeI_RecordsTable_Pagebyteswrit smallint,
    SeI_RecordsTable_LastrecSN integer
);
CREATE INDEX ix_sensors_info ON Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber);

CREATE TABLE Powermonitoring_Info (
    PmI_SyI_Serialnumber varchar(255),
    PmI_Powernumber smallint,
    PmI_Powername varchar(255),
    PmI_Used smallint
);
CREATE INDEX ix_powermonitoring_info ON Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber);

CREATE TABLE Systems_Current_Condition (
    SyCC_SyI_Serialnumber varchar(255),
    SyCC_Alarmcondition smallint,
    SyCC_RelayBcondition smallint,
    SyCC_Inacall smallint,
    SyCC_Rtc timestamp
);
CREATE INDEX ix_systems_current_condition ON Systems_Current_Condition (SyCC_SyI_Serialnumber);

CREATE TABLE Sensors_Current_Condition (
    SeCC_SyI_Serialnumber varchar(255),
    SeCC_Sensornumber smallint,
    SeCC_Currvalue real,
    SeCC_Outofbounds smallint,
    SeCC_Notpowered smallint,
    SeCC_Alarmcondition smallint
);
CREATE INDEX ix_sensors_current_condition ON Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber);

CREATE TABLE Powermonitoring_Current_Condit (
    PmCC_SyI_Serialnumber varchar(255),
    PmCC_Powernumber smallint,
    PmCC_Powerfault smallint,
    PmCC_Powercondition smallint
);
CREATE INDEX ix_powermonitoring_current_con ON Powermonitoring_Current_Condit (PmCC_SyI_Serialnumber, PmCC_Powernumber);

CREATE TABLE Systems_Faults (
    SyF_SyI_Serialnumber varchar(255),
    SyF_Faulttype smallint,
    SyF_Faultinfo varchar(255)
);
CREATE INDEX ix_systems_faults ON Systems_Faults (SyF_SyI_Serialnumber);

CREATE TABLE Sensors_Events (
    SeE_SyI_Serialnumber varchar(255),
    SeE_Sensornumber smallint,
    SeE_Eventnumber smallint,
    SeE_Eventtype smallint,
    SeE_Recordedvalue real,
    SeE_BeforeCounter integer,
    SeE_Recordeddatetime timestamp,
    SeE_Recipients smallint
);
CREATE INDEX ix_sensors_events ON Sensors_Events (SeE_SyI_Serialnumber, SeE_Sensornumber);

CREATE TABLE Powermonitoring_Events (
    PmE_SyI_Serialnumber varchar(255),
    PmE_Eventnumber smallint,
    PmE_Eventpowercondition smallint,
    PmE_BeforeCounter integer,
    PmE_Recordeddatetime timestamp,
    PmE_Recipients smallint
);
CREATE INDEX ix_powermonitoring_events ON Powermonitoring_Events (PmE_SyI_Serialnumber);

CREATE TABLE Records (
    Rec_SyI_Serialnumber varchar(255),
    Rec_SeI_Sensornumber smallint,
    Rec_Datetime timestamp,
    Rec_Value real,
    Rec_Sensortype smallint,
    Rec_SensRecSN integer
);
CREATE INDEX ix_records ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber);

CREATE TABLE Events_1 (
    Event_SyI_Serialnumber varchar(255),
    Event_EventSource smallint,
    Event_Datetime timestamp,
    Event_Value real,
    Event_Condition smallint,
    Event_SeI_Sensortype smallint,
    Event_Info1 varchar(255),
    Event_Ack smallint,
    Event_SystemEventSN integer
);
CREATE INDEX ix_events_1 ON Events_1 (Event_SyI_Serialnumber);

CREATE TABLE Terminal_Requests (
    TrmReq_SyI_Serialnumber varchar(255),
    TrmReq_Requesttype smallint,
    TrmReq_Attributes varchar(255),
    TrmReq_Requestreply smallint,
    TrmReq_Requestcompleted smallint
);
CREATE INDEX ix_terminal_requests ON Terminal_Requests (TrmReq_Requestcompleted);

CREATE TABLE Terminal_Ping_Requests (
    TrmPingReq_Served smallint
);
CREATE INDEX ix_terminal_ping_requests ON Terminal_Ping_Requests (TrmPingReq_Served);

-- == The audit trail
-- Who did what, when, from which program, one chain of entries. Each entry's AT_Hash is the
-- SHA-256 over the previous entry's hash and the entry's own content, so an entry changed,
-- removed or inserted afterwards breaks the chain (valcorin-server --verify-audit).
-- AT_Time: UTC, YYYY-MM-DDTHH:MM:SS.zzzZ. AT_Previous, AT_Hash: 64 hexadecimal digits.
-- Every statement of this part and the next may run again on a database that has them; what is
-- there already is no news (PostgreSQL's notices of it are left out).

SET client_min_messages = warning;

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

-- == The web station
-- The tables of valcorin-web. What people do at the station goes into the audit trail; an older
-- database's Station_Log is left as it is and no longer written.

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

-- A user name whose passwords failed too often is locked for a while, on every station of the
-- database, until its time is over or an administrator lifts it (the users page, valcorin-web
-- --unlock). Times in UTC.
CREATE TABLE IF NOT EXISTS Station_Login_Locks (
    SLL_Name varchar(255) NOT NULL UNIQUE,
    SLL_Failures integer NOT NULL,
    SLL_Since timestamp NOT NULL,
    SLL_Until timestamp
);

-- The alarms (docs/alarms.md): one row per condition, ever, under its key ("sensor-out/SERIAL/4",
-- "offline/SERIAL", "server-silent" …), written by the stations' alarm engine and acknowledged or
-- shelved by operators; AL_State: normal, unack, acked, rtn-unack. Times in UTC.
CREATE TABLE IF NOT EXISTS Alarms (
    AL_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    AL_Key text NOT NULL UNIQUE,
    AL_Kind varchar(32) NOT NULL,
    AL_Serial varchar(255),
    AL_Point integer,
    AL_State varchar(16) NOT NULL,
    AL_Active smallint NOT NULL DEFAULT 0,
    AL_Seen timestamp,
    AL_Activation integer NOT NULL DEFAULT 0,
    AL_ActiveSince timestamp,
    AL_ClearedAt timestamp,
    AL_Text text,
    AL_Value text,
    AL_AckBy text,
    AL_AckAt timestamp,
    AL_AckNote text,
    AL_ShelvedBy text,
    AL_ShelvedAt timestamp,
    AL_ShelvedUntil timestamp,
    AL_ShelveReason text,
    AL_Changed timestamp NOT NULL
);
CREATE INDEX IF NOT EXISTS ix_alarms_serial ON Alarms (AL_Serial);

-- What happened to each alarm, appended and never changed: AJ_Event active, cleared, ack, shelved,
-- unshelved, notified, notify-failed; AJ_Person null for the station's own doing; AJ_Details JSON.
CREATE TABLE IF NOT EXISTS Alarm_Journal (
    AJ_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    AJ_Alarm bigint NOT NULL REFERENCES Alarms (AL_Id),
    AJ_Time timestamp NOT NULL,
    AJ_Event varchar(32) NOT NULL,
    AJ_Activation integer NOT NULL,
    AJ_Person text,
    AJ_Details text
);
CREATE INDEX IF NOT EXISTS ix_alarm_journal_alarm ON Alarm_Journal (AJ_Alarm, AJ_Time);

-- A sensor's records by time, with their values: the history, its export and the period report read
-- a sensor's period from the index alone. It replaces the narrower index of earlier versions.
CREATE INDEX IF NOT EXISTS ix_records_time_value ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime) INCLUDE (Rec_Value);
DROP INDEX IF EXISTS ix_records_time;

-- The notifications (docs/alarms.md): their set-up, kept by administrators, and their delivery: what
-- the planner decided each recipient must be told (a notice), and the outbox of messages, each sent
-- by the one station that claims it. Times in UTC.
CREATE TABLE IF NOT EXISTS Alarm_Recipients (
    ARc_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    ARc_Name text NOT NULL,
    ARc_Email text,
    ARc_Webhook text,
    ARc_Secret text,
    ARc_Schedule bigint,
    ARc_Disabled integer NOT NULL DEFAULT 0
);
-- ASc_Periods: {"sunday": [["HH:MM","HH:MM"], …], …}, up to two periods a day.
CREATE TABLE IF NOT EXISTS Alarm_Schedules (
    ASc_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    ASc_Name text NOT NULL,
    ASc_Periods text NOT NULL
);
-- APo_Steps: [{"recipients": [ARc_Id, …], "waitMinutes": n}, …]; APo_Until: ack or clear.
CREATE TABLE IF NOT EXISTS Alarm_Policies (
    APo_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    APo_Name text NOT NULL,
    APo_Steps text NOT NULL,
    APo_RepeatMinutes integer NOT NULL DEFAULT 0,
    APo_Until text NOT NULL DEFAULT 'ack'
);
-- ARu_Kinds: a JSON list of alarm kinds; null: any.
CREATE TABLE IF NOT EXISTS Alarm_Rules (
    ARu_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    ARu_Name text NOT NULL,
    ARu_Order integer NOT NULL DEFAULT 0,
    ARu_Serial text,
    ARu_Point integer,
    ARu_Kinds text,
    ARu_DelaySeconds integer NOT NULL DEFAULT 0,
    ARu_NotifyClear integer NOT NULL DEFAULT 0,
    ARu_Policy bigint NOT NULL,
    ARu_Disabled integer NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS Alarm_Maintenance (
    AMa_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    AMa_Serial text,
    AMa_From timestamp NOT NULL,
    AMa_To timestamp NOT NULL,
    AMa_Reason text,
    AMa_By text
);
-- One notice per rule, recipient, alarm activation, event, step and repeat: two stations never plan
-- one twice. ANo_Skipped: the recipient was off call or disabled at the step; ANo_Message: the
-- AOu_Batch of the message that told it (null: not yet).
CREATE TABLE IF NOT EXISTS Alarm_Notices (
    ANo_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    ANo_Recipient bigint NOT NULL,
    ANo_Alarm bigint NOT NULL,
    ANo_Activation integer NOT NULL,
    ANo_Event text NOT NULL,
    ANo_Rule bigint NOT NULL,
    ANo_Step integer NOT NULL,
    ANo_Repeat integer NOT NULL DEFAULT 0,
    ANo_Skipped integer NOT NULL DEFAULT 0,
    ANo_Created timestamp NOT NULL,
    ANo_Message bigint,
    UNIQUE (ANo_Rule, ANo_Recipient, ANo_Alarm, ANo_Activation, ANo_Event, ANo_Step, ANo_Repeat)
);
CREATE INDEX IF NOT EXISTS ix_alarm_notices_alarm ON Alarm_Notices (ANo_Alarm, ANo_Activation);
CREATE INDEX IF NOT EXISTS ix_alarm_notices_message ON Alarm_Notices (ANo_Message, ANo_Recipient);
-- One message to one recipient on one channel (email, webhook). AOu_Key: its idempotency key;
-- AOu_Batch: the AOu_Id of the first row of the message's channels (null: a test message).
-- AOu_State: pending, sent, failed (given up).
CREATE TABLE IF NOT EXISTS Alarm_Outbox (
    AOu_Id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    AOu_Key text NOT NULL UNIQUE,
    AOu_Batch bigint,
    AOu_Recipient bigint NOT NULL,
    AOu_Channel text NOT NULL,
    AOu_Subject text,
    AOu_Text text,
    AOu_Html text,
    AOu_Payload text,
    AOu_Created timestamp NOT NULL,
    AOu_State text NOT NULL DEFAULT 'pending',
    AOu_Attempts integer NOT NULL DEFAULT 0,
    AOu_NextTry timestamp,
    AOu_ClaimedBy text,
    AOu_ClaimedUntil timestamp,
    AOu_SentAt timestamp,
    AOu_LastError text
);
CREATE INDEX IF NOT EXISTS ix_alarm_outbox_due ON Alarm_Outbox (AOu_State, AOu_NextTry);
CREATE INDEX IF NOT EXISTS ix_alarm_outbox_recipient ON Alarm_Outbox (AOu_Recipient, AOu_Created);
