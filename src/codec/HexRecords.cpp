/*
 * Writes a settings image as Intel HEX data records and scrambles their digits for the line.
 * HexDataRecord builds the record text and appends HexRecordChecksum of it. The checksum is
 * reckoned from the digits as they stand, so it matches the unscrambled record, not the scrambled
 * one.
 */
#include "codec/HexRecords.h"

#include "codec/HexDigits.h"

namespace editor {

using codec::ByteToHex;
using codec::HexDigitValue;

namespace {

// The value of an upper-case hexadecimal digit, the only digits a record holds.
int upperHexValue(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'f') ? -1 : HexDigitValue(c);
}

} // namespace

QString HexRecordChecksum(const QString& record) {
    int sum = 0;
    // Starting at 1 skips the ':', and a pair with a non-hex digit adds nothing. E.g.
    // ":0100000001" sums 1 + 0 + 0 + 0 + 1 = 2, and 0x100 - 2 gives "FE".
    for (qsizetype i = 1; i + 1 < record.size(); i += 2) {
        const int high = HexDigitValue(record[i]);
        const int low = HexDigitValue(record[i + 1]);
        if (high >= 0 && low >= 0)
            sum += high * 16 + low;
    }
    // A low byte of 0 gives 0x100, which the quint8 cast turns into 0.
    return ByteToHex(quint8(0x100 - (sum & 0xFF)));
}

QString ScrambleHexDigits(const QString& text) {
    // Indexed by the digit's value, so digit 3 is sent as '6'; lower-case letters are left alone
    // because upperHexValue rejects them.
    static const char sentAs[16] = {'8', '9', '7', '6', '5', '4', '3', '2',
                                    '0', '1', 'D', 'F', 'E', 'A', 'C', 'B'};
    QString out = text;
    for (QChar& c : out) {
        const int v = upperHexValue(c);
        if (v >= 0)
            c = QLatin1Char(sentAs[v]);
    }
    return out;
}

QString HexDataRecord(const QByteArray& image, int address) {
    // Only the low 16 bits of the address fit the four digits.
    QString record = QStringLiteral(":10") +
                     QStringLiteral("%1").arg(address & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() +
                     QStringLiteral("00");
    for (int i = 0; i < HexRecordDataBytes; ++i)
        record += ByteToHex(address + i < image.size() ? quint8(image[address + i]) : 0);
    return record + HexRecordChecksum(record);
}

} // namespace editor
