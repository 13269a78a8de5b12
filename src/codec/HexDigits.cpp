/*
 * Converts between hexadecimal digits and values: one ASCII digit to 0..15, and one byte to two
 * upper-case digits.
 */
#include "codec/HexDigits.h"

namespace codec {

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QString ByteToHex(quint8 byte) {
    // arg pads to width 2 with '0' (0x5 -> "05"), and toUpper raises the letters.
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace codec
