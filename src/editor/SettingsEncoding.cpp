#include "editor/SettingsEncoding.h"

#include "link/ValueDecoders.h"
#include "registry/Names.h"

#include <charconv>
#include <cmath>
#include <string>

namespace editor {

using namespace registry;

namespace {

constexpr quint32 LargestSingle = 0x7F7FFFFF;
constexpr int FractionDecimals = 13;

// The binary digits of n, most significant first ("0" for 0).
std::string binary(quint64 n) {
    std::string bits;
    do {
        bits.insert(bits.begin(), char('0' + (n & 1)));
        n >>= 1;
    } while (n != 0);
    return bits;
}

// The binary digits of a fraction 0 <= f < 1 after the point, exactly ("0" for 0). Doubling and
// taking off the 1 stays exact in double for a single's 24 significant bits.
std::string fractionBits(float f) {
    if (f == 0)
        return "0";
    std::string bits;
    for (double r = f; r != 0;) {
        r *= 2;
        bits += r >= 1 ? '1' : '0';
        if (r >= 1)
            r -= 1;
    }
    return bits;
}

quint32 float32Bits(double value) {
    if (value == 0 || std::isnan(value))
        return 0;
    const quint32 sign = std::signbit(value) ? 0x80000000u : 0;
    const double magnitude = std::fabs(value);
    if (magnitude >= 0x1p128)
        return sign | LargestSingle;

    std::string integerBits;
    float fraction = 0;
    if (magnitude >= 0x1p53) {
        // Already a whole number with all its bits in the double: m * 2^(e - 53).
        int e = 0;
        const double m = std::frexp(magnitude, &e);
        integerBits = binary(quint64(std::ldexp(m, 53))) + std::string(size_t(e - 53), '0');
    } else {
        const std::string text = FormatDecimal(magnitude, FractionDecimals, u".").toStdString();
        const size_t point = text.find('.');
        quint64 integer = std::stoull(text.substr(0, point));
        const std::string decimals = "0." + text.substr(point + 1);
        std::from_chars(decimals.data(), decimals.data() + decimals.size(), fraction);
        if (fraction >= 1) { // eight or more nines: the fraction carries into the integer part
            fraction = 0;
            ++integer;
        }
        integerBits = binary(integer);
    }
    const std::string fractionDigits = fractionBits(fraction);
    const std::string joined = integerBits + fractionDigits;
    const size_t first = joined.find('1');
    if (first == std::string::npos)
        return 0; // 0 at 13 decimals
    const int exponent =
        integerBits != "0" ? int(integerBits.size()) - 1 : -int(fractionDigits.find('1') + 1);
    const int biased = exponent + 127;
    if (biased >= 255)
        return sign | LargestSingle;
    std::string mantissa = joined.substr(first + 1, 23);
    mantissa.resize(23, '0');
    return sign | quint32(biased) << 23 | quint32(std::stoul(mantissa, nullptr, 2));
}

void putByte(QByteArray& image, qsizetype offset, int value) {
    if (offset >= 0 && offset < image.size())
        image[offset] = char(value);
}

double decimalOr(const QString& text, double fallback) {
    return ParseDecimal(text).value_or(fallback);
}

int wholeOr(const QString& text, int fallback) {
    return ParseWhole(text).value_or(fallback);
}

// A schedule list position as its byte: the blank entry is 255, entry n the value n - 1.
int scheduleByte(int position) {
    return position == 0 ? ScheduleTimeNotSet : position - 1;
}

void writeName(QByteArray& image, qsizetype offset, const QString& tag) {
    const QByteArray bytes = NameTagBytes(tag);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        putByte(image, offset + i, quint8(bytes[i]));
}

quint8 sensorFlags(const SensorControls& c) {
    const bool contact = IsContactType(quint8(c.Combo1));
    quint8 flags = 0;
    auto set = [&](bool on, int bit) {
        if (on)
            flags = SetBit(flags, bit);
    };
    set(c.Check2, SensorRecord::FlagActive);
    set(contact ? c.Combo2 == 1 : !c.Text2.isEmpty(), SensorRecord::FlagMaxUsed);
    set(contact ? c.Combo2 == 2 : !c.Text3.isEmpty(), SensorRecord::FlagMinUsed);
    set(c.Check4, SensorRecord::FlagLogLeaving);
    set(c.Check3, SensorRecord::FlagLogReturning);
    set(c.Check1, SensorRecord::FlagMessages);
    return flags;
}

void writeSensor(QByteArray& image, const ImageLayout& l, int j, const SensorControls& c) {
    if (l.isAnalog(j)) {
        const int b = l.analogBlock(j);
        const double r4 = decimalOr(c.Text8, 0);
        const double r20 = decimalOr(c.Text9, 100);
        const double slope = (r20 - r4) / 16;
        putByte(image, b + AnalogBlock::Type, c.Combo1);
        WriteFloat32(image, b + AnalogBlock::Offset, r4 - 4 * slope);
        WriteFloat32(image, b + AnalogBlock::Slope, slope);
    } else {
        putByte(image, l.digitalType(j), c.Combo1);
    }
    const int r = l.sensorRecord(j);
    putByte(image, r + SensorRecord::Flags, sensorFlags(c));
    WriteFloat32(image, r + SensorRecord::MaxLimit, decimalOr(c.Text2, 100));
    WriteFloat32(image, r + SensorRecord::MinLimit, decimalOr(c.Text3, 0));
    WriteFloat32(image, r + SensorRecord::Deviation, decimalOr(c.Text5, 0));
    WriteFloat32(image, r + SensorRecord::Hysteresis, decimalOr(c.Text6, 0.5));
    devlink::WriteU16(image, r + SensorRecord::OutOfLimitsDelay, wholeOr(c.Text7, 60));
    devlink::WriteU16(image, r + SensorRecord::RecordingRate, wholeOr(c.Text4, 15));
    writeName(image, l.sensorName(j), c.Label44Tag);
}

} // namespace

void WriteFloat32(QByteArray& image, qsizetype offset, double value) {
    WriteU32(image, offset, float32Bits(value));
}

void WriteU32(QByteArray& image, qsizetype offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        putByte(image, offset + i, (value >> (8 * i)) & 0xFF);
}

quint8 SetBit(quint8 byte, int n) {
    return n >= 0 && n <= 7 ? quint8(byte | (1 << n)) : byte;
}

void WriteTextField(QByteArray& image, qsizetype offset, int width, QStringView text) {
    devlink::WriteCString(image, offset, text.left(width - 1));
}

void FinishSettingsImage(QByteArray& image, Layout layout, const QString& softwareVersion) {
    const ImageLayout& l = LayoutOffsets(layout);
    image.replace(l.primaryMirror, l.primarySize(), image.mid(l.primaryStart, l.primarySize()));
    image.replace(l.namesMirror, l.namesSize(), image.mid(l.namesStart, l.namesSize()));
    if (l.bypassCopy >= 0)
        putByte(image, l.bypassCopy, devlink::ByteAt(image, l.bypassByte));
    const quint32 sum = ImageChecksum(image, layout, BypassByteCounted(softwareVersion));
    WriteU32(image, l.checksum, sum);
    WriteU32(image, l.checksumCopy, sum);
}

QByteArray EncodeSettingsImage(const SettingsForm& form, QByteArrayView readImage, Layout layout,
                               const QString& softwareVersion) {
    const ImageLayout& l = LayoutOffsets(layout);
    QByteArray image(ImageSize, '\0');

    putByte(image, l.powerFlags, (form.Check5[0] ? 1 : 0) | (form.Check5[1] ? 2 : 0));
    devlink::WriteU16(image, l.outageDelay, wholeOr(form.Text13, 10));
    const bool bypassHours = layout == Layout::EightSensor || form.Text10Enabled;
    putByte(image, l.bypassByte, bypassHours ? wholeOr(form.Text10, 1) : form.Option1 ? 0 : 1);
    putByte(image, l.powerMode, form.Combo10);
    for (int d = 0; d < ScheduleDays; ++d)
        for (int period = 0; period < 2; ++period) {
            const size_t k = size_t(2 * d + period);
            const int at = l.scheduleDay(d) + 4 * period;
            putByte(image, at, scheduleByte(form.Combo6[k]));
            putByte(image, at + 1, scheduleByte(form.Combo7[k]));
            putByte(image, at + 2, scheduleByte(form.Combo8[k]));
            putByte(image, at + 3, scheduleByte(form.Combo9[k]));
        }
    putByte(image, l.ringCount, form.Combo3 + 2);
    putByte(image, l.systemNumber, wholeOr(form.Text14, 0));
    WriteTextField(image, l.securityCode, CodeFieldSize, form.Text16[0]);
    WriteTextField(image, l.entryCode, CodeFieldSize, form.Text15[0]);
    for (int j = 0; j < l.sensorCount; ++j)
        writeSensor(image, l, j, form.sensors[size_t(j)]);
    for (int k = 0; k < TelephoneCount; ++k)
        WriteTextField(image, l.telephone(k), TelephoneFieldSize, form.Text1[size_t(k)]);
    for (int n = 0; n < l.voltageNameCount; ++n)
        writeName(image, l.voltageName(n), form.Label83Tag[size_t(n)]);
    writeName(image, l.systemName, form.Label66Tag);
    for (const int carried : l.carriedBytes)
        if (carried >= 0)
            putByte(image, carried, devlink::ByteAt(readImage, carried));

    FinishSettingsImage(image, layout, softwareVersion);
    return image;
}

} // namespace editor
