// The stand-in logger's frame layer: frames in, framed answers out, faults on request.
#include "ScriptedResponder.h"
#include "codec/Frame.h"
#include "devlink/Bytes.h"
#include "sim/link/FrameLayer.h"
#include "sim/link/PtyFrameEndpoint.h"
#include "sim/link/TcpFrameServer.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

using sim::Fault;
using sim::FrameLayer;

namespace {

// Appends the parameters after the command and lets CompleteFrame fill in the rest of the frame;
// the tests below depend on a request being 15 bytes long with its checksum as the last byte
// (index 14).
QByteArray request(quint8 command, QByteArray parameters = {}) {
    QByteArray frame = QByteArray(1, char(command)) + parameters;
    devlink::CompleteFrame(frame, 1 + int(parameters.size()));
    return frame;
}

// The identification answer of ScriptedResponder, as it goes on the wire.
QByteArray identification() {
    // ScriptedResponder holds 33 bytes of identification data, so the wire answer is 1 status
    // byte, 33 data bytes and 1 XOR checksum over the data only: 35 bytes.
    const QByteArray data = ScriptedResponder().answers.value(7);
    return QByteArray(1, char(0xFC)) + data + char(devlink::XorChecksum(data));
}

} // namespace

class TestFrameLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The second argument is the reply length N. For example, {1, 2} with N = 4 becomes 0xFC 1 2
    // 0, and its checksum 1^2^0 = 3 is appended. The status byte is left out of the checksum.
    void encodeReply() {
        // Payload padded to N - 1 bytes, then its checksum.
        QCOMPARE(FrameLayer::EncodeReply({0xFC, bytes({1, 2}), false}, 4), bytes({0xFC, 1, 2, 0, 3}));
        // Cut to N - 1 bytes.
        QCOMPARE(FrameLayer::EncodeReply({0xFC, bytes({1, 2, 4, 8, 16}), false}, 3), bytes({0xFC, 1, 2, 3}));
        // Another status: padded to the full length, no checksum of its own.
        QCOMPARE(FrameLayer::EncodeReply({0xFA, {}, false}, 3), bytes({0xFA, 0, 0, 0}));
        // Empty data with N = 1: no data bytes are kept, and the checksum of nothing is 0.
        QCOMPARE(FrameLayer::EncodeReply({0xFC, {}, false}, 1), bytes({0xFC, 0}));
    }

    // The frame arrives as 4, 10 and 1 bytes. No answer is sent until the 15th byte completes the
    // frame, and only then is the frame passed to the responder and listed in frames().
    void blockModeInPieces() {
        ScriptedResponder responder;
        FrameLayer layer(responder);
        const QByteArray frame = request(7);
        QVERIFY(layer.receive(frame.left(4)).bytes.isEmpty());
        QVERIFY(layer.receive(frame.mid(4, 10)).bytes.isEmpty());
        const FrameLayer::Output out = layer.receive(frame.right(1));
        QCOMPARE(out.bytes, identification());
        QCOMPARE(out.bytes.size(), 35);
        QVERIFY(!out.drop);
        QCOMPARE(responder.requests, QList<QByteArray>{frame});
        QCOMPARE(layer.frames(), QList<QByteArray>{frame});
        // Two frames in one chunk: two answers.
        QCOMPARE(layer.receive(frame + frame).bytes, identification() + identification());
    }

    void wrongRequestChecksumGetsAnInvalidStatus() {
        ScriptedResponder responder;
        FrameLayer layer(responder);
        QByteArray frame = request(21);
        // Flipping a bit of the checksum byte makes the frame fail its check.
        frame[14] = char(frame[14] ^ 1);
        const QByteArray out = layer.receive(frame).bytes;
        // A frame with a bad checksum is counted, but it is neither listed nor passed to the
        // responder.
        QCOMPARE(out, QByteArray(77, '\0')); // status 0x00, padded to N + 1 = 77 bytes
        QCOMPARE(layer.badChecksumFrames(), 1);
        QVERIFY(layer.frames().isEmpty());
        QVERIFY(responder.requests.isEmpty());
    }

    // The unknown command 40 gets the single status byte 0xF9, with no padding or checksum.
    void unknownCommandIsNotSupported() {
        ScriptedResponder responder;
        FrameLayer layer(responder);
        QCOMPARE(layer.receive(request(40)).bytes, bytes({0xF9}));
        QVERIFY(responder.requests.isEmpty());
    }

    // In byte mode the command byte is acknowledged with 0xFF and each following byte with 0xFD.
    // The final checksum byte gets the reply instead. Command 11 has no scripted data, so its
    // reply is 0xFC, a zero pad byte and a zero checksum.
    void byteModeAcknowledgesEachByte() {
        ScriptedResponder responder;
        responder.byteMode = true;
        FrameLayer layer(responder);
        const QByteArray frame = request(11, "1234");
        QByteArray acks;
        // Only the first 14 bytes go through this loop; the checksum byte is sent separately
        // below.
        for (int p = 0; p < 14; ++p)
            acks += layer.receive(frame.mid(p, 1)).bytes;
        QCOMPARE(acks, bytes({0xFF}) + QByteArray(13, char(0xFD)));
        QCOMPARE(layer.receive(frame.right(1)).bytes, bytes({0xFC, 0, 0}));
        QCOMPARE(responder.requests, QList<QByteArray>{frame});
    }

    // The position is the byte index at which the fault fires, and the answer is every byte sent
    // up to and including it. RefuseByte answers 0xFE, WrongAck swaps 0xFF and 0xFD, and
    // SilentAtByte sends nothing for that byte.
    void byteModeFaults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("position");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("refused command") << Fault::RefuseByte << 0 << bytes({0xFE});
        QTest::newRow("refused parameter")
            << Fault::RefuseByte << 6 << bytes({0xFF, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFE});
        QTest::newRow("wrong ack to the command") << Fault::WrongAck << 0 << bytes({0xFD});
        QTest::newRow("wrong ack to a parameter") << Fault::WrongAck << 2 << bytes({0xFF, 0xFD, 0xFF});
        QTest::newRow("silent at byte 3") << Fault::SilentAtByte << 3 << bytes({0xFF, 0xFD, 0xFD});
    }
    void byteModeFaults() {
        QFETCH(Fault, fault);
        QFETCH(int, position);
        QFETCH(QByteArray, answer);
        ScriptedResponder responder;
        responder.byteMode = true;
        FrameLayer layer(responder);
        // The count 1 makes the fault fire once. The fault on command 8 checks that faults are
        // kept per command.
        layer.injectFault(7, fault, 1, position);
        layer.injectFault(8, fault, sim::Always, 0); // another command: never applies here
        const QByteArray frame = request(7);
        QByteArray out;
        // Bytes 0 through the fault position are fed, inclusive.
        for (int p = 0; p <= position; ++p)
            out += layer.receive(frame.mid(p, 1)).bytes;
        QCOMPARE(out, answer);
        QCOMPARE(layer.faultApplied(7, fault), 1);
        // The partial frame was dropped: the server's next attempt from byte 0 is answered.
        out.clear();
        // A full, clean 15-byte attempt follows. It is acknowledged and answered normally, which
        // shows that the one-shot fault is used up and the parser started again from byte 0.
        for (int p = 0; p < 15; ++p)
            out += layer.receive(frame.mid(p, 1)).bytes;
        QCOMPARE(out, bytes({0xFF}) + QByteArray(13, char(0xFD)) + identification());
        QCOMPARE(layer.faultApplied(8, fault), 0);
    }

    // Faults on one command fire in the order they were injected: both Repeat answers come first,
    // then BadChecksum. Repeat sends 0xFB padded to 35 bytes without asking the responder.
    void countedFaults() {
        ScriptedResponder responder;
        FrameLayer layer(responder);
        layer.injectFault(7, Fault::Repeat, 2);
        layer.injectFault(7, Fault::BadChecksum, 1);
        const QByteArray fb = bytes({0xFB}) + QByteArray(34, '\0');
        QCOMPARE(layer.receive(request(7)).bytes, fb);
        QCOMPARE(layer.receive(request(7)).bytes, fb);
        // BadChecksum inverts every bit of the final checksum byte; the data is left as it was.
        QByteArray bad = identification();
        bad[34] = char(bad[34] ^ 0xFF);
        QCOMPARE(layer.receive(request(7)).bytes, bad);
        QCOMPARE(layer.receive(request(7)).bytes, identification());
        QCOMPARE(layer.faultApplied(7, Fault::Repeat), 2);
        QCOMPARE(layer.faultApplied(7, Fault::BadChecksum), 1);
        QCOMPARE(responder.requests.size(), 2); // a 0xFB answer never reaches the logger

        // With sim::Always the fault never runs out: every answer loses its last byte until
        // clearFaults().
        layer.injectFault(7, Fault::ShortReply, sim::Always);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(layer.receive(request(7)).bytes, identification().chopped(1));
        layer.clearFaults();
        // Without a count the fault fires once. LongReply appends eight 0x55 bytes.
        layer.injectFault(7, Fault::LongReply);
        QCOMPARE(layer.receive(request(7)).bytes, identification() + QByteArray(8, char(0x55)));
        // Two frames arrive in one chunk. The first answer is cut after 17 bytes and drop is set,
        // so the second frame gets no answer.
        layer.injectFault(7, Fault::DropMidReply);
        const FrameLayer::Output out = layer.receive(request(7) + request(7));
        QCOMPARE(out.bytes, identification().left(17));
        QVERIFY(out.drop); // and the second frame is never answered
    }

    // While rawInputExpected() holds, the whole chunk goes to consumeRaw and its return value is
    // the answer. ScriptedResponder empties the pending bytes, so nothing is left over for the
    // frame parser.
    void rawInput() {
        ScriptedResponder responder;
        FrameLayer layer(responder);
        responder.rawMode = true;
        QCOMPARE(layer.receive("*:9888").bytes, QByteArray("~"));
        QCOMPARE(responder.rawInput, QByteArray("*:9888"));
        // Back to frames: the layer hands the next bytes to the frame parser.
        responder.rawMode = false;
        QCOMPARE(layer.receive(request(7)).bytes, identification());
    }

    // listen() with no argument still yields a nonzero port.
    void tcpServerTakesTheNewestConnection() {
        ScriptedResponder responder;
        sim::TcpFrameServer server(responder);
        QVERIFY(server.listen());
        QVERIFY(server.port() != 0);
        QTcpSocket first;
        first.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QTRY_VERIFY(server.isConnected());
        first.write(request(7));
        QTRY_COMPARE(first.bytesAvailable(), qint64(35));
        QCOMPARE(first.readAll(), identification());

        // A second connection makes the server close the first one.
        QTcpSocket second;
        second.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QTRY_COMPARE(server.connections(), 2);
        QTRY_COMPARE(first.state(), QAbstractSocket::UnconnectedState);
        second.write(request(7).left(5)); // half a frame, then the connection goes
        // bytesReceived() counts across connections: 15 bytes from the first connection plus 5
        // from the second.
        QTRY_COMPARE(server.bytesReceived(), qint64(15 + 5));
        server.drop();
        QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!server.isConnected());
        server.sendUnsolicited("x"); // nobody to send to: nothing happens
    }

    // open() makes the device path exist. After drop(), the endpoint can be opened again without
    // an error string.
    void ptyEndpoint() {
        ScriptedResponder responder;
        sim::PtyFrameEndpoint pty(responder);
        QString error;
        QVERIFY2(pty.open(&error), qPrintable(error));
        QVERIFY(QFile::exists(pty.devicePath()));
        QVERIFY(pty.isConnected());
        pty.drop();
        QVERIFY(!pty.isConnected());
        QVERIFY(pty.open());
        QVERIFY(QFile::exists(pty.devicePath()));
    }
};

QTEST_GUILESS_MAIN(TestFrameLayer)
#include "test_frame_layer.moc"
