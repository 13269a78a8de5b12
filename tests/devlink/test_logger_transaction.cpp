// LoggerTransaction against the stand-in logger's frame layer, every case over both a TCP
// connection and a pseudo-terminal.
#include "LinkFixture.h"

#include "codec/ValueDecoders.h"

#include <QTest>
#include <QTimer>

using devlink::BlockMode;
using devlink::ByteMode;
using sim::Fault;

Q_DECLARE_METATYPE(LinkFixture::Transport)
Q_DECLARE_METATYPE(devlink::Mode)
Q_DECLARE_METATYPE(devlink::Result)

class TestLoggerTransaction : public QObject {
    Q_OBJECT

    std::unique_ptr<LinkFixture> f;
    // Timings from shrunkTimings(); expected waits and timeouts are computed from these fields, so
    // changing a timing needs no edit to the expected numbers below.
    const devlink::LinkTimings t = shrunkTimings();

    // Builds the frame expected for a command with no parameters: a zeroed RequestSize buffer with
    // the command in byte 0, finished by CompleteFrame with one meaningful byte; the written bytes
    // and the logger's recorded frames are compared against it.
    QByteArray frameOf(quint8 command) {
        QByteArray frame(devlink::RequestSize, '\0');
        frame[0] = char(command);
        devlink::CompleteFrame(frame, 1);
        return frame;
    }
    // Expected per-attempt timeout list, e.g. repeated(t.replyTimeoutMs, 3) for three silent
    // attempts that each waited the full reply time-out.
    QList<int> repeated(int ms, int count) { return QList<int>(count, ms); }

private Q_SLOTS:
    // Global data: every test function runs once per row, so each case is exercised over TCP and
    // over the pseudo-terminal.
    void initTestCase_data() {
        QTest::addColumn<LinkFixture::Transport>("transport");
        QTest::newRow("tcp") << LinkFixture::Tcp;
        QTest::newRow("pty") << LinkFixture::Pty;
    }

    // A fresh fixture per function and data row, so injected faults, responder mode and channel
    // state never carry from one case into the next; if start() fails the case stops here.
    void init() {
        QFETCH_GLOBAL(LinkFixture::Transport, transport);
        f = std::make_unique<LinkFixture>(transport);
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void identifyFrameAndPayload_data() {
        QTest::addColumn<devlink::Mode>("mode");
        QTest::newRow("block") << BlockMode;
        QTest::newRow("byte") << ByteMode;
    }
    // The request is prefilled with 0xAA and only byte 0 is set with a count of 1, so transact
    // must overwrite the stale bytes in the caller's buffer.
    void identifyFrameAndPayload() {
        QFETCH(devlink::Mode, mode);
        // The responder must speak the same mode as the transaction, or the exchange would fail
        // for reasons unrelated to the frame.
        f->responder.byteMode = mode == ByteMode;
        QByteArray request(devlink::RequestSize, char(0xAA)); // stale bytes from an earlier request
        request[0] = 7;
        QCOMPARE(f->transact(request, 1, mode), devlink::Success);

        const QByteArray expected = frameOf(7);
        QCOMPARE(request, expected); // completed in place: bytes 1..13 zero, byte 14 = 7
        // Pins the helper's own output, so the comparison above cannot pass merely because both
        // sides are built the same wrong way.
        QCOMPARE(quint8(expected[14]), quint8(7));
        QCOMPARE(f->layer().frames(), QList<QByteArray>{expected});
        const devlink::TransactionTrace& trace = f->link.lastTransaction();
        QCOMPARE(trace.attempts, 1);
        QCOMPARE(trace.written, expected);
        // Block mode sends the frame in one write; byte mode makes 15 writes, one per frame byte.
        QCOMPARE(trace.writes, mode == BlockMode ? 1 : 15);
        // The payload: 33 data bytes and their checksum.
        QCOMPARE(f->response.size(), devlink::ResponseBufferSize);
        QCOMPARE(f->response.left(33), f->responder.answers.value(7));
        QCOMPARE(quint8(f->response[33]), devlink::XorChecksum(f->responder.answers.value(7)));
        // Offsets 16 and 0 hold zero-terminated strings from the responder's answer for command 7.
        QCOMPARE(devlink::ReadCString(f->response, 16), QStringLiteral("VC1-00042"));
        QCOMPARE(devlink::ReadCString(f->response, 0), QStringLiteral("2.14"));
    }

    // Three meaningful bytes (command 20, 2, 'A') over a buffer of 0x33; the frame sent must equal
    // one completed from a zeroed buffer, so no 0x33 from index 3 on reaches the logger.
    void parametersBelowFirstClearAreKept() {
        // A 257-byte answer, far longer than command 7's 33 bytes, checks that a long payload
        // arrives whole.
        f->responder.answers.insert(20, QByteArray(257, 'p'));
        QByteArray request(devlink::RequestSize, char(0x33));
        request[0] = 20;
        request[1] = 2;
        request[2] = 'A';
        QCOMPARE(f->transact(request, 3), devlink::Success);
        QByteArray expected(devlink::RequestSize, '\0');
        expected[0] = 20;
        expected[1] = 2;
        expected[2] = 'A';
        devlink::CompleteFrame(expected, 3);
        QCOMPARE(f->layer().frames().value(0), expected);
        QCOMPARE(f->response.left(257), QByteArray(257, 'p'));
    }

    // Failures answered by the logger: how many attempts, which waits, which result.
    void failedAttempts_data() {
        // times is how many attempts the fault hits, with sim::Always meaning every attempt;
        // attempts and waits are the counts expected in the trace. No row goes past three
        // attempts. E.g. "silence once": attempt 1 silent, one retry wait, attempt 2 answered,
        // giving 2 attempts and 1 wait.
        QTest::addColumn<devlink::Mode>("mode");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<devlink::Result>("result");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("waits");
        QTest::newRow("0xFB twice, then the reply")
            << BlockMode << Fault::Repeat << 2 << devlink::Success << 3 << 0;
        // A bad checksum is retried with no wait; three in a row exhaust the attempts, while two
        // leave the third to succeed.
        QTest::newRow("wrong checksum three times")
            << BlockMode << Fault::BadChecksum << 3 << devlink::LinkFailure << 3 << 0;
        QTest::newRow("wrong checksum twice")
            << BlockMode << Fault::BadChecksum << 2 << devlink::Success << 3 << 0;
        QTest::newRow("invalid status always")
            << BlockMode << Fault::InvalidStatus << sim::Always << devlink::LinkFailure << 3 << 2;
        QTest::newRow("silence") << BlockMode << Fault::Silent << sim::Always << devlink::NoAnswer << 3 << 2;
        QTest::newRow("silence once") << BlockMode << Fault::Silent << 1 << devlink::Success << 2 << 1;
        QTest::newRow("short reply") << BlockMode << Fault::ShortReply << sim::Always << devlink::NoAnswer
                                     << 3 << 2;
        // An over-long reply is accepted on the first attempt; the extra bytes are what the
        // follow-up transaction in failedAttempts must not read.
        QTest::newRow("over-long reply") << BlockMode << Fault::LongReply << 1 << devlink::Success << 1 << 0;
        QTest::newRow("0xFA") << BlockMode << Fault::LocalProgramming << 1 << devlink::LocalProgramming << 1
                              << 0;
        QTest::newRow("0xF9") << BlockMode << Fault::NotSupported << 1 << devlink::NotSupported << 1 << 0;
        QTest::newRow("byte: 0xFA") << ByteMode << Fault::LocalProgramming << 1 << devlink::LocalProgramming
                                    << 1 << 0;
        // In byte mode the NotSupported fault is not reported as such: it is retried like an
        // invalid status and ends in LinkFailure.
        QTest::newRow("byte: 0xF9 is invalid")
            << ByteMode << Fault::NotSupported << sim::Always << devlink::LinkFailure << 3 << 2;
        QTest::newRow("byte: 0xFB twice") << ByteMode << Fault::Repeat << 2 << devlink::Success << 3 << 0;
        QTest::newRow("byte: wrong checksum")
            << ByteMode << Fault::BadChecksum << 1 << devlink::Success << 2 << 0;
        // Unlike block-mode silence, a missing final reply in byte mode gives LinkFailure and no
        // retry waits.
        QTest::newRow("byte: no final reply")
            << ByteMode << Fault::Silent << sim::Always << devlink::LinkFailure << 3 << 0;
    }
    void failedAttempts() {
        QFETCH(devlink::Mode, mode);
        QFETCH(Fault, fault);
        QFETCH(int, times);
        QFETCH(devlink::Result, result);
        QFETCH(int, attempts);
        QFETCH(int, waits);
        f->responder.byteMode = mode == ByteMode;
        // The fault is tied to command 7 and hits only the first `times` attempts at that command.
        f->layer().injectFault(7, fault, times);
        QCOMPARE(f->transact(7, mode), result);
        const devlink::TransactionTrace& trace = f->link.lastTransaction();
        QCOMPARE(trace.attempts, attempts);
        QCOMPARE(trace.waits, waits);
        // Total waiting equals the wait count times the mode's retry wait, e.g. 2 waits in block
        // mode give 2 * t.blockRetryWaitMs.
        QCOMPARE(trace.waitedMs, waits * (mode == BlockMode ? t.blockRetryWaitMs : t.byteRetryWaitMs));
        // Every attempt reaches the logger as one frame, including those that fail.
        QCOMPARE(f->layer().frames().size(), attempts);
        if (result == devlink::Success)
            QCOMPARE(devlink::ReadCString(f->response, 16), QStringLiteral("VC1-00042"));
        // The next transaction starts clean: leftovers of this one are discarded.
        f->layer().clearFaults();
        // The follow-up runs in block mode whatever the row used, so its single attempt depends
        // only on what the previous exchange left behind.
        f->responder.byteMode = false;
        QCOMPARE(f->transact(7), devlink::Success);
        QCOMPARE(f->link.lastTransaction().attempts, 1);
    }

    // Command 3 has its own reply time-out; each of the three silent attempts records one timeout
    // entry.
    void silenceUsesTheReplyTimeOuts() {
        f->layer().injectFault(7, Fault::Silent, sim::Always);
        f->layer().injectFault(3, Fault::Silent, sim::Always);
        QCOMPARE(f->transact(7), devlink::NoAnswer);
        QCOMPARE(f->link.lastTransaction().timeouts, repeated(t.replyTimeoutMs, 3));
        QCOMPARE(f->transact(3), devlink::NoAnswer);
        QCOMPARE(f->link.lastTransaction().timeouts, repeated(t.replyTimeoutCommand3Ms, 3));
        QCOMPARE(f->link.lastTransaction().waits, 2);

        // In byte mode each of the three attempts records 15 timeouts: the first is the
        // acknowledgement wait of byte 0, the last the byte-mode reply time-out for command 3.
        f->responder.byteMode = true;
        QCOMPARE(f->transact(3, ByteMode), devlink::LinkFailure);
        QCOMPARE(f->link.lastTransaction().timeouts.last(), t.byteReplyTimeoutCommand3Ms);
        QCOMPARE(f->link.lastTransaction().timeouts.first(), t.ackTimeoutMs);
        QCOMPARE(f->link.lastTransaction().timeouts.size(), 3 * 15);
    }

    // ByteMode acknowledgements.
    void acknowledgements_data() {
        // position is the frame byte index where the fault hits; bytesWritten counts every byte
        // written over all attempts. E.g. "no ack at byte 5: restart": attempt 1 writes bytes 0 to
        // 5 (6), attempt 2 the whole 15-byte frame, so 21.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("times");
        QTest::addColumn<devlink::Result>("result");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("waits");
        QTest::addColumn<int>("bytesWritten");
        QTest::newRow("no ack to the first byte")
            << Fault::SilentAtByte << 0 << 1 << devlink::NoAnswer << 1 << 0 << 1;
        QTest::newRow("no ack at byte 5: restart")
            << Fault::SilentAtByte << 5 << 1 << devlink::Success << 2 << 0 << 6 + 15;
        QTest::newRow("no ack at byte 5 always")
            << Fault::SilentAtByte << 5 << sim::Always << devlink::LinkFailure << 3 << 0 << 3 * 6;
        // A refused command byte is retried without a wait; three refusals give NotSupported with
        // 3 bytes written, two leave the third attempt to succeed.
        QTest::newRow("command refused three times")
            << Fault::RefuseByte << 0 << 3 << devlink::NotSupported << 3 << 0 << 3;
        QTest::newRow("command refused twice")
            << Fault::RefuseByte << 0 << 2 << devlink::Success << 3 << 0 << 2 + 15;
        QTest::newRow("parameter refused")
            << Fault::RefuseByte << 4 << 1 << devlink::Success << 2 << 1 << 5 + 15;
        QTest::newRow("wrong ack to the command")
            << Fault::WrongAck << 0 << 1 << devlink::Success << 2 << 1 << 1 + 15;
        // A wrong ack to byte 13 stops each attempt after 14 bytes: 3 * 14 bytes, 2 waits,
        // LinkFailure.
        QTest::newRow("wrong ack to a parameter always")
            << Fault::WrongAck << 13 << sim::Always << devlink::LinkFailure << 3 << 2 << 3 * 14;
        // Attempt 1 gets a wrong ack to byte 0 (one wait), attempts 2 and 3 meet silence at byte
        // 0: 3 bytes in all, and LinkFailure rather than the NoAnswer of the first row.
        QTest::newRow("no ack to the first byte of a later attempt")
            << Fault::SilentAtByte << 0 << 2 << devlink::LinkFailure << 3 << 1 << 3;
    }
    void acknowledgements() {
        QFETCH(Fault, fault);
        QFETCH(int, position);
        QFETCH(int, times);
        QFETCH(devlink::Result, result);
        QFETCH(int, attempts);
        QFETCH(int, waits);
        QFETCH(int, bytesWritten);
        f->responder.byteMode = true;
        // Matched by its data tag, so renaming that row drops the extra fault without an error.
        if (QByteArray(QTest::currentDataTag()) == "no ack to the first byte of a later attempt") {
            // A wrong acknowledgement first, so that the silence meets a counter of 1.
            f->layer().injectFault(7, Fault::WrongAck, 1, 0);
        }
        f->layer().injectFault(7, fault, times, position);
        QCOMPARE(f->transact(7, ByteMode), result);
        const devlink::TransactionTrace& trace = f->link.lastTransaction();
        QCOMPARE(trace.attempts, attempts);
        QCOMPARE(trace.waits, waits);
        QCOMPARE(trace.written.size(), bytesWritten);
        QCOMPARE(trace.writes, bytesWritten); // one byte per write
        if (result == devlink::Success)       // the failed attempts' bytes, then the whole frame
            QVERIFY(trace.written.endsWith(frameOf(7)));
        if (position == 5 && times == 1) // the next attempt starts again from the command byte
            QCOMPARE(trace.written, frameOf(7).left(6) + frameOf(7));
        // faultApplied counts the attempts the fault actually hit; with sim::Always that is every
        // attempt made.
        QCOMPARE(f->layer().faultApplied(7, fault), times == sim::Always ? attempts : times);
    }

    void unsolicitedBytesAreDiscarded() {
        // Before any transaction, and again after one (when the receive flag is still set).
        for (int round = 0; round < 2; ++round) {
            // Five bytes sent with no request pending.
            const QByteArray junk("\xFC\x01\x02\x03\x04", 5);
            f->peer->endpoint->sendUnsolicited(junk);
            const devlink::SerialChannel* serial = f->link.VCcomm(0);
            // Waits until all the junk is in place, either still at the server or, on serial,
            // already in the channel's receive buffer, so the transaction below must discard it
            // rather than race it.
            QTRY_VERIFY(f->waitingAtServer() +
                            (f->isSerial() && serial->dataReady() ? serial->received().size() : 0) >=
                        junk.size());
            // A first-attempt success shows the junk was not taken as the reply.
            QCOMPARE(f->transact(7), devlink::Success);
            QCOMPARE(f->link.lastTransaction().attempts, 1);
            QCOMPARE(devlink::ReadCString(f->response, 16), QStringLiteral("VC1-00042"));
        }
    }

    void droppedConnectionMidReply_data() {
        QTest::addColumn<devlink::Mode>("mode");
        QTest::newRow("block") << BlockMode;
        QTest::newRow("byte") << ByteMode;
    }
    void droppedConnectionMidReply() {
        QFETCH(devlink::Mode, mode);
        f->responder.byteMode = mode == ByteMode;
        // Only one attempt is made when the other end drops mid-reply; a lost channel is not
        // retried.
        f->layer().injectFault(7, Fault::DropMidReply);
        QCOMPARE(f->transact(7, mode), devlink::LinkFailure);
        QCOMPARE(f->link.lastTransaction().attempts, 1);
        // The channel went with the other end: the socket is closed; the serial port was closed
        // and could not be reopened, since the pseudo-terminal is gone.
        if (f->transport == LinkFixture::Tcp)
            QCOMPARE(f->link.VCethernet(0)->state(), QAbstractSocket::UnconnectedState);
        else
            QVERIFY(!f->link.IsSerialChannelOpen(0));
        // A transaction on the lost channel ends at once.
        QCOMPARE(f->transact(7), devlink::LinkFailure);
        // With the channel gone, nothing is written.
        QCOMPARE(f->link.lastTransaction().writes, 0);
    }

    // TCP and serial differ: a disconnected socket stays closed, while the failing transaction on
    // a closed serial port reopens it so the next one succeeds.
    void closedChannelReopensSerialAndClosesTcp() {
        if (f->transport == LinkFixture::Tcp) {
            f->link.DisconnectDeviceServer(0);
            QCOMPARE(f->transact(7), devlink::LinkFailure);
            QCOMPARE(f->link.lastTransaction().writes, 0);
            return;
        }
        f->link.CloseSerialChannel(0);
        QCOMPARE(f->transact(7), devlink::LinkFailure); // no retry, but the port is reopened
        QCOMPARE(f->link.lastTransaction().writes, 0);
        QVERIFY(f->link.IsSerialChannelOpen(0));
        QCOMPARE(f->transact(7), devlink::Success);
    }

    // A close forced by the system ends the wait in progress: the exchange counts as not answered,
    // and nothing after it waits for anything.
    void abortedWaitsEndAtOnce() {
        f->layer().injectFault(7, Fault::Silent, sim::Always);
        // Fires 10 ms into the silent wait of the first attempt and ends it through abortWaits.
        QTimer::singleShot(10, &f->link, [this] { f->link.abortWaits(); });
        QCOMPARE(f->transact(7), devlink::NoAnswer);
        QCOMPARE(f->link.lastTransaction().attempts, 1);
        // The aborted wait ends the transaction with no retry wait and leaves the support timer
        // stopped.
        QCOMPARE(f->link.lastTransaction().waits, 0);
        QVERIFY(!f->link.commSupportTimer().isActive());
        // After the abort, later calls return at once: a transaction writes nothing and
        // ConnectDeviceServer returns 0 without a single connect attempt.
        QCOMPARE(f->transact(21), devlink::NoAnswer);
        QCOMPARE(f->link.lastTransaction().writes, 0);
        QCOMPARE(f->link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), 1, 15), 0);
        QCOMPARE(f->link.lastConnectAttempts(), 0);
    }

    // Command 26 never reaches the channel: the handler is called once with 26, NotSupported is
    // returned, and the logger records no frame.
    void unknownCommandIsReported() {
        QList<quint8> reported;
        f->link.setUnknownCommandHandler([&reported](quint8 command) { reported.append(command); });
        QCOMPARE(f->transact(26), devlink::NotSupported);
        QCOMPARE(f->link.lastTransaction().writes, 0);
        QCOMPARE(reported, QList<quint8>{26});
        QCOMPARE(f->layer().frames().size(), 0);
    }
};

// Runs the test object without a GUI application; the moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestLoggerTransaction)
#include "test_logger_transaction.moc"
