-- The tables of a VALCORIN database (Oracle, user valcorin): the thirteen shared by the server and
-- the operator terminals, then the project's own under a heading "-- == ...": the audit trail (the
-- web station does not run on Oracle). A new database takes the whole file;
-- valcorin-server --upgrade-database runs the project's part alone on an older database.

CREATE TABLE Systems_Info (
    SyI_Serialnumber VARCHAR2(255),
    SyI_Model VARCHAR2(255),
    SyI_Softver VARCHAR2(255),
    SyI_Hardver VARCHAR2(255),
    SyI_Commport NUMBER(3),
    SyI_Aux1 VARCHAR2(255),
    SyI_Baudrate NUMBER(10),
    SyI_Locationnumber NUMBER(5),
    SyI_Systemname VARCHAR2(255),
    SyI_Online NUMBER(3),
    SyI_Used NUMBER(5),
    SyI_SecurityPIN VARCHAR2(255),
    SyI_EventsTable_Lastpagesn NUMBER(10),
    SyI_EventsTable_Pagebyteswritt NUMBER(5),
    SyI_EventsTable_LastrecSN NUMBER(10)
);
CREATE INDEX ix_systems_info ON Systems_Info (SyI_Serialnumber);
CREATE INDEX ix_systems_info2 ON Systems_Info (SyI_Used);

CREATE TABLE Sensors_Info (
    SeI_SyI_Serialnumber VARCHAR2(255),
    SeI_Sensornumber NUMBER(5),
    SeI_Sensortype NUMBER(3),
    SeI_Sensorname VARCHAR2(255),
    SeI_Maxlimit BINARY_FLOAT,
    SeI_Minlimit BINARY_FLOAT,
    SeI_Maxlimitused NUMBER(5),
    SeI_Minlimitused NUMBER(5),
    SeI_Used NUMBER(3),
    SeI_RecordsTable_Lastpagesn NUMBER(10),
    SeI_RecordsTable_Pagebyteswrit NUMBER(5),
    SeI_RecordsTable_LastrecSN NUMBER(10)
);
CREATE INDEX ix_sensors_info ON Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber);

CREATE TABLE Powermonitoring_Info (
    PmI_SyI_Serialnumber VARCHAR2(255),
    PmI_Powernumber NUMBER(5),
    PmI_Powername VARCHAR2(255),
    PmI_Used NUMBER(3)
);
CREATE INDEX ix_powermonitoring_info ON Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber);

CREATE TABLE Systems_Current_Condition (
    SyCC_SyI_Serialnumber VARCHAR2(255),
    SyCC_Alarmcondition NUMBER(3),
    SyCC_RelayBcondition NUMBER(3),
    SyCC_Inacall NUMBER(5),
    SyCC_Rtc DATE
);
CREATE INDEX ix_systems_current_condition ON Systems_Current_Condition (SyCC_SyI_Serialnumber);

CREATE TABLE Sensors_Current_Condition (
    SeCC_SyI_Serialnumber VARCHAR2(255),
    SeCC_Sensornumber NUMBER(5),
    SeCC_Currvalue BINARY_FLOAT,
    SeCC_Outofbounds NUMBER(5),
    SeCC_Notpowered NUMBER(5),
    SeCC_Alarmcondition NUMBER(5)
);
CREATE INDEX ix_sensors_current_condition ON Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber);

CREATE TABLE Powermonitoring_Current_Condit (
    PmCC_SyI_Serialnumber VARCHAR2(255),
    PmCC_Powernumber NUMBER(5),
    PmCC_Powerfault NUMBER(5),
    PmCC_Powercondition NUMBER(5)
);
CREATE INDEX ix_powermonitoring_current_con ON Powermonitoring_Current_Condit (PmCC_SyI_Serialnumber, PmCC_Powernumber);

CREATE TABLE Systems_Faults (
    SyF_SyI_Serialnumber VARCHAR2(255),
    SyF_Faulttype NUMBER(5),
    SyF_Faultinfo VARCHAR2(255)
);
CREATE INDEX ix_systems_faults ON Systems_Faults (SyF_SyI_Serialnumber);

CREATE TABLE Sensors_Events (
    SeE_SyI_Serialnumber VARCHAR2(255),
    SeE_Sensornumber NUMBER(5),
    SeE_Eventnumber NUMBER(5),
    SeE_Eventtype NUMBER(5),
    SeE_Recordedvalue BINARY_FLOAT,
    SeE_BeforeCounter NUMBER(10),
    SeE_Recordeddatetime DATE,
    SeE_Recipients NUMBER(5)
);
CREATE INDEX ix_sensors_events ON Sensors_Events (SeE_SyI_Serialnumber, SeE_Sensornumber);

CREATE TABLE Powermonitoring_Events (
    PmE_SyI_Serialnumber VARCHAR2(255),
    PmE_Eventnumber NUMBER(5),
    PmE_Eventpowercondition NUMBER(3),
    PmE_BeforeCounter NUMBER(10),
    PmE_Recordeddatetime DATE,
    PmE_Recipients NUMBER(5)
);
CREATE INDEX ix_powermonitoring_events ON Powermonitoring_Events (PmE_SyI_Serialnumber);

CREATE TABLE Records (
    Rec_SyI_Serialnumber VARCHAR2(255),
    Rec_SeI_Sensornumber NUMBER(5),
    Rec_Datetime DATE,
    Rec_Value BINARY_FLOAT,
    Rec_Sensortype NUMBER(3),
    Rec_SensRecSN NUMBER(10)
);
CREATE INDEX ix_records ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber);

CREATE TABLE Events_1 (
    Event_SyI_Serialnumber VARCHAR2(255),
    Event_EventSource NUMBER(5),
    Event_Datetime DATE,
    Event_Value BINARY_FLOAT,
    Event_Condition NUMBER(3),
    Event_SeI_Sensortype NUMBER(3),
    Event_Info1 VARCHAR2(255),
    Event_Ack NUMBER(5),
    Event_SystemEventSN NUMBER(10)
);
CREATE INDEX ix_events_1 ON Events_1 (Event_SyI_Serialnumber);

CREATE TABLE Terminal_Requests (
    TrmReq_SyI_Serialnumber VARCHAR2(255),
    TrmReq_Requesttype NUMBER(5),
    TrmReq_Attributes VARCHAR2(255),
    TrmReq_Requestreply NUMBER(5),
    TrmReq_Requestcompleted NUMBER(5)
);
CREATE INDEX ix_terminal_requests ON Terminal_Requests (TrmReq_Requestcompleted);

CREATE TABLE Terminal_Ping_Requests (
    TrmPingReq_Served NUMBER(5)
);
CREATE INDEX ix_terminal_ping_requests ON Terminal_Ping_Requests (TrmPingReq_Served);

-- == The audit trail
-- As in sqlite.sql and postgresql.sql. Oracle knows no IF NOT EXISTS: this part runs only on a
-- database without the table.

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
