#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

// The logger's side of the value encodings: what it writes into replies, pages and its settings
// memory. Each writer puts its bytes at the given position of a buffer the caller sized.
namespace sim {

// The two bytes (high byte first) of a value in tenths: bit 5 of the high byte is the sign, bit 6
// adds 8192 to the magnitude, bits 4..0 are magnitude bits 12..8. The value is rounded to tenths
// and held to -1638.3 .. +1638.3; zero is never written negative.
quint16 TenthsWord(double value);
void WriteTenths(char* at, double value);

// Hour, minute, day, month, year - 2000 (five bytes) of a naive date-time.
void WriteTimeStamp(char* at, const QDateTime& time);

// The packed four-byte form: hour in bits 7..3 of the first byte, the minute split over the low
// three bits of the first byte and the high three bits of the second, the day in the low five bits
// of the second, then the month and the year - 2000.
void WritePackedTimeStamp(char* at, const QDateTime& time);

// Little-endian unsigned numbers.
void WriteLe16(char* at, quint16 value);
void WriteLe24(char* at, quint32 value);
void WriteLe32(char* at, quint32 value);
quint16 ReadLe16(const char* at);
quint32 ReadLe32(const char* at);

// XOR of the bytes [from, to) of a buffer.
quint8 XorOf(const char* from, const char* to);

} // namespace sim
