// The HEX records in which a settings image travels to the logger, and the scrambling of their
// digits on the line.
#include "codec/HexRecords.h"
#include "devlink/Bytes.h"

#include <QTest>

// Checks the HEX data and end records built from a 4096-byte settings image, their checksums, and
// the digit scrambling applied before they are sent.
class TestHexRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hexRecords_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("sent");
        // Checksum 87: the length and data bytes 10+45+23+01 sum to 79 hex, and 100-79 is 87.
        QTest::newRow("first record") << bytes({0x45, 0x23, 0x01, 0x00}) + QByteArray(12, '\0') << 0
                                      << QStringLiteral(":100000004523010000000000000000000000000087")
                                      << QStringLiteral(":988888885476898888888888888888888888888802");
        // Address 4080 is 4096-16, so this row covers the image's last 16 bytes; checksum F1 is
        // 100 minus 0F, the low byte of 10+0F+F0.
        QTest::newRow("last record") << QByteArray(16, '\0') << 4080
                                     << QStringLiteral(":100FF00000000000000000000000000000000000F1")
                                     << QStringLiteral(":988BB88888888888888888888888888888888888B9");
    }
    void hexRecords() {
        QFETCH(QByteArray, data);
        QFETCH(int, address);
        QFETCH(QString, record);
        QFETCH(QString, sent);
        QByteArray image(4096, '\0');
        image.replace(address, 16, data);
        QCOMPARE(editor::HexDataRecord(image, address), record);
        QCOMPARE(editor::ScrambleHexDigits(record), sent);
        // Scrambling twice gives the record back, so one function both scrambles and unscrambles;
        // the colon passes through unchanged.
        QCOMPARE(editor::ScrambleHexDigits(sent), record);
        QCOMPARE(editor::HexRecordChecksum(record.left(record.size() - 2)), record.right(2));
        QCOMPARE(editor::HexEndRecord, QStringLiteral(":00000001FF"));
        QCOMPARE(editor::ScrambleHexDigits(editor::HexEndRecord), QStringLiteral(":88888889BB"));
        // The checksum negates the low byte of the byte sum: a sum of 01 gives FF, and 01+FF wraps
        // to 00, giving 00.
        QCOMPARE(editor::HexRecordChecksum(QStringLiteral(":00000001")), QStringLiteral("FF"));
        QCOMPARE(editor::HexRecordChecksum(QStringLiteral(":0100000000")), QStringLiteral("FF"));
        QCOMPARE(editor::HexRecordChecksum(QStringLiteral(":01000000FF")), QStringLiteral("00"));
    }
};

QTEST_GUILESS_MAIN(TestHexRecords)
#include "test_hex_records.moc"
