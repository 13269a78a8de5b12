-- The tables shared by the server and the operator terminals (SQLite database file).
-- Date-times are kept as the text YYYY-MM-DD HH:MM:SS; reals as REAL.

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
