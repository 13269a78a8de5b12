#pragma once

#include "codec/SettingsImageLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// The writers a settings image is made with, and its completion (mirrors and checksum). Every
// writer leaves the bytes outside the buffer alone.
namespace editor {

// The low byte of value at offset.
void WriteByte(QByteArray& image, qsizetype offset, int value);

// The f32 encoding of a value as the loggers' settings are written: the value in decimal with at
// most 13 decimals (rounded half away from zero); the integer part in binary, exactly; the
// fraction first brought to the nearest single and then written out in binary; the 23 bits after
// the leading 1 kept and the bits after them dropped, not rounded. So the result is the single
// nearest the value, or the one next to it towards zero: 12.34 gives A3 70 45 41 where the usual
// conversion gives A4 70 45 41. A fraction that becomes 1 as a single is carried into the integer
// part. Below 1 the result is the nearest single of the decimal text; from 1 on it is one of the
// two singles around the value, mostly the one towards zero, so it differs from the usual
// conversion in the last bit wherever that conversion rounds the magnitude up.
// Zero, and a value that is 0 at 13 decimals, give four 0 bytes (never a negative zero); NaN gives
// 0 too. A magnitude beyond the largest single, infinity included, gives the largest single with
// the value's sign (the dropped bits never round up).
void WriteFloat32(QByteArray& image, qsizetype offset, double value);

// Four bytes, least significant first.
void WriteU32(QByteArray& image, qsizetype offset, quint32 value);

// byte with bit n (0..7) set; any other n leaves it as it is.
quint8 SetBit(quint8 byte, int n);

// A text field of `width` bytes: the text's code-page bytes, cut to width - 1, and a 0 byte.
void WriteTextField(QByteArray& image, qsizetype offset, int width, QStringView text);

// Completes an image whose primary block and names block are written: copies them to their
// mirrors, repeats byte 586 in byte 587 (eight-sensor layout), and writes the image checksum at its
// place and at offset 0. The eight-sensor bypass byte counts in the checksum by the logger's
// software version (registry::BypassByteCounted).
void FinishSettingsImage(QByteArray& image, registry::Layout layout, const QString& softwareVersion);

} // namespace editor
