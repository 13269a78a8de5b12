#pragma once

#include <QByteArray>
#include <QString>

// The Intel HEX records in which a settings image travels to the logger, and the digit scrambling
// applied to every record on the line. Pure functions.
namespace editor {

// Data bytes per data record, and the end record.
inline constexpr int HexRecordDataBytes = 16;
inline const QString HexEndRecord = QStringLiteral(":00000001FF");

// The two upper-case hexadecimal digits of the record's checksum: the two's complement of the low
// byte of the sum of the bytes spelt by the digit pairs after the first character ("00" when that
// low byte is 0). A trailing odd digit is ignored.
QString HexRecordChecksum(const QString& record);

// Replaces every hexadecimal digit by its stand-in on the line (0<->8, 1<->9, 2<->7, 3<->6, 4<->5,
// A<->D, B<->F, C<->E) and leaves every other character as it is. The table is its own inverse, so
// the same function unscrambles.
QString ScrambleHexDigits(const QString& text);

// The data record of the 16 image bytes from address: ":10" + address (4 digits) + "00" + the data
// + the checksum, upper-case, unscrambled.
QString HexDataRecord(const QByteArray& image, int address);

} // namespace editor
