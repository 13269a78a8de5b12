#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// Hexadecimal digits as the name tags and the HEX records spell bytes.
namespace codec {

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(QChar c);

// Two upper-case hexadecimal digits: 0x0A -> "0A".
QString ByteToHex(quint8 byte);

} // namespace codec
