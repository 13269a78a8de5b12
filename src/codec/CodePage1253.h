#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace base {

// The Greek single-byte code page of the loggers' texts (Windows-1253), by a 128-entry table of
// our own so that every byte converts the same way on every machine.
//
// Bytes 0x00..0x7F are ASCII. The eleven bytes the code page leaves undefined (0x81, 0x88, 0x8A,
// 0x8C..0x90, 0x98, 0x9A, 0x9C..0x9F, 0xAA, 0xD2, 0xFF) decode to U+FFFD. Every character the code
// page cannot express (U+FFFD included) encodes to '?' (0x3F), one byte per character: a surrogate
// pair is one character.

// The character of one byte.
QChar Cp1253ToUnicode(quint8 byte);
// The byte of one character, '?' when the code page has none.
quint8 UnicodeToCp1253(char32_t codePoint);

QString FromCp1253(QByteArrayView bytes);
QByteArray ToCp1253(QStringView text);

} // namespace base
