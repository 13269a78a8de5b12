#pragma once

#include "codec/SettingsImageLayout.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

// What a settings image holds: the single-precision reader, the sensor type list, and the decoded
// view of the primary block and the names block of either layout. The settings editor, the
// registration and the database update read images through these; nothing here writes.
namespace registry {

// The f32 field at offset: four bytes, least significant first. Three zero low bytes with a zero
// exponent read as 0 whatever the sign bit (no negative zero); every other pattern is the IEEE-754
// single it encodes, subnormals included. An exponent of 255 gives the infinity or NaN it encodes:
// the reader passes it on, and whoever shows or compares the value decides (the settings editor
// shows such a value as an empty field).
float ReadFloat32(QByteArrayView image, qsizetype offset);

// The text of a sensor type code in the type lists: "4-20mA °C" for 0, "VC1-TSx" for 2, "Επαφή"
// for 3 ... ; empty for a code outside 0..22.
QString SensorTypeText(int code);
// The type codes a sensor's list offers, in list order: 2, 3, 4 for a digital input, 0..22 for an
// analog input.
QList<int> SensorTypeCodes(bool analog);

// One sensor as the image holds it.
struct SensorSettings {
    bool analog = false;
    quint8 type = 0;  // type code: the digital type byte, or the analog block's code
    quint8 flags = 0; // sensor record flags (SensorRecord::Flag...)
    float maxLimit = 0;
    float minLimit = 0;
    float deviation = 0;
    float hysteresis = 0;
    int outOfLimitsDelay = 0; // ReadU16: 0..32767
    int recordingRate = 0;    // ReadU16: 0..32767
    float scalingOffset = 0;  // analog inputs: the reading at 0 mA
    float scalingSlope = 0;   // analog inputs: reading units per mA
    QString name;             // display text
    QString nameTag;          // name tag

    bool flag(int bit) const { return (flags >> bit) & 1; }
    // The reading shown for a loop current of mA milliamperes: slope * mA + offset (analog inputs).
    double readingAt(double mA) const { return double(scalingSlope) * mA + double(scalingOffset); }
    // The compacted type kept in SeI_Sensortype (digital inputs by their own rule).
    quint8 dbType() const { return analog ? DbSensorType(type) : DbDigitalInputType(type); }
};

// The meaning of the bypass byte (586 of the eight-sensor layout, 611 of the twenty-sensor one).
enum class BypassMeaning { Hours, Zq2Supply };

// The primary block and the names block of an image, decoded field by field for its layout.
struct SettingsImageView {
    Layout layout = Layout::TwentySensor;
    quint8 powerFlags = 0; // bit 0 log power events, bit 1 create power messages
    int outageDelay = 0;   // ReadU16
    BypassMeaning bypassMeaning = BypassMeaning::Hours;
    quint8 bypassByte = 0;             // as stored
    quint8 powerMode = 0;              // 0..3: monitored voltages besides the supply
    std::array<int, 2> carriedBytes{}; // the carried bytes' values; -1 where the layout has none
    std::array<quint8, ScheduleDays * ScheduleDayBytes> schedule{}; // Sunday first, 255 = not set
    quint8 ringCount = 0;
    quint8 systemNumber = 0;
    QString securityCode;
    QString entryCode;
    QList<SensorSettings> sensors; // 20 or 8
    std::array<QString, TelephoneCount> telephones;
    QStringList voltageNames; // 3 or 1 (the monitored voltages)
    QStringList voltageNameTags;
    QString systemName;
    QString systemNameTag;

    // The bypass duration in hours as the editor shows it (a stored 0 is 1).
    int bypassHours() const { return bypassByte == 0 ? 1 : bypassByte; }
    bool logPowerEvents() const { return powerFlags & 1; }
    bool powerMessages() const { return (powerFlags >> 1) & 1; }
    bool powerChannelUsed(int p) const { return PowerChannelUsed(powerMode, p); }
};

// Decodes a 4096-byte image of the layout; the model text decides the meaning of byte 611.
SettingsImageView DecodeSettingsImage(QByteArrayView image, Layout layout, const QString& model);

} // namespace registry
