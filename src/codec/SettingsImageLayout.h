#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The logger's 4096-byte settings memory: its two layouts, where every field lies, the mirrors and
// the image checksum. Pure constants and small functions, shared by the registry, the editor and the
// logger simulator.
namespace registry {

inline constexpr int ImageSize = 4096;
inline constexpr int ImagePageSize = 256;
inline constexpr int ImagePageCount = ImageSize / ImagePageSize;

inline constexpr int NameFieldSize = 25;      // at most 24 code bytes and the 0 byte
inline constexpr int TelephoneFieldSize = 22; // up to 21 characters and the 0 byte
inline constexpr int CodeFieldSize = 9;       // 4..8 digits and the 0 byte
inline constexpr int TelephoneCount = 4;
inline constexpr int ScheduleDays = 7;
inline constexpr int ScheduleDayBytes = 8; // start hour, start minute, end hour, end minute; twice
inline constexpr quint8 ScheduleTimeNotSet = 255;

// The layout flag: 0 twenty-sensor layout ("VALCORIN-1" models), 1 eight-sensor layout.
enum class Layout : quint8 { TwentySensor = 0, EightSensor = 1 };

// The layout of a logger whose model text is given: twenty-sensor when it contains "VALCORIN-1",
// without regard to letter case. Registration, the settings read-in and everything else that picks a
// layout go through this one test, so that a model text always gives the same layout.
Layout LayoutOfModel(const QString& model);

// True when byte 611 of the twenty-sensor layout is the sensor bypass duration (models containing
// "VALCORIN-1E", "VALCORIN-1F" or "VALCORIN-1G", without regard to letter case, like the layout
// test); otherwise it selects the ZQ-2 selector supply.
bool HasBypassDuration(const QString& model);

// In the eight-sensor layout the bypass byte 586 counts in the image checksum only for software
// versions above 1.27: the text before the first "." joined with the first two characters after it,
// read as a whole number, must exceed 127. A version without a "." does not count it.
bool BypassByteCounted(const QString& softwareVersion);

// The offsets of one layout. Sensor index j, analog index k and voltage index v count from 0.
struct ImageLayout {
    Layout layout;
    int sensorCount;      // 20 or 8
    int digitalCount;     // sensors 0 .. digitalCount-1 are digital inputs, the rest analog inputs
    int powerChannels;    // 4 or 2 (supply voltage + monitored voltages)
    int voltageNameCount; // 3 or 1 (names of the monitored voltages)
    int powerModeCount;   // entries of the power-monitoring mode list: 4 or 2

    int checksumCopy; // second copy of the image checksum (u32)
    int primaryMirror;
    int checksum; // the image checksum (u32)
    int primaryStart;
    int primaryEnd; // exclusive
    int namesStart;
    int namesEnd; // exclusive
    int namesMirror;

    int powerFlags;      // bit 0 log power events, bit 1 create power messages
    int outageDelay;     // u16, minutes
    int bypassByte;      // twenty-sensor: 611 (bypass or ZQ-2 supply); eight-sensor: 586
    int bypassCopy;      // eight-sensor: 587; twenty-sensor: -1 (none)
    int powerMode;       // u8, 0..3
    int carriedBytes[2]; // bytes the server carries from the read image; -1 when absent
    int schedule;        // 7 days x 8 bytes, Sunday first
    int ringCount;       // u8, 2..15
    int systemNumber;    // u8, 1..255
    int securityCode;    // text (9)
    int entryCode;       // text (9)
    int analogBlocks;    // 9 bytes per analog input
    int digitalTypes;    // 1 byte per digital input
    int sensorRecords;   // 21 bytes per sensor
    int telephones;      // 22 bytes per telephone number
    int sensorNames;     // 25 bytes per sensor
    int voltageNames;    // 25 bytes per monitored voltage
    int systemName;      // 25 bytes

    constexpr int primarySize() const { return primaryEnd - primaryStart; }
    constexpr int namesSize() const { return namesEnd - namesStart; }
    constexpr int analogCount() const { return sensorCount - digitalCount; }
    constexpr bool isAnalog(int j) const { return j >= digitalCount; }
    constexpr int analogBlock(int j) const { return analogBlocks + 9 * (j - digitalCount); }
    constexpr int digitalType(int j) const { return digitalTypes + j; }
    constexpr int sensorRecord(int j) const { return sensorRecords + 21 * j; }
    constexpr int telephone(int k) const { return telephones + TelephoneFieldSize * k; }
    constexpr int sensorName(int j) const { return sensorNames + NameFieldSize * j; }
    constexpr int voltageName(int v) const { return voltageNames + NameFieldSize * v; }
    constexpr int scheduleDay(int d) const { return schedule + ScheduleDayBytes * d; }
};

inline constexpr ImageLayout TwentySensorLayout{Layout::TwentySensor,
                                                20,
                                                10,
                                                4,
                                                3,
                                                4,
                                                0,
                                                4,
                                                607,
                                                611,
                                                1214,
                                                1216,
                                                1904,
                                                1904,
                                                612,
                                                613,
                                                611,
                                                -1,
                                                615,
                                                {616, 673},
                                                617,
                                                674,
                                                675,
                                                676,
                                                685,
                                                694,
                                                784,
                                                794,
                                                1216,
                                                1304,
                                                1804,
                                                1879};

inline constexpr ImageLayout EightSensorLayout{Layout::EightSensor,
                                               8,
                                               4,
                                               2,
                                               1,
                                               2,
                                               0,
                                               4,
                                               293,
                                               297,
                                               586,
                                               588,
                                               926,
                                               926,
                                               297,
                                               298,
                                               586,
                                               587,
                                               300,
                                               {357, -1},
                                               301,
                                               358,
                                               359,
                                               360,
                                               369,
                                               378,
                                               414,
                                               418,
                                               588,
                                               676,
                                               876,
                                               901};

constexpr const ImageLayout& LayoutOffsets(Layout layout) {
    return layout == Layout::TwentySensor ? TwentySensorLayout : EightSensorLayout;
}

// Sensor record fields (offsets from the record start).
namespace SensorRecord {
inline constexpr int Flags = 0;
inline constexpr int MaxLimit = 1;          // f32
inline constexpr int MinLimit = 5;          // f32
inline constexpr int Deviation = 9;         // f32
inline constexpr int Hysteresis = 13;       // f32
inline constexpr int OutOfLimitsDelay = 17; // u16, minutes
inline constexpr int RecordingRate = 19;    // u16, minutes
inline constexpr int Size = 21;

inline constexpr int FlagActive = 0;
inline constexpr int FlagMaxUsed = 1; // contact inputs: alarm on open contact
inline constexpr int FlagMinUsed = 2; // contact inputs: alarm on closed contact
inline constexpr int FlagLogLeaving = 3;
inline constexpr int FlagLogReturning = 4;
inline constexpr int FlagMessages = 5;
} // namespace SensorRecord

// Analog scaling block fields: the reading for I mA is slope * I + offset.
namespace AnalogBlock {
inline constexpr int Type = 0;   // u8, 0..22
inline constexpr int Offset = 1; // f32
inline constexpr int Slope = 5;  // f32
inline constexpr int Size = 9;
} // namespace AnalogBlock

// Sensor type codes 0..22 (the item data of the type lists).
inline constexpr int SensorTypeCount = 23;
inline constexpr quint8 TypeTemperatureLoop = 0;  // 4-20mA degrees C
inline constexpr quint8 TypeHumidity = 1;         // 4-20mA %RH
inline constexpr quint8 TypeTemperatureProbe = 2; // digital temperature probe
inline constexpr quint8 TypeContact = 3;
inline constexpr quint8 TypeContactNc = 4; // contact, second kind

// Contact inputs use flag bits 1 and 2 for the alarm condition instead of limits.
constexpr bool IsContactType(quint8 type) {
    return type == TypeContact || type == TypeContactNc;
}

// The digital temperature probe and the contacts have no 4-20 mA readings; every other code has.
constexpr bool HasLoopReadings(quint8 type) {
    return type != TypeTemperatureProbe && !IsContactType(type);
}

// The compacted type code kept in SeI_Sensortype: 0 and 2 -> 0, 1 -> 1, 3 and 4 -> 2, c -> c - 2.
constexpr quint8 DbSensorType(quint8 type) {
    switch (type) {
    case 0:
    case 2:
        return 0;
    case 1:
        return 1;
    case 3:
    case 4:
        return 2;
    default:
        return quint8(type - 2);
    }
}

// The database type of a digital input, from its type byte: 2 (temperature probe) -> 0, any other
// byte -> 2 (contact). Analog inputs take DbSensorType of their code.
constexpr quint8 DbDigitalInputType(quint8 typeByte) {
    return typeByte == TypeTemperatureProbe ? 0 : 2;
}

// Power channel p (1 = the supply voltage) is in use when the power-monitoring mode reaches p - 1:
// the supply always, monitored voltage v = p - 1 when the mode counts at least v voltages.
constexpr bool PowerChannelUsed(int mode, int p) {
    return mode >= p - 1;
}

// The 32-bit sum of the bytes of the primary block and the names block (plus byte 586 of the
// eight-sensor layout when countBypass), as stored at the checksum place and at offset 0.
quint32 ImageChecksum(const QByteArray& image, Layout layout, bool countBypass);

} // namespace registry
