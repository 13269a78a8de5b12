/*
 * Writes values into a settings image and completes it. The byte and 32-bit writers all go through
 * WriteByte, which ignores offsets outside the buffer. WriteFloat32 builds the single-precision
 * bits by hand from the value's decimal text rather than by a cast. FinishSettingsImage is meant
 * for an image whose primary and names blocks are already written: it copies them to their mirrors
 * and computes the checksum last.
 */
#include "codec/ImageEncoding.h"

#include "codec/Limits.h"
#include "codec/ValueDecoders.h"

#include <charconv>
#include <cmath>
#include <string>

namespace editor {

using namespace registry;

namespace {

// The bit pattern of the largest finite single: exponent field 254, every mantissa bit set.
constexpr quint32 LargestSingle = 0x7F7FFFFF;
constexpr int FractionDecimals = 13;

// The binary digits of n, most significant first ("0" for 0).
std::string binary(quint64 n) {
    std::string bits;
    do {
        // Digits are prepended, so the most significant comes first; e.g. 6 gives "110".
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
    // This ends because a float's fraction has finitely many binary digits; e.g. 0.375f gives
    // "011".
    for (double r = f; r != 0;) {
        r *= 2;
        bits += r >= 1 ? '1' : '0';
        if (r >= 1)
            r -= 1;
    }
    return bits;
}

quint32 float32Bits(double value) {
    // Zero of either sign and NaN both give the all-zero pattern.
    if (value == 0 || std::isnan(value))
        return 0;
    const quint32 sign = std::signbit(value) ? 0x80000000u : 0;
    const double magnitude = std::fabs(value);
    if (magnitude >= 0x1p128)
        return sign | LargestSingle;

    std::string integerBits;
    float fraction = 0;
    // From 2^53 on, the double is a whole number. frexp gives m in [0.5, 1), ldexp(m, 53) turns it
    // into the 53-bit integer, and e - 53 zeros restore its scale.
    if (magnitude >= 0x1p53) {
        // Already a whole number with all its bits in the double: m * 2^(e - 53).
        int e = 0;
        const double m = std::frexp(magnitude, &e);
        integerBits = binary(quint64(std::ldexp(m, 53))) + std::string(size_t(e - 53), '0');
    } else {
        // Below 2^53 the text at 13 decimals splits into an exact integer part and a fraction
        // string; e.g. 12.34 gives integer 12 and "0.34".
        const std::string text = FormatDecimal(magnitude, FractionDecimals, u".").toStdString();
        const size_t point = text.find('.');
        quint64 integer = std::stoull(text.substr(0, point));
        const std::string decimals = "0." + text.substr(point + 1);
        // from_chars reads the fraction text as the nearest float.
        std::from_chars(decimals.data(), decimals.data() + decimals.size(), fraction);
        if (fraction >= 1) { // eight or more nines: the fraction carries into the integer part
            fraction = 0;
            ++integer;
        }
        integerBits = binary(integer);
    }
    const std::string fractionDigits = fractionBits(fraction);
    const std::string joined = integerBits + fractionDigits;
    // first is the leading 1 of the joined bits, and the mantissa is taken from after it, across
    // the binary point.
    const size_t first = joined.find('1');
    if (first == std::string::npos)
        return 0; // 0 at 13 decimals
    // With an integer part, the exponent is its bit count minus one; e.g. 12 ("1100") gives 3,
    // biased 130. Otherwise it is minus the position of the fraction's first 1; e.g. 0.375 ("011")
    // gives -2.
    const int exponent =
        integerBits != "0" ? int(integerBits.size()) - 1 : -int(fractionDigits.find('1') + 1);
    const int biased = exponent + 127;
    if (biased >= 255)
        return sign | LargestSingle;
    // Bits past the 23rd are dropped, not rounded, and resize pads with zeros when fewer remain.
    // E.g. 12.34 keeps "100" from the integer part and 20 fraction bits.
    std::string mantissa = joined.substr(first + 1, 23);
    mantissa.resize(23, '0');
    // The sign bit, the biased exponent in bits 23..30, and the mantissa below them.
    return sign | quint32(biased) << 23 | quint32(std::stoul(mantissa, nullptr, 2));
}

} // namespace

void WriteByte(QByteArray& image, qsizetype offset, int value) {
    // Out-of-range offsets, negative ones included, are ignored; the image never grows.
    if (offset >= 0 && offset < image.size())
        image[offset] = char(value);
}

void WriteFloat32(QByteArray& image, qsizetype offset, double value) {
    WriteU32(image, offset, float32Bits(value));
}

void WriteU32(QByteArray& image, qsizetype offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        WriteByte(image, offset + i, (value >> (8 * i)) & 0xFF);
}

quint8 SetBit(quint8 byte, int n) {
    return n >= 0 && n <= 7 ? quint8(byte | (1 << n)) : byte;
}

void WriteTextField(QByteArray& image, qsizetype offset, int width, QStringView text) {
    // Cut to width - 1 characters so the field keeps a byte for its terminating 0.
    devlink::WriteCString(image, offset, text.left(width - 1));
}

void FinishSettingsImage(QByteArray& image, Layout layout, const QString& softwareVersion) {
    const ImageLayout& l = LayoutOffsets(layout);
    // Each block is copied from its primary position into its mirror.
    image.replace(l.primaryMirror, l.primarySize(), image.mid(l.primaryStart, l.primarySize()));
    image.replace(l.namesMirror, l.namesSize(), image.mid(l.namesStart, l.namesSize()));
    // A negative bypassCopy means the layout has no such byte, and the copy is skipped.
    if (l.bypassCopy >= 0)
        WriteByte(image, l.bypassCopy, devlink::ByteAt(image, l.bypassByte));
    // The checksum is computed last, over the image with its mirrors and bypass copy already
    // written.
    const quint32 sum = ImageChecksum(image, layout, BypassByteCounted(softwareVersion));
    WriteU32(image, l.checksum, sum);
    WriteU32(image, l.checksumCopy, sum);
}

} // namespace editor
