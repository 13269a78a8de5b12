/*
 * Builds and reads the logger's settings image. BuildImage looks up the byte offsets for the
 * model's layout and writes each setting of a LoggerSetup into a zeroed image. Each number is
 * clamped into the range stored, and FinishSettingsImage adds the mirrors and checksum.
 * IsConsistent checks an image the other way round. A SettingsMemory object holds one image and
 * reads fields back from the same offsets BuildImage writes.
 */
#include "sim/logger/SettingsMemory.h"

#include "codec/CodePage1253.h"
#include "codec/ImageEncoding.h"
#include "codec/SettingsImage.h"
#include "sim/logger/NameCoding.h"
#include "sim/logger/ValueEncoders.h"

#include <algorithm>
#include <cstring>

namespace sim {

using namespace registry;

namespace {

// The image is zeroed beforehand, so bytes after the code bytes stay 0; EncodeName yields at most
// NameFieldSize bytes including its end code, and the min only caps the copy.
void putName(QByteArray& image, int offset, const QString& text) {
    const QByteArray bytes = EncodeName(text).bytes;
    std::memcpy(image.data() + offset, bytes.constData(),
                size_t(std::min<qsizetype>(bytes.size(), NameFieldSize)));
}

quint8 sensorFlagsOf(const SensorSetup& s) {
    quint8 flags = 0;
    auto set = [&](bool on, int bit) {
        if (on)
            flags |= quint8(1 << bit);
    };
    set(s.active, SensorRecord::FlagActive);
    // Contacts store their alarm direction in the limit flags: alarmOnOpen alone sets the max-used
    // bit, and alarmOnClosed sets the min-used bit. With both set only the min-used bit is on, and
    // maxUsed and minUsed are ignored.
    if (IsContactType(s.type)) {
        set(s.alarmOnOpen && !s.alarmOnClosed, SensorRecord::FlagMaxUsed);
        set(s.alarmOnClosed, SensorRecord::FlagMinUsed);
    } else {
        set(s.maxUsed, SensorRecord::FlagMaxUsed);
        set(s.minUsed, SensorRecord::FlagMinUsed);
    }
    set(s.logLeaving, SensorRecord::FlagLogLeaving);
    set(s.logReturning, SensorRecord::FlagLogReturning);
    set(s.messages, SensorRecord::FlagMessages);
    return flags;
}

} // namespace

QByteArray SettingsMemory::BuildImage(const LoggerSetup& setup) {
    const Layout layout = LayoutOfModel(setup.model);
    const ImageLayout& l = LayoutOffsets(layout);
    QByteArray image(ImageSize, '\0');
    char* d = image.data();

    // Bit 0 logs power events and bit 1 sends messages, so both on gives 3.
    d[l.powerFlags] = char((setup.logPowerEvents ? 1 : 0) | (setup.powerMessages ? 2 : 0));
    WriteLe16(d + l.outageDelay, quint16(std::clamp(setup.outageDelay, 1, 1440)));
    const int bypass = std::clamp(setup.bypassHours, 1, 255);
    // The bypass byte holds hours on eight-sensor models and on twenty-sensor models with a bypass
    // duration. On the others it holds the supply choice, and any nonzero zq2Supply is stored as
    // 1.
    if (layout == Layout::EightSensor) {
        d[l.bypassByte] = char(bypass);
    } else {
        d[l.bypassByte] = char(HasBypassDuration(setup.model) ? bypass : (setup.zq2Supply ? 1 : 0));
    }
    d[l.powerMode] = char(std::clamp(setup.powerMode, 0, l.powerModeCount - 1));
    // The bytes the logger keeps for itself; the server carries them over unchanged.
    for (int i = 0; i < 2; ++i)
        if (l.carriedBytes[i] >= 0)
            d[l.carriedBytes[i]] = char(0x5A + i);
    // Notification schedule: weekdays 08:00-14:00 and 15:00-20:00, week-end not set.
    for (int day = 0; day < ScheduleDays; ++day) {
        char* p = d + l.scheduleDay(day);
        // Days 0 and 6 count as the week-end; times holds two periods as hour, minute pairs.
        const bool weekday = day >= 1 && day <= 5;
        const quint8 times[8] = {8, 0, 14, 0, 15, 0, 20, 0};
        for (int i = 0; i < ScheduleDayBytes; ++i)
            p[i] = char(weekday ? times[i] : ScheduleTimeNotSet);
    }
    d[l.ringCount] = char(std::clamp(setup.ringCount, 2, 15));
    d[l.systemNumber] = char(std::clamp(setup.systemNumber, 1, 255));
    editor::WriteTextField(image, l.securityCode, CodeFieldSize, setup.securityCode);
    editor::WriteTextField(image, l.entryCode, CodeFieldSize, setup.entryCode);

    for (int j = 0; j < l.sensorCount; ++j) {
        SensorSetup s;
        // An input the setup has no entry for gets a default SensorSetup switched off, so a short
        // sensors vector still fills every input of the layout.
        if (j < int(setup.sensors.size()))
            s = setup.sensors[size_t(j)];
        else
            s.active = false;
        if (l.isAnalog(j)) {
            const int block = l.analogBlock(j);
            // The offset is the reading at 0 mA: for 0 at 4 mA and 100 at 20 mA the slope is 6.25
            // per mA and the offset -25.
            const double slope = (double(s.reading20mA) - s.reading4mA) / 16.0;
            d[block + AnalogBlock::Type] = char(s.type);
            editor::WriteFloat32(image, block + AnalogBlock::Offset, s.reading4mA - 4.0 * slope);
            editor::WriteFloat32(image, block + AnalogBlock::Slope, slope);
        } else {
            // A digital input only stores types 2, 3 or 4, and any other code is written as
            // TypeTemperatureProbe. The flags and limits below still follow s.type.
            d[l.digitalType(j)] = char((s.type >= 2 && s.type <= 4) ? s.type : TypeTemperatureProbe);
        }
        const int record = l.sensorRecord(j);
        char* r = d + record;
        r[SensorRecord::Flags] = char(sensorFlagsOf(s));
        // Contacts get fixed limits of 100 and 0 whatever the setup holds.
        editor::WriteFloat32(image, record + SensorRecord::MaxLimit,
                             IsContactType(s.type) ? 100.0f : s.maxLimit);
        editor::WriteFloat32(image, record + SensorRecord::MinLimit,
                             IsContactType(s.type) ? 0.0f : s.minLimit);
        editor::WriteFloat32(image, record + SensorRecord::Deviation, s.deviation);
        editor::WriteFloat32(image, record + SensorRecord::Hysteresis, s.hysteresis);
        WriteLe16(r + SensorRecord::OutOfLimitsDelay, quint16(std::clamp(s.outOfLimitsDelay, 1, 1440)));
        WriteLe16(r + SensorRecord::RecordingRate, quint16(std::clamp(s.recordingRate, 1, 1440)));
        putName(image, l.sensorName(j), s.name);
    }
    // Telephones past TelephoneCount and voltage names past the layout's count are dropped.
    for (int k = 0; k < TelephoneCount && k < setup.telephones.size(); ++k)
        editor::WriteTextField(image, l.telephone(k), TelephoneFieldSize, setup.telephones[k]);
    for (int v = 0; v < l.voltageNameCount && v < setup.voltageNames.size(); ++v)
        putName(image, l.voltageName(v), setup.voltageNames[v]);
    putName(image, l.systemName, setup.systemName);

    // Mirrors and checksum, as the logger keeps them.
    editor::FinishSettingsImage(image, layout, setup.softwareVersion);
    return image;
}

SettingsMemory::SettingsMemory(const QString& model, const QString& softwareVersion, QByteArray image)
    : softwareVersion_(softwareVersion)
    , layout_(LayoutOfModel(model))
    , image_(std::move(image)) {
    // An image of another size is cut or padded with zeros to ImageSize.
    image_.resize(ImageSize, '\0');
}

quint32 SettingsMemory::ComputedChecksum(const QByteArray& image, Layout layout,
                                         const QString& softwareVersion) {
    // The checksum rule depends on the software version through BypassByteCounted, so the same
    // bytes can sum differently for two versions.
    return ImageChecksum(image, layout, BypassByteCounted(softwareVersion));
}

bool SettingsMemory::IsConsistent(const QByteArray& image, Layout layout, const QString& softwareVersion) {
    if (image.size() != ImageSize)
        return false;
    const ImageLayout& l = LayoutOffsets(layout);
    const char* d = image.constData();
    const quint32 sum = ComputedChecksum(image, layout, softwareVersion);
    // Both stored checksum copies must match the computed sum, and both mirrored ranges must equal
    // their primary bytes.
    return ReadLe32(d + l.checksum) == sum && ReadLe32(d + l.checksumCopy) == sum &&
           std::memcmp(d + l.primaryMirror, d + l.primaryStart, size_t(l.primarySize())) == 0 &&
           std::memcmp(d + l.namesMirror, d + l.namesStart, size_t(l.namesSize())) == 0;
}

int SettingsMemory::systemNumber() const {
    return quint8(*at(offsets().systemNumber));
}

QString SettingsMemory::securityCode() const {
    const char* p = at(offsets().securityCode);
    // strnlen stops at the first zero or at CodeFieldSize, so a code filling the whole field
    // without a terminator is still read.
    return base::FromCp1253(QByteArrayView(p, qsizetype(strnlen(p, CodeFieldSize))));
}

QString SettingsMemory::entryCode() const {
    const char* p = at(offsets().entryCode);
    return base::FromCp1253(QByteArrayView(p, qsizetype(strnlen(p, CodeFieldSize))));
}

int SettingsMemory::powerMode() const {
    return quint8(*at(offsets().powerMode));
}

int SettingsMemory::outageDelay() const {
    return ReadLe16(at(offsets().outageDelay));
}

bool SettingsMemory::logPowerEvents() const {
    // The bits match those BuildImage writes: bit 0 here, bit 1 in powerMessages.
    return quint8(*at(offsets().powerFlags)) & 1;
}

bool SettingsMemory::powerMessages() const {
    return quint8(*at(offsets().powerFlags)) & 2;
}

quint8 SettingsMemory::sensorType(int j) const {
    const ImageLayout& l = offsets();
    return quint8(*at(l.isAnalog(j) ? l.analogBlock(j) + AnalogBlock::Type : l.digitalType(j)));
}

quint8 SettingsMemory::sensorFlags(int j) const {
    return quint8(*at(offsets().sensorRecord(j) + SensorRecord::Flags));
}

bool SettingsMemory::sensorActive(int j) const {
    return flag(j, SensorRecord::FlagActive);
}

float SettingsMemory::maxLimit(int j) const {
    return ReadFloat32(image_, offsets().sensorRecord(j) + SensorRecord::MaxLimit);
}

float SettingsMemory::minLimit(int j) const {
    return ReadFloat32(image_, offsets().sensorRecord(j) + SensorRecord::MinLimit);
}

float SettingsMemory::deviation(int j) const {
    return ReadFloat32(image_, offsets().sensorRecord(j) + SensorRecord::Deviation);
}

float SettingsMemory::hysteresis(int j) const {
    return ReadFloat32(image_, offsets().sensorRecord(j) + SensorRecord::Hysteresis);
}

int SettingsMemory::outOfLimitsDelay(int j) const {
    return ReadLe16(at(offsets().sensorRecord(j) + SensorRecord::OutOfLimitsDelay));
}

int SettingsMemory::recordingRate(int j) const {
    // A stored 0 reads as 1 minute.
    return std::max<int>(1, ReadLe16(at(offsets().sensorRecord(j) + SensorRecord::RecordingRate)));
}

} // namespace sim
