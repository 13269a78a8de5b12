/*
 * Gives every shared table and the columns the scan uses a compile-time name. Thirteen table names
 * are declared. LiveTables lists eight of them and leaves out the four Info tables, Records and
 * Events_1. Its declared size of 8 must match its list: a ninth entry does not compile, and a
 * missing one would leave a null pointer in the last slot. Being inline constexpr, each name has a
 * single definition across every translation unit that includes the header.
 */
#pragma once

#include <array>

// The tables shared with the operator terminals. The server never creates them; the scripts under
// schema/ do. Several names are cut at 30 characters: the cut forms are the names.
namespace db::table {

// The Info tables are the only ones not in LiveTables, together with Records and Events_1, so they
// survive a start.
inline constexpr const char* SystemsInfo = "Systems_Info";
inline constexpr const char* SensorsInfo = "Sensors_Info";
inline constexpr const char* PowermonitoringInfo = "Powermonitoring_Info";
inline constexpr const char* SystemsCurrentCondition = "Systems_Current_Condition";
inline constexpr const char* SensorsCurrentCondition = "Sensors_Current_Condition";
// This name is exactly 30 characters and is used in its cut form, as are its columns' table
// comment and the two Pagebytes columns below.
inline constexpr const char* PowermonitoringCurrentCondit = "Powermonitoring_Current_Condit";
inline constexpr const char* SystemsFaults = "Systems_Faults";
inline constexpr const char* SensorsEvents = "Sensors_Events";
inline constexpr const char* PowermonitoringEvents = "Powermonitoring_Events";
// The Records table is kept across starts; its rows carry their own sensor type in Rec_Sensortype.
inline constexpr const char* Records = "Records";
// Its rows are what LoggedEventRow in RowTexts.h holds and what eventWords puts into words.
inline constexpr const char* Events1 = "Events_1";
inline constexpr const char* TerminalRequests = "Terminal_Requests";
// This is the last entry of LiveTables, so it is emptied last.
inline constexpr const char* TerminalPingRequests = "Terminal_Ping_Requests";

// The live and request tables, emptied at every start in this order.
inline constexpr std::array<const char*, 8> LiveTables = {
    PowermonitoringCurrentCondit, PowermonitoringEvents, SensorsCurrentCondition, SensorsEvents,
    SystemsCurrentCondition,      SystemsFaults,         TerminalRequests,        TerminalPingRequests,
};

} // namespace db::table

// The columns the scan writes and reads by name, each under its own name: a name mistyped in the
// code does not compile, where as text it would only fail at run time.
namespace db::column {

// Systems_Info
inline constexpr const char* SyI_Aux1 = "SyI_Aux1";
inline constexpr const char* SyI_Commport = "SyI_Commport";
inline constexpr const char* SyI_EventsTable_Lastpagesn = "SyI_EventsTable_Lastpagesn";
inline constexpr const char* SyI_EventsTable_LastrecSN = "SyI_EventsTable_LastrecSN";
// This name is cut at 30 characters, so the stored name ends in "writt".
inline constexpr const char* SyI_EventsTable_Pagebyteswritt = "SyI_EventsTable_Pagebyteswritt";
inline constexpr const char* SyI_Model = "SyI_Model";
inline constexpr const char* SyI_Serialnumber = "SyI_Serialnumber";

// Sensors_Info
inline constexpr const char* SeI_RecordsTable_Lastpagesn = "SeI_RecordsTable_Lastpagesn";
inline constexpr const char* SeI_RecordsTable_LastrecSN = "SeI_RecordsTable_LastrecSN";
// This name is cut at 30 characters and ends in "writ", one letter shorter than the Systems_Info
// counterpart above.
inline constexpr const char* SeI_RecordsTable_Pagebyteswrit = "SeI_RecordsTable_Pagebyteswrit";
inline constexpr const char* SeI_Sensornumber = "SeI_Sensornumber";
inline constexpr const char* SeI_Sensortype = "SeI_Sensortype";
// A column that carries another table's key embeds that table's prefix: SeI_SyI_Serialnumber holds
// the value of SyI_Serialnumber.
inline constexpr const char* SeI_SyI_Serialnumber = "SeI_SyI_Serialnumber";

// Powermonitoring_Info
inline constexpr const char* PmI_Powernumber = "PmI_Powernumber";
// The serial number links a mains monitor to its logger, as the SyI_ infix shows.
inline constexpr const char* PmI_SyI_Serialnumber = "PmI_SyI_Serialnumber";

// Systems_Current_Condition
inline constexpr const char* SyCC_Alarmcondition = "SyCC_Alarmcondition";
// The current-condition columns live in LiveTables, so their values hold only since the last
// start.
inline constexpr const char* SyCC_Inacall = "SyCC_Inacall";
inline constexpr const char* SyCC_RelayBcondition = "SyCC_RelayBcondition";
inline constexpr const char* SyCC_Rtc = "SyCC_Rtc";
inline constexpr const char* SyCC_SyI_Serialnumber = "SyCC_SyI_Serialnumber";

// Sensors_Current_Condition
inline constexpr const char* SeCC_Alarmcondition = "SeCC_Alarmcondition";
// This holds a reading in the sensor's raw value; valueText adds the unit from the sensor type.
inline constexpr const char* SeCC_Currvalue = "SeCC_Currvalue";
inline constexpr const char* SeCC_Notpowered = "SeCC_Notpowered";
inline constexpr const char* SeCC_Outofbounds = "SeCC_Outofbounds";
inline constexpr const char* SeCC_Sensornumber = "SeCC_Sensornumber";
inline constexpr const char* SeCC_SyI_Serialnumber = "SeCC_SyI_Serialnumber";

// Powermonitoring_Current_Condit
inline constexpr const char* PmCC_Powercondition = "PmCC_Powercondition";
inline constexpr const char* PmCC_Powerfault = "PmCC_Powerfault";
inline constexpr const char* PmCC_Powernumber = "PmCC_Powernumber";
inline constexpr const char* PmCC_SyI_Serialnumber = "PmCC_SyI_Serialnumber";

// Systems_Faults
inline constexpr const char* SyF_Faultinfo = "SyF_Faultinfo";
// Together with SyF_Faultinfo, this is what faultText takes: type 1 a sensor with the info as its
// number, anything else a system fault.
inline constexpr const char* SyF_Faulttype = "SyF_Faulttype";
inline constexpr const char* SyF_SyI_Serialnumber = "SyF_SyI_Serialnumber";

// Sensors_Events
inline constexpr const char* SeE_BeforeCounter = "SeE_BeforeCounter";
inline constexpr const char* SeE_Eventnumber = "SeE_Eventnumber";
// sensorEventText reads this value: 1 outside limits, anything else back within.
inline constexpr const char* SeE_Eventtype = "SeE_Eventtype";
inline constexpr const char* SeE_Recipients = "SeE_Recipients";
inline constexpr const char* SeE_Recordeddatetime = "SeE_Recordeddatetime";
inline constexpr const char* SeE_Recordedvalue = "SeE_Recordedvalue";
inline constexpr const char* SeE_Sensornumber = "SeE_Sensornumber";
inline constexpr const char* SeE_SyI_Serialnumber = "SeE_SyI_Serialnumber";

// Powermonitoring_Events
inline constexpr const char* PmE_BeforeCounter = "PmE_BeforeCounter";
inline constexpr const char* PmE_Eventnumber = "PmE_Eventnumber";
// This is the condition byte that powerEventText shows as a number.
inline constexpr const char* PmE_Eventpowercondition = "PmE_Eventpowercondition";
inline constexpr const char* PmE_Recipients = "PmE_Recipients";
inline constexpr const char* PmE_Recordeddatetime = "PmE_Recordeddatetime";
inline constexpr const char* PmE_SyI_Serialnumber = "PmE_SyI_Serialnumber";

// Records
inline constexpr const char* Rec_Datetime = "Rec_Datetime";
inline constexpr const char* Rec_SeI_Sensornumber = "Rec_SeI_Sensornumber";
inline constexpr const char* Rec_SensRecSN = "Rec_SensRecSN";
// This is a database sensor type code, read with sensorTypeOf.
inline constexpr const char* Rec_Sensortype = "Rec_Sensortype";
inline constexpr const char* Rec_SyI_Serialnumber = "Rec_SyI_Serialnumber";
inline constexpr const char* Rec_Value = "Rec_Value";

// Events_1
inline constexpr const char* Event_Ack = "Event_Ack";
inline constexpr const char* Event_Condition = "Event_Condition";
inline constexpr const char* Event_Datetime = "Event_Datetime";
// eventWords branches on this value: 1..20 a sensor, 21 the mains, 22..25 the logger itself,
// anything else unknown.
inline constexpr const char* Event_EventSource = "Event_EventSource";
inline constexpr const char* Event_Info1 = "Event_Info1";
// This is the sensor type at the time of the event, so a later change of the sensor's type does
// not alter how old events are shown.
inline constexpr const char* Event_SeI_Sensortype = "Event_SeI_Sensortype";
inline constexpr const char* Event_SyI_Serialnumber = "Event_SyI_Serialnumber";
inline constexpr const char* Event_SystemEventSN = "Event_SystemEventSN";
inline constexpr const char* Event_Value = "Event_Value";

// Terminal_Requests
inline constexpr const char* TrmReq_Attributes = "TrmReq_Attributes";
inline constexpr const char* TrmReq_Requestcompleted = "TrmReq_Requestcompleted";
// requestReplyText puts this value into words; codes 1..6 are known.
inline constexpr const char* TrmReq_Requestreply = "TrmReq_Requestreply";
inline constexpr const char* TrmReq_Requesttype = "TrmReq_Requesttype";
inline constexpr const char* TrmReq_SyI_Serialnumber = "TrmReq_SyI_Serialnumber";

} // namespace db::column
