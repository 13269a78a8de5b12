#pragma once

#include <array>

// The tables shared with the operator terminals. The server never creates them; the scripts under
// schema/ do. Several names are cut at 30 characters: the cut forms are the names.
namespace db::table {

inline constexpr const char* SystemsInfo = "Systems_Info";
inline constexpr const char* SensorsInfo = "Sensors_Info";
inline constexpr const char* PowermonitoringInfo = "Powermonitoring_Info";
inline constexpr const char* SystemsCurrentCondition = "Systems_Current_Condition";
inline constexpr const char* SensorsCurrentCondition = "Sensors_Current_Condition";
inline constexpr const char* PowermonitoringCurrentCondit = "Powermonitoring_Current_Condit";
inline constexpr const char* SystemsFaults = "Systems_Faults";
inline constexpr const char* SensorsEvents = "Sensors_Events";
inline constexpr const char* PowermonitoringEvents = "Powermonitoring_Events";
inline constexpr const char* Records = "Records";
inline constexpr const char* Events1 = "Events_1";
inline constexpr const char* TerminalRequests = "Terminal_Requests";
inline constexpr const char* TerminalPingRequests = "Terminal_Ping_Requests";

// The live and request tables, emptied at every start in this order.
inline constexpr std::array<const char*, 8> LiveTables = {
    PowermonitoringCurrentCondit, PowermonitoringEvents, SensorsCurrentCondition, SensorsEvents,
    SystemsCurrentCondition,      SystemsFaults,         TerminalRequests,        TerminalPingRequests,
};

} // namespace db::table
