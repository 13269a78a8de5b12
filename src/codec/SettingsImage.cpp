/*
 * Turns a raw settings image into plain values. ReadFloat32 builds little-endian singles,
 * SensorTypeText and SensorTypeCodes feed the sensor type lists, and DecodeSettingsImage walks one
 * layout's offset table field by field. For each sensor it reads the record, then either the
 * analog scaling block or the digital type byte, then the name. After the sensors come the
 * telephones, the voltage names and the system name. Nothing is written back to the image.
 */
#include "codec/SettingsImage.h"

#include "codec/Names.h"
#include "codec/ValueDecoders.h"

#include <bit>

namespace registry {

using devlink::ByteAt;

float ReadFloat32(QByteArrayView image, qsizetype offset) {
    // The bytes are assembled least significant first: 00 00 80 3F gives 0x3F800000, which is 1.0.
    const quint32 bits = quint32(ByteAt(image, offset)) | quint32(ByteAt(image, offset + 1)) << 8 |
                         quint32(ByteAt(image, offset + 2)) << 16 | quint32(ByteAt(image, offset + 3)) << 24;
    // Masking off the sign bit makes both 0x00000000 and 0x80000000 read as 0.0, so a stored
    // negative zero comes out as plain zero.
    if ((bits & 0x7FFFFFFFu) == 0)
        return 0.0f;
    return std::bit_cast<float>(bits);
}

QString SensorTypeText(int code) {
    static const std::array<QString, SensorTypeCount> texts = {
        QStringLiteral("4-20mA ") + QChar(176) + QLatin1Char('C'),
        QStringLiteral("4-20mA %RH"),
        QStringLiteral("VC1-TSx"),
        QStringLiteral("Επαφή"),
        QStringLiteral("Επαφή (ΑΝ)"),
        QStringLiteral("4-20mA bar"),
        QStringLiteral("4-20mA mbar"),
        QStringLiteral("4-20mA psi"),
        QStringLiteral("4-20mA torr"),
        QStringLiteral("4-20mA Pa"),
        QStringLiteral("4-20mA ") + QChar(176) + QLatin1Char('F'),
        QStringLiteral("4-20mA K"),
        QStringLiteral("4-20mA %CO"),
        QStringLiteral("4-20mA %CO2"),
        QStringLiteral("4-20mA %O2"),
        QStringLiteral("4-20mA %N2"),
        QStringLiteral("4-20mA %"),
        QStringLiteral("4-20mA lux"),
        QStringLiteral("4-20mA pH"),
        QStringLiteral("4-20mA ppm"),
        QStringLiteral("4-20mA kJ/mol"),
        QStringLiteral("4-20mA r/m"),
        QStringLiteral("4-20mA r/s"),
    };
    // A code outside 0..22 gives the empty text instead of indexing past the array.
    return code >= 0 && code < SensorTypeCount ? texts[size_t(code)] : QString();
}

QList<int> SensorTypeCodes(bool analog) {
    // Digital inputs offer only the probe and the two contact kinds. Analog inputs offer every
    // code 0..22 in code order.
    if (!analog)
        return {TypeTemperatureProbe, TypeContact, TypeContactNc};
    QList<int> codes;
    for (int c = 0; c < SensorTypeCount; ++c)
        codes << c;
    return codes;
}

SettingsImageView DecodeSettingsImage(QByteArrayView image, Layout layout, const QString& model) {
    const ImageLayout& l = LayoutOffsets(layout);
    SettingsImageView v;
    v.layout = layout;
    v.powerFlags = ByteAt(image, l.powerFlags);
    v.outageDelay = devlink::ReadU16(image, l.outageDelay);
    // The eight-sensor layout always reads this byte as hours. The twenty-sensor layout does so
    // only for models that HasBypassDuration accepts.
    v.bypassMeaning = layout == Layout::EightSensor || HasBypassDuration(model) ? BypassMeaning::Hours
                                                                                : BypassMeaning::Zq2Supply;
    v.bypassByte = ByteAt(image, l.bypassByte);
    v.powerMode = ByteAt(image, l.powerMode);
    for (size_t i = 0; i < v.carriedBytes.size(); ++i)
        v.carriedBytes[i] = l.carriedBytes[i] < 0 ? -1 : ByteAt(image, l.carriedBytes[i]);
    for (size_t i = 0; i < v.schedule.size(); ++i)
        v.schedule[i] = ByteAt(image, l.schedule + qsizetype(i));
    v.ringCount = ByteAt(image, l.ringCount);
    v.systemNumber = ByteAt(image, l.systemNumber);
    v.securityCode = devlink::ReadCString(image, l.securityCode);
    v.entryCode = devlink::ReadCString(image, l.entryCode);
    for (int j = 0; j < l.sensorCount; ++j) {
        SensorSettings s;
        // r is the sensor's 21-byte record: in the twenty-sensor layout sensor 3 starts at 794 + 3
        // * 21 = 857.
        const int r = l.sensorRecord(j);
        s.analog = l.isAnalog(j);
        if (s.analog) {
            // Analog blocks count from the first analog sensor: twenty-sensor sensor 12 is analog
            // input 2, so its block is at 694 + 2 * 9 = 712.
            const int b = l.analogBlock(j);
            s.type = ByteAt(image, b + AnalogBlock::Type);
            s.scalingOffset = ReadFloat32(image, b + AnalogBlock::Offset);
            s.scalingSlope = ReadFloat32(image, b + AnalogBlock::Slope);
        } else {
            // A digital input has only a one-byte type, so its scaling offset and slope stay 0.
            s.type = ByteAt(image, l.digitalType(j));
        }
        s.flags = ByteAt(image, r + SensorRecord::Flags);
        s.maxLimit = ReadFloat32(image, r + SensorRecord::MaxLimit);
        s.minLimit = ReadFloat32(image, r + SensorRecord::MinLimit);
        s.deviation = ReadFloat32(image, r + SensorRecord::Deviation);
        s.hysteresis = ReadFloat32(image, r + SensorRecord::Hysteresis);
        s.outOfLimitsDelay = devlink::ReadU16(image, r + SensorRecord::OutOfLimitsDelay);
        s.recordingRate = devlink::ReadU16(image, r + SensorRecord::RecordingRate);
        s.name = DecodeName(image, l.sensorName(j));
        // The tag keeps the exact coded bytes of the same field, including word numbers that the
        // display text shows as nothing.
        s.nameTag = NameBytesToHex(image, l.sensorName(j));
        v.sensors << s;
    }
    for (int k = 0; k < TelephoneCount; ++k)
        v.telephones[size_t(k)] = devlink::ReadCString(image, l.telephone(k));
    // voltageNameCount is 3 or 1, so voltageNames and voltageNameTags always have the same length.
    for (int n = 0; n < l.voltageNameCount; ++n) {
        v.voltageNames << DecodeName(image, l.voltageName(n));
        v.voltageNameTags << NameBytesToHex(image, l.voltageName(n));
    }
    v.systemName = DecodeName(image, l.systemName);
    v.systemNameTag = NameBytesToHex(image, l.systemName);
    return v;
}

} // namespace registry
