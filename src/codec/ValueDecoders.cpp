/*
 * Reads and writes the fixed binary encodings the loggers use: single bytes, little-endian
 * integers, zero-terminated Greek code-page text, signed tenths, two timestamp layouts and single
 * bits. Every byte access goes through ByteAt or putByte, so an offset outside the buffer reads as
 * 0 and is never written. Both timestamp readers build a date through DateSerial, which rolls
 * months and days over, then add the hours and minutes as a duration in buildDateTime. AddressPart
 * splits an address text at its first colon and last dash.
 */
#include "codec/ValueDecoders.h"

#include "base/Clock.h"
#include "codec/CodePage1253.h"

#include <QTime>

namespace devlink {

// Both ends are checked, so a negative offset computed by a caller reads as 0 like one past the
// end.
quint8 ByteAt(QByteArrayView buffer, qsizetype p) {
    if (p < 0 || p >= buffer.size())
        return 0;
    return quint8(buffer[p]);
}

namespace {

// A write outside the buffer is dropped; the buffer never grows.
void putByte(QByteArray& buffer, qsizetype p, quint8 value) {
    if (p >= 0 && p < buffer.size())
        buffer[p] = char(value);
}

// Date with roll-over, then hours and minutes added as durations.
QDateTime buildDateTime(int year, int month, int day, int hours, int minutes) {
    // Hours 25 and minutes 70 on day 1 give day 2 at 02:10, because the seconds are added after
    // midnight.
    return base::naive(DateSerial(year, month, day), QTime(0, 0))
        .addSecs(qint64(hours) * 3600 + qint64(minutes) * 60);
}

} // namespace

QString ReadCString(QByteArrayView buffer, qsizetype p) {
    if (p < 0 || p >= buffer.size())
        return {};
    const QByteArrayView rest = buffer.sliced(p);
    const qsizetype end = rest.indexOf('\0');
    // With no 0 byte the text runs to the end of the buffer.
    return base::FromCp1253(end < 0 ? rest : rest.first(end));
}

void WriteCString(QByteArray& buffer, qsizetype p, QStringView text) {
    const QByteArray bytes = base::ToCp1253(text);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        putByte(buffer, p + i, quint8(bytes[i]));
    // The terminator goes through putByte too, so text that reaches the buffer's end is left
    // without it.
    putByte(buffer, p + bytes.size(), 0);
}

int ReadU16(QByteArrayView buffer, qsizetype p) {
    const quint8 high = ByteAt(buffer, p + 1);
    // A high byte of 0x80 or more reports the ceiling 32767 whatever the low byte holds.
    if (high & 0x80)
        return 32767;
    return ByteAt(buffer, p) | (high << 8);
}

int ReadU24(QByteArrayView buffer, qsizetype p) {
    return ByteAt(buffer, p) | (ByteAt(buffer, p + 1) << 8) | (ByteAt(buffer, p + 2) << 16);
}

int ReadU32(QByteArrayView buffer, qsizetype p) {
    const quint32 value = quint32(ReadU24(buffer, p)) | (quint32(ByteAt(buffer, p + 3)) << 24);
    // The value is built unsigned so a set top bit does not go negative; 0x80000000 and above
    // clamp.
    return value > 2147483647u ? 2147483647 : int(value);
}

void WriteU16(QByteArray& buffer, qsizetype p, int v) {
    putByte(buffer, p, quint8(v & 0xFF));
    putByte(buffer, p + 1, quint8((v >> 8) & 0xFF));
}

std::optional<float> ReadTenths(QByteArrayView buffer, qsizetype p) {
    const quint8 high = ByteAt(buffer, p);
    if (high & 0x80)
        return std::nullopt;
    // High 0x65 and low 0x10: bits 4..0 give 5, so 5*256 + 16 + 8192 = 9488, and bit 5 makes it
    // -948.8.
    const int magnitude = (high & 0x1F) * 256 + ByteAt(buffer, p + 1) + ((high & 0x40) ? 8192 : 0);
    if (magnitude == 0)
        return 0.0f; // a negative zero is zero
    const float value = float(magnitude) / 10.0f;
    return (high & 0x20) ? -value : value;
}

QDate DateSerial(int year, int month, int day) {
    const int monthIndex = month - 1; // 0 = January of year
    // Month 0 gives index -1 and yearShift -((11+1)/12) = -1, so December of the year before;
    // month 13 gives index 12, shift 1, January of the next year.
    const int yearShift = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    const int monthInYear = monthIndex - yearShift * 12 + 1;
    // Starting on day 1 and adding day - 1 makes day 0 the last day of the month before.
    return QDate(year + yearShift, monthInYear, 1).addDays(day - 1);
}

QDateTime ReadTimeStamp(QByteArrayView buffer, qsizetype p) {
    return buildDateTime(2000 + ByteAt(buffer, p + 4), ByteAt(buffer, p + 3), ByteAt(buffer, p + 2),
                         ByteAt(buffer, p), ByteAt(buffer, p + 1));
}

TimeStampFlag ReadTimeStampFlag(QByteArrayView buffer, qsizetype p) {
    return {ReadTimeStamp(buffer, p), ByteAt(buffer, p + 5) != 0};
}

QDateTime ReadPackedTimeStamp(QByteArrayView buffer, qsizetype p) {
    const quint8 b0 = ByteAt(buffer, p);
    const quint8 b1 = ByteAt(buffer, p + 1);
    // b0 = 0x9A and b1 = 0x6F: hours 0x98/8 = 19, minutes (2*8) | 3 = 19, day 0x0F = 15.
    const int hours = (b0 & 0xF8) / 8;
    const int minutes = ((b0 & 7) * 8) | ((b1 & 0xE0) / 32);
    return buildDateTime(2000 + ByteAt(buffer, p + 3), ByteAt(buffer, p + 2) & 15, b1 & 31, hours, minutes);
}

bool BitIsSet(quint8 b, int n) {
    return n >= 0 && n <= 7 && (b >> n) & 1;
}

quint8 ShiftByte(quint8 b, int n) {
    // Shifting by 8 or more either way clears every bit.
    if (n <= -8 || n >= 8)
        return 0;
    if (n < 0)
        return quint8(b >> -n);
    return quint8((b << n) & 0xFF);
}

QString AddressPart(const QString& text, int k) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    // In "host-a:502" the last dash (4) lies before the colon (6), so it is ignored and the port
    // runs to the end.
    if (dash < colon)
        dash = -1; // no speed after the port
    switch (k) {
    case 0:
        return colon < 0 ? QString() : text.left(colon);
    case 1:
        if (colon < 0)
            return {};
        return dash < 0 ? text.mid(colon + 1) : text.mid(colon + 1, dash - colon - 1);
    case 2:
        return dash < 0 ? QString() : text.mid(dash + 1);
    default:
        return {};
    }
}

} // namespace devlink
