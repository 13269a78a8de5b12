/*
 * Writes the logger's values into byte buffers: signed tenths as a two-byte word, time stamps in a
 * five-byte and a packed four-byte form, little-endian numbers, and an XOR over a byte range. No
 * writer checks bounds, so the caller must leave room at the given position.
 */
#include "sim/logger/ValueEncoders.h"

#include <QtEndian>

#include <cmath>

namespace sim {

quint16 TenthsWord(double value) {
    const bool negative = value < 0;
    const long long tenths = std::llround(std::fabs(value) * 10.0);
    // The magnitude is capped at 16383 tenths, the largest that fits in 14 bits. For example,
    // -12.34 gives 123 tenths (0x7B), with the sign setting 0x20, so the word is 0x207B. The value
    // 1000.0 gives 10000 (0x2710); bit 13 sets 0x40, so the word is 0x4710.
    const int magnitude = int(std::min<long long>(tenths, 16383));
    // This returns before the sign is applied, so a value such as -0.04 that rounds to zero comes
    // out as 0.
    if (magnitude == 0)
        return 0;
    int high = (magnitude >> 8) & 0x1F;
    if (magnitude & 0x2000)
        high |= 0x40;
    if (negative)
        high |= 0x20;
    return quint16((high << 8) | (magnitude & 0xFF));
}

void WriteTenths(char* at, double value) {
    const quint16 word = TenthsWord(value);
    at[0] = char(word >> 8);
    at[1] = char(word & 0xFF);
}

void WriteTimeStamp(char* at, const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    at[0] = char(t.hour());
    at[1] = char(t.minute());
    at[2] = char(d.day());
    at[3] = char(d.month());
    at[4] = char(d.year() - 2000);
}

void WritePackedTimeStamp(char* at, const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    // Example: at 13:45 on day 7, the first byte is (13 << 3) | (45 >> 3) = 109 and the second is
    // ((45 & 7) << 5) | 7 = 167.
    at[0] = char(((t.hour() << 3) | (t.minute() >> 3)) & 0xFF);
    at[1] = char((((t.minute() & 7) << 5) | (d.day() & 0x1F)) & 0xFF);
    at[2] = char(d.month());
    at[3] = char(d.year() - 2000);
}

void WriteLe16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

void WriteLe24(char* at, quint32 value) {
    at[0] = char(value & 0xFF);
    at[1] = char((value >> 8) & 0xFF);
    at[2] = char((value >> 16) & 0xFF);
}

void WriteLe32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

quint16 ReadLe16(const char* at) {
    return qFromLittleEndian<quint16>(at);
}

quint32 ReadLe32(const char* at) {
    return qFromLittleEndian<quint32>(at);
}

quint8 XorOf(const char* from, const char* to) {
    quint8 x = 0;
    for (const char* p = from; p < to; ++p)
        x ^= quint8(*p);
    return x;
}

} // namespace sim
