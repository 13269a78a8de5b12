#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <array>

namespace sim {

// One nine-byte slot of the event log: kind byte K, data bytes D1 and D2, the time stamp (hour,
// minute, day, month, year - 2000) and the summer-time flag.
using LogSlot = std::array<char, 9>;

// A sensor reading that left its limits (inAlarm, source = sensor, condition 1) or came back
// (condition 0): K = sensor index (0..19), plus 0x20 when in alarm; D1, D2 the value in tenths.
LogSlot SensorReadingEvent(int sensorIndex, bool inAlarm, double value, qint64 standardSeconds);
// A change of the system condition (the mains state byte): K = 0x40, D1 = condition.
LogSlot SystemConditionEvent(quint8 condition, qint64 standardSeconds);
// The sensors now reporting a fault: bit n-1 = sensor n. K = 0x60 with sensors 17..20 in bits
// 0..3, D1 sensors 9..16, D2 sensors 1..8.
LogSlot SensorFaultsEvent(quint32 sensorBits, qint64 standardSeconds);
// The system faults now reported (bits 0..15): K = 0x7C, D1 bits 0..7, D2 bits 8..15.
LogSlot SystemFaultsEvent(quint16 faultBits, qint64 standardSeconds);
// A happening of the logger itself with two numbers: K = 0x78.
LogSlot SystemHappeningEvent(quint8 what, quint8 detail, qint64 standardSeconds);
// A telephone notification: K = 0x70, D1 = telephone index (0..7) x 32 + sensor index (0..31),
// D2 = the outcome.
LogSlot NotificationEvent(int telephone, int sensorIndex, quint8 outcome, qint64 standardSeconds);

// What the logger's happenings (kind 0x78) mean in this simulator: D1 says what, D2 details it.
namespace Happening {
inline constexpr quint8 PowerUp = 1;        // D2 0
inline constexpr quint8 SettingsStored = 2; // D2 the system number
inline constexpr quint8 ClockSet = 3;       // D2 0
inline constexpr quint8 MemoryCheck = 4;    // D2 0
} // namespace Happening

// One pending event slot of a sensor or of the power monitoring (reported by commands 22 and 23).
struct EventSlot {
    bool present = false;
    bool type = false;    // sensors: 1 = out of limits, 0 = back within
    bool counter = false; // carries a counter (the clock was not valid) instead of a time stamp
    quint32 count = 0;
    QDateTime time;
    double value = 0;     // sensors
    quint8 condition = 0; // power monitoring
    qint64 clearAt = 0;   // standard minute at which the logger has delivered it
};

using SensorEventSlots = std::array<EventSlot, 2>;

// The 260 bytes of the sensor-event answer: 13 bytes per sensor 1..20 (flags, then per event a
// counter or packed time stamp and the value in tenths).
QByteArray EncodeSensorEvents(const std::array<SensorEventSlots, 20>& slots);
// The 11 bytes of the power-event answer.
QByteArray EncodePowerEvents(const SensorEventSlots& slots);

} // namespace sim
