#pragma once

#include <QtGlobal>

#include <array>

// The commands of the loggers' protocol, in one place: every code the server sends and every code
// a logger knows, with N, the payload length of its reply (the payload's checksum byte included,
// so the data part is N - 1 bytes). The frame layer, the scan sections, the registration, the
// settings editor and the logger simulator all take their codes and lengths from here.
namespace devlink {
namespace command {

inline constexpr quint8 SensorConfiguration = 1; // one sensor's configuration, byte 1 = sensor index
inline constexpr quint8 PowerConfiguration = 2;  // the power monitoring's configuration
inline constexpr quint8 ReadHalfPage = 3;        // half a 528-byte memory page
inline constexpr quint8 SwitchRelayB = 6;
inline constexpr quint8 Identify = 7; // versions, serial number at payload 16, system number at 32
inline constexpr quint8 SetSystemAlarm = 9;
inline constexpr quint8 ProgrammingStatus = 10; // status after a settings upload
inline constexpr quint8 ProgrammingMode = 11;   // enter programming mode; the one ByteMode command
inline constexpr quint8 Model = 14;
inline constexpr quint8 SensorTypes = 15;
inline constexpr quint8 SetClock = 19;
inline constexpr quint8 SettingsPage = 20; // one 256-byte page of the settings image
inline constexpr quint8 ReadStatus = 21;   // live status
inline constexpr quint8 ReadSensorEvents = 22;
inline constexpr quint8 ReadPowerEvents = 23;
inline constexpr quint8 ReadMemoryPointers = 24;
inline constexpr quint8 ReadMemoryPointer = 25; // one pointer entry, byte 1 = memory channel
inline constexpr quint8 SetSensorAlarm = 32;

} // namespace command

// The logger's firmware knows these codes; the ones without a name above are not sent by the
// server but have fixed lengths all the same.
struct CommandLength {
    quint8 code;
    int replyLength;
};
inline constexpr std::array<CommandLength, 26> Commands = {{
    {command::SensorConfiguration, 101},
    {command::PowerConfiguration, 28},
    {command::ReadHalfPage, 265},
    {4, 16},
    {5, 2},
    {command::SwitchRelayB, 2},
    {command::Identify, 34},
    {8, 10},
    {command::SetSystemAlarm, 2},
    {command::ProgrammingStatus, 16},
    {command::ProgrammingMode, 2},
    {12, 11},
    {13, 4},
    {command::Model, 33},
    {command::SensorTypes, 21},
    {16, 20},
    {17, 40},
    {18, 11},
    {command::SetClock, 2},
    {command::SettingsPage, 258},
    {command::ReadStatus, 76},
    {command::ReadSensorEvents, 261},
    {command::ReadPowerEvents, 12},
    {command::ReadMemoryPointers, 211},
    {command::ReadMemoryPointer, 11},
    {command::SetSensorAlarm, 2},
}};

// N for a command; 0 for a code the loggers do not know.
constexpr int ReplyLength(quint8 code) {
    for (const CommandLength& c : Commands) {
        if (c.code == code)
            return c.replyLength;
    }
    return 0;
}

} // namespace devlink
