#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace devlink {

// The encodings in which the loggers pack their values. Every decoder takes a buffer and a
// 0-based start offset and reads only the bytes it names.
//
// Bounds rule, the same everywhere: a byte outside the buffer (past its end, or at a negative
// offset) reads as 0, and a byte an encoder would write outside the buffer is not written (the
// buffer never grows). No decoder or encoder ever touches memory outside the buffer.

// The byte at p, or 0 outside the buffer.
quint8 ByteAt(QByteArrayView buffer, qsizetype p);

// The text of the bytes from p up to the first 0 byte (or the end of the buffer), one character
// per byte in the Greek code page (CodePage1253.h).
QString ReadCString(QByteArrayView buffer, qsizetype p);
// Writes the text from p, one byte per character, then a 0 byte.
void WriteCString(QByteArray& buffer, qsizetype p, QStringView text);

// Little-endian p (low), p+1 (high): 0..32767, and 32767 whenever bit 7 of the high byte is set.
int ReadU16(QByteArrayView buffer, qsizetype p);
// Little-endian p..p+2: 0..16777215.
int ReadU24(QByteArrayView buffer, qsizetype p);
// Little-endian p..p+3: 0..2147483647; larger values give 2147483647.
int ReadU32(QByteArrayView buffer, qsizetype p);
// Byte p := v mod 256, byte p+1 := v div 256 (v from 0 to 32767; only its low 16 bits are used).
void WriteU16(QByteArray& buffer, qsizetype p, int v);

// Signed fixed-point value in tenths: p is the high byte h, p+1 the low byte l. Bit 5 of h is the
// sign, bit 6 adds 8192 to the magnitude, bits 4..0 are magnitude bits 12..8. Range -1638.3 to
// +1638.3; a negative zero gives 0. Bit 7 of h set is outside the encoding: no value.
std::optional<float> ReadTenths(QByteArrayView buffer, qsizetype p);

// A calendar date built with roll-over, as a date-serial function does: month 13 is January of
// the next year, month 0 December of the previous one, day 0 the last day of the previous month.
QDate DateSerial(int year, int month, int day);

// Five bytes: hour, minute, day, month, year - 2000. The date is built with roll-over, then the
// hours and minutes are added as durations (values above 23 or 59 carry over). A naive date-time
// (base::naive).
QDateTime ReadTimeStamp(QByteArrayView buffer, qsizetype p);

struct TimeStampFlag {
    QDateTime time;
    bool flag = false; // byte p+5 non-zero (the daylight-saving flag of a memory block header)
};
// ReadTimeStamp at p, and the flag byte at p+5.
TimeStampFlag ReadTimeStampFlag(QByteArrayView buffer, qsizetype p);

// Four bytes b0..b3: hour in b0 bits 7..3, minute bits 5..3 in b0 bits 2..0 and bits 2..0 in b1
// bits 7..5, day in b1 bits 4..0, month in b2 bits 3..0, year - 2000 in b3. Built like
// ReadTimeStamp.
QDateTime ReadPackedTimeStamp(QByteArrayView buffer, qsizetype p);

// True when bit n (0..7) of b is set; false for any other n.
bool BitIsSet(quint8 b, int n);
// b for n = 0; b div 2^-n for n < 0; (b * 2^n) mod 256 for n > 0.
quint8 ShiftByte(quint8 b, int n);

// Field k of a network address text host:port-speed, split at the first ":" and the last "-":
// 0 the host, 1 the TCP port, 2 the speed. Field 2 of a serial address (port-speed) is its speed.
// Without ":" fields 0 and 1 are empty; without a "-" after the ":" field 1 runs to the end and
// field 2 is empty; any other k gives the empty text.
QString AddressPart(const QString& text, int k);

} // namespace devlink
