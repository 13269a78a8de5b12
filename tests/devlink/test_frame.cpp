// The frame, the reply and acknowledgement evaluation, and the link's time constants: pure
// functions over bytes.
#include "codec/Frame.h"
#include "devlink/LinkTimings.h"

#include "Bytes.h"

#include <QTest>

using namespace devlink;

Q_DECLARE_METATYPE(devlink::Mode)
Q_DECLARE_METATYPE(devlink::Verdict)

namespace {

// A reply to a command of reply length 4: status, three data bytes and their XOR.
QByteArray replyOf(int status, QByteArray data = bytes({0x10, 0x22, 0x35})) {
    return QByteArray(1, char(status)) + data + char(XorChecksum(data));
}

// These are verdicts as the evaluators return them: kind, result and a flag. failWait and failNow
// differ only in that flag.
constexpr Verdict failWait{Verdict::CountFailure, LinkFailure, true};
constexpr Verdict failNow{Verdict::CountFailure, LinkFailure, false};
constexpr Verdict proceed{Verdict::Proceed, Success, false};
constexpr Verdict finish(Result r) {
    return {Verdict::Finish, r, false};
}

} // namespace

class TestFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the default LinkTimings values and the sizes: a request frame is 15 bytes and a
    // response buffer is 300.
    void timeConstants() {
        const LinkTimings t;
        QCOMPARE(t.attempts, 3);
        QCOMPARE(t.replyTimeoutMs, 5000);
        QCOMPARE(t.replyTimeoutCommand3Ms, 40000);
        QCOMPARE(t.ackTimeoutMs, 15000);
        QCOMPARE(t.byteReplyTimeoutMs, 15000);
        QCOMPARE(t.byteReplyTimeoutCommand3Ms, 50000);
        QCOMPARE(t.blockRetryWaitMs, 5000);
        QCOMPARE(t.byteRetryWaitMs, 13000);
        QCOMPARE(t.connectAttemptMs, 3000);
        QCOMPARE(t.programmingRepeatMs, 2000);
        QCOMPARE(t.uploadSettleMs, 200);
        QCOMPARE(t.recordAckSerialMs, 25000);
        QCOMPARE(t.recordAckNetworkMs, 10000);
        QCOMPARE(t.afterRecordsMs, 2000);
        QCOMPARE(RequestSize, 15);
        QCOMPARE(ResponseBufferSize, 300);
    }

    // Every command code from 0 to 255 is checked. Codes missing from the map, such as 0, 26 to 31
    // and 33 upward, must have length 0. The largest length, 265 for code 3, fits the 300-byte
    // buffer.
    void replyLengths() {
        const QMap<int, int> lengths = {
            {1, 101}, {2, 28},   {3, 265}, {4, 16},   {5, 2},   {6, 2},    {7, 34},  {8, 10},  {9, 2},
            {10, 16}, {11, 2},   {12, 11}, {13, 4},   {14, 33}, {15, 21},  {16, 20}, {17, 40}, {18, 11},
            {19, 2},  {20, 258}, {21, 76}, {22, 261}, {23, 12}, {24, 211}, {25, 11}, {32, 2}};
        for (int code = 0; code < 256; ++code)
            QCOMPARE(ReplyLength(quint8(code)), lengths.value(code, 0));
        // Every reply fits the response buffers.
        for (int n : lengths)
            QVERIFY(n <= ResponseBufferSize);
    }

    // CompleteFrame grows the request to 15 bytes, zeroes bytes from firstClear through 13 and
    // writes the XOR of bytes 0 to 13 into byte 14. The command byte is never cleared, and a
    // firstClear past 13 clears nothing.
    void frameCompletion_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("firstClear");
        QTest::addColumn<QByteArray>("frame");
        const QByteArray stale = bytes({7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99});
        QTest::newRow("command 7, firstClear 1")
            << stale << 1 << bytes({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
        QTest::newRow("two parameters")
            << stale << 3 << bytes({7, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7 ^ 1 ^ 2});
        QTest::newRow("all parameters the caller's")
            << stale << 14
            << bytes({7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                      7 ^ 1 ^ 2 ^ 3 ^ 4 ^ 5 ^ 6 ^ 7 ^ 8 ^ 9 ^ 10 ^ 11 ^ 12 ^ 13});
        QTest::newRow("firstClear 0 keeps the command")
            << stale << 0 << bytes({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
        QTest::newRow("firstClear beyond 14")
            << stale << 20 << stale.left(14) + char(XorChecksum(stale.left(14)));
        QTest::newRow("short request grows")
            << bytes({21}) << 1 << bytes({21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21});
    }
    void frameCompletion() {
        QFETCH(QByteArray, request);
        QFETCH(int, firstClear);
        QFETCH(QByteArray, frame);
        CompleteFrame(request, firstClear);
        QCOMPARE(request, frame);
    }

    // Each status is checked in both modes. 0xFC carries the payload and trailing extra bytes are
    // ignored. A bad checksum or 0xFB fails without the flag, and 0xFA ends as local programming.
    // An unknown status, a short reply or nothing fails with the flag. 0xF9 is accepted only in
    // block mode, and the acknowledgement codes 0xFF to 0xFD are never valid as a reply status.
    void replies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<devlink::Mode>("mode");
        QTest::addColumn<devlink::Verdict>("verdict");
        for (Mode mode : {BlockMode, ByteMode}) {
            const char* m = mode == BlockMode ? "block" : "byte";
            QTest::addRow("%s: payload", m) << replyOf(0xFC) << mode << finish(Success);
            QTest::addRow("%s: longer reply", m) << replyOf(0xFC) + "junk" << mode << finish(Success);
            // The right checksum here would be 0x07.
            QTest::addRow("%s: wrong checksum", m)
                << bytes({0xFC, 0x10, 0x22, 0x35, 0x00}) << mode << failNow;
            QTest::addRow("%s: repeat", m) << replyOf(0xFB) << mode << failNow;
            QTest::addRow("%s: local programming", m) << replyOf(0xFA) << mode << finish(LocalProgramming);
            QTest::addRow("%s: invalid status", m) << replyOf(0x00) << mode << failWait;
            // Cut to 4 bytes, the reply lacks the last of the 4 bytes that must follow the status.
            QTest::addRow("%s: short reply", m) << replyOf(0xFC).left(4) << mode << failWait;
            QTest::addRow("%s: nothing", m) << QByteArray() << mode << failWait;
        }
        QTest::newRow("block: not supported") << replyOf(0xF9) << BlockMode << finish(NotSupported);
        QTest::newRow("byte: not supported is invalid") << replyOf(0xF9) << ByteMode << failWait;
        for (int ack : {0xFF, 0xFE, 0xFD}) {
            QTest::addRow("block: 0x%X", ack) << replyOf(ack) << BlockMode << failWait;
            QTest::addRow("byte: 0x%X", ack) << replyOf(ack) << ByteMode << failWait;
        }
    }
    void replies() {
        QFETCH(QByteArray, reply);
        QFETCH(devlink::Mode, mode);
        QFETCH(devlink::Verdict, verdict);
        QByteArray response(2, 'x'); // grows to N
        QCOMPARE(EvaluateReply(reply, 4, response, mode), verdict);
        // Only a successful finish copies a payload: the 4 bytes after the status, the checksum
        // byte among them.
        if (verdict.result == Success && verdict.kind == Verdict::Finish)
            QCOMPARE(response, reply.mid(1, 4));
    }

    // A buffer already larger than N keeps its 300 bytes, and only its first N bytes are
    // overwritten.
    void responseBufferKeepsItsSize() {
        QByteArray response(ResponseBufferSize, '\0');
        QCOMPARE(EvaluateReply(replyOf(0xFC), 4, response, BlockMode), finish(Success));
        QCOMPARE(response.size(), ResponseBufferSize);
        QCOMPARE(response.left(4), replyOf(0xFC).mid(1));
        // A payload of one byte is its own checksum: 0.
        QCOMPARE(EvaluateReply(bytes({0xFC, 0x00}), 1, response, BlockMode), finish(Success));
        QCOMPARE(EvaluateReply(bytes({0xFC, 0x01}), 1, response, BlockMode), failNow);
        // A reply length of 0 is rejected like an invalid reply.
        QCOMPARE(EvaluateReply(bytes({0xFC, 0x00}), 0, response, BlockMode), failWait);
    }

    // Position 0 is the command byte and later positions are parameters. 0xFF is accepted only for
    // the command and 0xFD only for a parameter, while 0xFE to the command means the command is
    // not supported. At any position 0xFB fails without the flag and 0xFA ends as local
    // programming. Only the first byte that arrived is read.
    void acknowledgements_data() {
        QTest::addColumn<QByteArray>("arrived");
        QTest::addColumn<int>("position");
        QTest::addColumn<devlink::Verdict>("verdict");
        QTest::newRow("0xFF to the command") << bytes({0xFF}) << 0 << proceed;
        QTest::newRow("0xFF to a parameter") << bytes({0xFF}) << 1 << failWait;
        QTest::newRow("0xFE to the command")
            << bytes({0xFE}) << 0 << Verdict{Verdict::CountFailure, NotSupported, false};
        QTest::newRow("0xFE to a parameter") << bytes({0xFE}) << 7 << failWait;
        QTest::newRow("0xFD to a parameter") << bytes({0xFD}) << 13 << proceed;
        QTest::newRow("0xFD to the command") << bytes({0xFD}) << 0 << failWait;
        QTest::newRow("0xFC before the checksum") << bytes({0xFC}) << 3 << failWait;
        QTest::newRow("0xFB") << bytes({0xFB}) << 0 << failNow;
        QTest::newRow("0xFB to a parameter") << bytes({0xFB}) << 5 << failNow;
        QTest::newRow("0xFA") << bytes({0xFA}) << 0 << finish(LocalProgramming);
        QTest::newRow("0xFA to a parameter") << bytes({0xFA}) << 9 << finish(LocalProgramming);
        QTest::newRow("0xF9 is invalid") << bytes({0xF9}) << 0 << failWait;
        QTest::newRow("other") << bytes({0x41}) << 2 << failWait;
        QTest::newRow("only the first byte counts") << bytes({0xFD, 0xFF}) << 2 << proceed;
        QTest::newRow("nothing") << QByteArray() << 0 << failWait;
    }
    void acknowledgements() {
        QFETCH(QByteArray, arrived);
        QFETCH(int, position);
        QFETCH(devlink::Verdict, verdict);
        QCOMPARE(EvaluateAcknowledgement(arrived, position), verdict);
    }
};

QTEST_GUILESS_MAIN(TestFrame)
#include "test_frame.moc"
