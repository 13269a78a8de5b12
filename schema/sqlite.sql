-- The tables of a VALCORIN database (an SQLite file): the thirteen shared by the server and the
-- operator terminals, then the project's own, each part under a heading "-- == ...": the audit
-- trail and the web station's tables. valcorin-server --init-database FILE makes a file with all.
-- Date-times are kept as the text YYYY-MM-DD HH:MM:SS; reals as REAL.
-- valcorin-server --upgrade-database (and valcorin-web --upgrade-database) run the project's parts
-- alone on an older database that has only the thirteen tables.

CREATE TABLE Systems_Info (
    SyI_Serialnumber TEXT,
    SyI_Model TEXT,
    SyI_Softver TEXT,
    SyI_Hardver TEXT,
    SyI_Commport INTEGER,
    SyI_Aux1 TEXT,
    SyI_Baudrate INTEGER,
    SyI_Locationnumber INTEGER,
    SyI_Systemname TEXT,
    SyI_Online INTEGER,
    SyI_Used INTEGER,
    SyI_SecurityPIN TEXT,
    SyI_EventsTable_Lastpagesn INTEGER,
    SyI_EventsTable_Pagebyteswritt INTEGER,
    SyI_EventsTable_LastrecSN INTEGER
);
CREATE INDEX ix_systems_info ON Systems_Info (SyI_Serialnumber);
CREATE INDEX ix_systems_info2 ON Systems_Info (SyI_Used);

CREATE TABLE Sensors_Info (
    SeI_SyI_Serialnumber TEXT,
    SeI_Sensornumber INTEGER,
    SeI_Sensortype INTEGER,
    SeI_Sensorname TEXT,
    SeI_Maxlimit REAL,
    SeI_Minlimit REAL,
    SeI_Maxlimitused INTEGER,
    SeI_Minlimitused INTEGER,
    SeI_Used INTEGER,
    SeI_RecordsTable_Lastpagesn INTEGER,
    SeI_RecordsTable_Pagebyteswrit INTEGER,
    SeI_RecordsTable_LastrecSN INTEGER
);
CREATE INDEX ix_sensors_info ON Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber);

CREATE TABLE Powermonitoring_Info (
    PmI_SyI_Serialnumber TEXT,
    PmI_Powernumber INTEGER,
    PmI_Powername TEXT,
    PmI_Used INTEGER
);
CREATE INDEX ix_powermonitoring_info ON Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber);

CREATE TABLE Systems_Current_Condition (
    SyCC_SyI_Serialnumber TEXT,
    SyCC_Alarmcondition INTEGER,
    SyCC_RelayBcondition INTEGER,
    SyCC_Inacall INTEGER,
    SyCC_Rtc DATETIME
);
CREATE INDEX ix_systems_current_condition ON Systems_Current_Condition (SyCC_SyI_Serialnumber);

CREATE TABLE Sensors_Current_Condition (
    SeCC_SyI_Serialnumber TEXT,
    SeCC_Sensornumber INTEGER,
    SeCC_Currvalue REAL,
    SeCC_Outofbounds INTEGER,
    SeCC_Notpowered INTEGER,
    SeCC_Alarmcondition INTEGER
);
CREATE INDEX ix_sensors_current_condition ON Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber);

CREATE TABLE Powermonitoring_Current_Condit (
    PmCC_SyI_Serialnumber TEXT,
    PmCC_Powernumber INTEGER,
    PmCC_Powerfault INTEGER,
    PmCC_Powercondition INTEGER
);
CREATE INDEX ix_powermonitoring_current_con ON Powermonitoring_Current_Condit (PmCC_SyI_Serialnumber, PmCC_Powernumber);

CREATE TABLE Systems_Faults (
    SyF_SyI_Serialnumber TEXT,
    SyF_Faulttype INTEGER,
    SyF_Faultinfo TEXT
);
CREATE INDEX ix_systems_faults ON Systems_Faults (SyF_SyI_Serialnumber);

CREATE TABLE Sensors_Events (
    SeE_SyI_Serialnumber TEXT,
    SeE_Sensornumber INTEGER,
    SeE_Eventnumber INTEGER,
    SeE_Eventtype INTEGER,
    SeE_Recordedvalue REAL,
    SeE_BeforeCounter INTEGER,
    SeE_Recordeddatetime DATETIME,
    SeE_Recipients INTEGER
);
CREATE INDEX ix_sensors_events ON Sensors_Events (SeE_SyI_Serialnumber, SeE_Sensornumber);

CREATE TABLE Powermonitoring_Events (
    PmE_SyI_Serialnumber TEXT,
    PmE_Eventnumber INTEGER,
    PmE_Eventpowercondition INTEGER,
    PmE_BeforeCounter INTEGER,
    PmE_Recordeddatetime DATETIME,
    PmE_Recipients INTEGER
);
CREATE INDEX ix_powermonitoring_events ON Powermonitoring_Events (PmE_SyI_Serialnumber);

CREATE TABLE Records (
    Rec_SyI_Serialnumber TEXT,
    Rec_SeI_Sensornumber INTEGER,
    Rec_Datetime DATETIME,
    Rec_Value REAL,
    Rec_Sensortype INTEGER,
    Rec_SensRecSN INTEGER
);
CREATE INDEX ix_records ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber);

CREATE TABLE Events_1 (
    Event_SyI_Serialnumber TEXT,
    Event_EventSource INTEGER,
    Event_Datetime DATETIME,
    Event_Value REAL,
    Event_Condition INTEGER,
    Event_SeI_Sensortype INTEGER,
    Event_Info1 TEXT,
    Event_Ack INTEGER,
    Event_SystemEventSN INTEGER
);
CREATE INDEX ix_events_1 ON Events_1 (Event_SyI_Serialnumber);

CREATE TABLE Terminal_Requests (
    TrmReq_SyI_Serialnumber TEXT,
    TrmReq_Requesttype INTEGER,
    TrmReq_Attributes TEXT,
    TrmReq_Requestreply INTEGER,
    TrmReq_Requestcompleted INTEGER
);
CREATE INDEX ix_terminal_requests ON Terminal_Requests (TrmReq_Requestcompleted);

CREATE TABLE Terminal_Ping_Requests (
    TrmPingReq_Served INTEGER
);
CREATE INDEX ix_terminal_ping_requests ON Terminal_Ping_Requests (TrmPingReq_Served);

-- == The audit trail
-- Who did what, when, from which program, one chain of entries. Each entry's AT_Hash is the
-- SHA-256 over the previous entry's hash and the entry's own content, so an entry changed,
-- removed or inserted afterwards breaks the chain (valcorin-server --verify-audit).
-- AT_Time: UTC, YYYY-MM-DDTHH:MM:SS.zzzZ. AT_Previous, AT_Hash: 64 hexadecimal digits.
-- Every statement of this part and the next may run again on a database that has them.

CREATE TABLE IF NOT EXISTS Audit_Trail (
    AT_Seq INTEGER NOT NULL PRIMARY KEY,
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
    SU_Name TEXT NOT NULL UNIQUE,
    SU_Role INTEGER NOT NULL,
    SU_Password TEXT NOT NULL,
    SU_Disabled INTEGER NOT NULL DEFAULT 0,
    SU_Created DATETIME
);

-- SS_Token: the SHA-256 of the session cookie, in hexadecimal. The cookie itself is never stored.
CREATE TABLE IF NOT EXISTS Station_Sessions (
    SS_Token TEXT NOT NULL UNIQUE,
    SS_User TEXT NOT NULL,
    SS_Csrf TEXT NOT NULL,
    SS_Created DATETIME,
    SS_LastSeen DATETIME,
    SS_Address TEXT
);
CREATE INDEX IF NOT EXISTS ix_station_sessions_user ON Station_Sessions (SS_User);

-- A user name whose passwords failed too often is locked for a while, on every station of the
-- database, until its time is over or an administrator lifts it (the users page, valcorin-web
-- --unlock). Times in UTC.
CREATE TABLE IF NOT EXISTS Station_Login_Locks (
    SLL_Name TEXT NOT NULL UNIQUE,
    SLL_Failures INTEGER NOT NULL,
    SLL_Since DATETIME NOT NULL,
    SLL_Until DATETIME
);

-- The alarms (docs/alarms.md): one row per condition, ever, under its key ("sensor-out/SERIAL/4",
-- "offline/SERIAL", "server-silent" …), written by the stations' alarm engine and acknowledged or
-- shelved by operators; AL_State: normal, unack, acked, rtn-unack. Times in UTC.
CREATE TABLE IF NOT EXISTS Alarms (
    AL_Id INTEGER PRIMARY KEY,
    AL_Key TEXT NOT NULL UNIQUE,
    AL_Kind TEXT NOT NULL,
    AL_Serial TEXT,
    AL_Point INTEGER,
    AL_State TEXT NOT NULL,
    AL_Active INTEGER NOT NULL DEFAULT 0,
    AL_Seen DATETIME,
    AL_Activation INTEGER NOT NULL DEFAULT 0,
    AL_ActiveSince DATETIME,
    AL_ClearedAt DATETIME,
    AL_Text TEXT,
    AL_Value TEXT,
    AL_AckBy TEXT,
    AL_AckAt DATETIME,
    AL_AckNote TEXT,
    AL_ShelvedBy TEXT,
    AL_ShelvedAt DATETIME,
    AL_ShelvedUntil DATETIME,
    AL_ShelveReason TEXT,
    AL_Changed DATETIME NOT NULL
);
CREATE INDEX IF NOT EXISTS ix_alarms_serial ON Alarms (AL_Serial);

-- What happened to each alarm, appended and never changed: AJ_Event active, cleared, ack, shelved,
-- unshelved, notified, notify-failed; AJ_Person null for the station's own doing; AJ_Details JSON.
CREATE TABLE IF NOT EXISTS Alarm_Journal (
    AJ_Id INTEGER PRIMARY KEY,
    AJ_Alarm INTEGER NOT NULL REFERENCES Alarms (AL_Id),
    AJ_Time DATETIME NOT NULL,
    AJ_Event TEXT NOT NULL,
    AJ_Activation INTEGER NOT NULL,
    AJ_Person TEXT,
    AJ_Details TEXT
);
CREATE INDEX IF NOT EXISTS ix_alarm_journal_alarm ON Alarm_Journal (AJ_Alarm, AJ_Time);

-- A sensor's records by time, with their values: the history, its export and the period report read
-- a sensor's period from the index alone. It replaces the narrower index of earlier versions.
CREATE INDEX IF NOT EXISTS ix_records_time_value ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value);
DROP INDEX IF EXISTS ix_records_time;

-- The notifications (docs/alarms.md): their set-up, kept by administrators, and their delivery: what
-- the planner decided each recipient must be told (a notice), and the outbox of messages, each sent
-- by the one station that claims it. Times in UTC.
CREATE TABLE IF NOT EXISTS Alarm_Recipients (
    ARc_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ARc_Name TEXT NOT NULL,
    ARc_Email TEXT,
    ARc_Webhook TEXT,
    ARc_Secret TEXT,
    ARc_Schedule INTEGER,
    ARc_Disabled INTEGER NOT NULL DEFAULT 0
);
-- ASc_Periods: {"sunday": [["HH:MM","HH:MM"], …], …}, up to two periods a day.
CREATE TABLE IF NOT EXISTS Alarm_Schedules (
    ASc_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ASc_Name TEXT NOT NULL,
    ASc_Periods TEXT NOT NULL
);
-- APo_Steps: [{"recipients": [ARc_Id, …], "waitMinutes": n}, …]; APo_Until: ack or clear.
CREATE TABLE IF NOT EXISTS Alarm_Policies (
    APo_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    APo_Name TEXT NOT NULL,
    APo_Steps TEXT NOT NULL,
    APo_RepeatMinutes INTEGER NOT NULL DEFAULT 0,
    APo_Until TEXT NOT NULL DEFAULT 'ack'
);
-- ARu_Kinds: a JSON list of alarm kinds; null: any.
CREATE TABLE IF NOT EXISTS Alarm_Rules (
    ARu_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ARu_Name TEXT NOT NULL,
    ARu_Order INTEGER NOT NULL DEFAULT 0,
    ARu_Serial TEXT,
    ARu_Point INTEGER,
    ARu_Kinds TEXT,
    ARu_DelaySeconds INTEGER NOT NULL DEFAULT 0,
    ARu_NotifyClear INTEGER NOT NULL DEFAULT 0,
    ARu_Policy INTEGER NOT NULL,
    ARu_Disabled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS Alarm_Maintenance (
    AMa_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    AMa_Serial TEXT,
    AMa_From DATETIME NOT NULL,
    AMa_To DATETIME NOT NULL,
    AMa_Reason TEXT,
    AMa_By TEXT
);
-- One notice per rule, recipient, alarm activation, event, step and repeat: two stations never plan
-- one twice. ANo_Skipped: the recipient was off call or disabled at the step; ANo_Message: the
-- AOu_Batch of the message that told it (null: not yet).
CREATE TABLE IF NOT EXISTS Alarm_Notices (
    ANo_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ANo_Recipient INTEGER NOT NULL,
    ANo_Alarm INTEGER NOT NULL,
    ANo_Activation INTEGER NOT NULL,
    ANo_Event TEXT NOT NULL,
    ANo_Rule INTEGER NOT NULL,
    ANo_Step INTEGER NOT NULL,
    ANo_Repeat INTEGER NOT NULL DEFAULT 0,
    ANo_Skipped INTEGER NOT NULL DEFAULT 0,
    ANo_Created DATETIME NOT NULL,
    ANo_Message INTEGER,
    UNIQUE (ANo_Rule, ANo_Recipient, ANo_Alarm, ANo_Activation, ANo_Event, ANo_Step, ANo_Repeat)
);
CREATE INDEX IF NOT EXISTS ix_alarm_notices_alarm ON Alarm_Notices (ANo_Alarm, ANo_Activation);
CREATE INDEX IF NOT EXISTS ix_alarm_notices_message ON Alarm_Notices (ANo_Message, ANo_Recipient);
-- One message to one recipient on one channel (email, webhook). AOu_Key: its idempotency key;
-- AOu_Batch: the AOu_Id of the first row of the message's channels (null: a test message).
-- AOu_State: pending, sent, failed (given up).
CREATE TABLE IF NOT EXISTS Alarm_Outbox (
    AOu_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    AOu_Key TEXT NOT NULL UNIQUE,
    AOu_Batch INTEGER,
    AOu_Recipient INTEGER NOT NULL,
    AOu_Channel TEXT NOT NULL,
    AOu_Subject TEXT,
    AOu_Text TEXT,
    AOu_Html TEXT,
    AOu_Payload TEXT,
    AOu_Created DATETIME NOT NULL,
    AOu_State TEXT NOT NULL DEFAULT 'pending',
    AOu_Attempts INTEGER NOT NULL DEFAULT 0,
    AOu_NextTry DATETIME,
    AOu_ClaimedBy TEXT,
    AOu_ClaimedUntil DATETIME,
    AOu_SentAt DATETIME,
    AOu_LastError TEXT
);
CREATE INDEX IF NOT EXISTS ix_alarm_outbox_due ON Alarm_Outbox (AOu_State, AOu_NextTry);
CREATE INDEX IF NOT EXISTS ix_alarm_outbox_recipient ON Alarm_Outbox (AOu_Recipient, AOu_Created);
