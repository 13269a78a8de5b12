// The simulated logger served over a real TCP connection and a real pseudo-terminal, talked to
// through the server's own device link (LoggerTransaction, channels, text mode of an upload).
#include "SimTestSupport.h"

#include "codec/HexRecords.h"
#include "codec/ValueDecoders.h"
#include "devlink/DeviceLink.h"
#include "sim/link/PtyFrameEndpoint.h"
#include "sim/link/TcpFrameServer.h"
#include "sim/logger/Logger.h"
#include "support/ScriptedWindowSystem.h"
#include "support/TransportFixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace simtest;

namespace {

using Transport = transport::Kind;
constexpr Transport Tcp = transport::Tcp;
constexpr Transport Pty = transport::Pty;

// Twenty-sensor setup with serial "VC1F-77"; identifyAndStatus reads this serial and the start
// time back over each transport.
struct StandInLogger {
    sim::Logger logger{sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-77")), at(2024, 6, 1, 10, 0)};
};

// A simulated logger on one transport and the server's device link connected to it.
struct Peer : StandInLogger, LinkedLogger {
    // StandInLogger is listed before LinkedLogger, so its logger is built before LinkedLogger's
    // constructor receives it. Destruction runs the other way, so the link goes down before the
    // logger it serves.
    explicit Peer(Transport kind)
        : LinkedLogger(kind, logger) {}

    // Forwards to LinkedLogger::transact with block mode as the default; callers read the answer's
    // data from response afterwards.
    devlink::Result transact(QByteArray request, int firstClear, devlink::Mode mode = devlink::BlockMode) {
        return LinkedLogger::transact(request, firstClear, mode);
    }

    // Sends one upload text and waits for the logger's acknowledgement as the upload does.
    QString sendRecord(const QString& text) {
        // On the pseudo-terminal the first serial channel is used. Anything already arrived is
        // dropped first, so an earlier reply is not taken as this record's acknowledgement. A
        // failed send, or nothing within 5000 ms, gives an empty string.
        if (kind == Pty) {
            devlink::SerialChannel& serial = *link.VCcomm(0);
            serial.dropArrived();
            if (!serial.sendText(text))
                return {};
            if (!waitFor([&] { return serial.dataReady(); }, 5000))
                return {};
            return serial.receivedText();
        }
        // Over TCP the text is gathered over repeated reads, because an acknowledgement may arrive
        // split. Polling stops at the first '~' or '@'. A timeout gives an empty string, which
        // never equals the "~" the upload test expects.
        devlink::TcpChannel& tcp = *link.VCethernet(0);
        if (!tcp.sendText(text))
            return {};
        QString received;
        const bool acknowledged = waitFor(
            [&] {
                received += tcp.readText();
                return received.contains(QLatin1Char('~')) || received.contains(QLatin1Char('@'));
            },
            5000);
        return acknowledged ? received : QString();
    }

    // Bases are initialised before members, so kind already holds the value given to LinkedLogger
    // when this copy is taken.
    Transport transport = kind;
};

} // namespace

// Lets Transport be a QTest data column read with QFETCH_GLOBAL.
Q_DECLARE_METATYPE(Transport)

class TestSimEndpoints : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> p;

private Q_SLOTS:
    // Global data: every test function below runs once over TCP and once over the pseudo-terminal.
    void initTestCase_data() {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("tcp") << Tcp;
        QTest::newRow("pty") << Pty;
    }
    // A fresh Peer for each function and row keeps one test's faults and logger state out of the
    // next. If start() fails, the test stops here.
    void init() {
        QFETCH_GLOBAL(Transport, transport);
        p = std::make_unique<Peer>(transport);
        QVERIFY(p->start());
    }
    void cleanup() { p.reset(); }

    // In the identification answer the software version is at offset 0, the serial at 16 and the
    // system number at byte 32. The status answer carries the time at offset 61.
    void identifyAndStatus() {
        QCOMPARE(p->transact(frame(7), 1), devlink::Success);
        QCOMPARE(devlink::ReadCString(p->response, 16), QStringLiteral("VC1F-77"));
        QCOMPARE(devlink::ReadCString(p->response, 0), QStringLiteral("1.30"));
        QCOMPARE(quint8(p->response[32]), quint8(1));
        QCOMPARE(p->transact(frame(21), 1), devlink::Success);
        QCOMPARE(devlink::ReadTimeStamp(p->response, 61), at(2024, 6, 1, 10, 0));

        p->logger.faults().reportedSerial = QStringLiteral("SOMEONE-ELSE");
        QCOMPARE(p->transact(frame(7), 1), devlink::Success);
        QCOMPARE(devlink::ReadCString(p->response, 16), QStringLiteral("SOMEONE-ELSE"));
        // A keypad deadline that never expires turns every command, even unsupported 4, into
        // LocalProgramming. A deadline of 0 has already passed, so 4 is NotSupported again.
        p->logger.faults().keypadBusyUntil = QDeadlineTimer(QDeadlineTimer::Forever);
        QCOMPARE(p->transact(frame(7), 1), devlink::LocalProgramming);
        QCOMPARE(p->transact(frame(4), 1), devlink::LocalProgramming);
        p->logger.faults().keypadBusyUntil = QDeadlineTimer(0);
        QCOMPARE(p->transact(frame(4), 1), devlink::NotSupported);
    }

    // On a line of 9600 bit/s, a request of 15 bytes and its answer of 35 take 50 × 10 / 9600 s;
    // a device server adds its round trip. An answer never comes sooner.
    void wireTime() {
        // With 9600 bit/s and 30 ms added, the bound is 500000 / 9600 = 52 ms in integer
        // arithmetic, plus 30: 82 ms.
        p->peer->endpoint->setWireTime(9600, 30);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(p->transact(frame(7), 1), devlink::Success);
        QVERIFY2(clock.elapsed() >= 50 * 10 * 1000 / 9600 + 30, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(devlink::ReadCString(p->response, 16), QStringLiteral("VC1F-77"));
    }

    void halfPages() {
        // The pointers answer holds 10 bytes per channel with the current page at +4, so channel
        // 6's current page sits at byte 64.
        p->logger.preloadBacklog(3);
        QCOMPARE(p->transact(frame(24), 1), devlink::Success);
        const int current = devlink::ReadU16(p->response, 10 * 6 + 4);
        QCOMPARE(current, p->logger.records(6).pointer().currentPage);
        // The fourth parameter byte picks the page, page 1 here. The second and third bytes are 0,
        // 0 for the first half and 8, 1 for the second. Each answer's first 264 bytes must equal
        // that half.
        for (int half = 0; half < 2; ++half) {
            QCOMPARE(p->transact(frame(3, bytes({6, half ? 8 : 0, half ? 1 : 0, 1, 0})), 6),
                     devlink::Success);
            QCOMPARE(p->response.left(264), p->logger.records(6).half(1, half));
        }
        // A spoilt block on the first read is read again right away: the server sees the good copy.
        p->logger.faults().corruptReads.push_back({6, 0, 0, -1, 1});
        // The first request still reports Success although its data differ from the stored half;
        // only the repeat matches.
        QCOMPARE(p->transact(frame(3, bytes({6, 0, 0, 0, 0})), 6), devlink::Success);
        QVERIFY(p->response.left(264) != p->logger.records(6).half(0, 0));
        QCOMPARE(p->transact(frame(3, bytes({6, 0, 0, 0, 0})), 6), devlink::Success);
        QCOMPARE(p->response.left(264), p->logger.records(6).half(0, 0));
    }

    void programmingModeWaitsThenByteMode() {
        // With three waits, the first request answers 255 and leaves the logger expecting byte
        // mode. The three byte-mode repeats then answer 255, 255 and finally 1, after which raw
        // upload input is expected.
        p->logger.faults().programmingWaits = 3;
        const QByteArray request = frame(11, withCode("1234"));
        QCOMPARE(p->transact(request, 10), devlink::Success);
        QCOMPARE(quint8(p->response[0]), quint8(255));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(p->logger.byteModeExpected());
            QCOMPARE(p->transact(request, 10, devlink::ByteMode), devlink::Success);
            QCOMPARE(p->link.lastTransaction().writes, 15); // one byte at a time, each acknowledged
            QCOMPARE(quint8(p->response[0]), quint8(i < 2 ? 255 : 1));
        }
        QVERIFY(p->logger.inProgrammingMode());
        QVERIFY(p->logger.rawInputExpected());
    }

    void wholeUploadIsStored() {
        // With no waits set, the first request already answers 1.
        QCOMPARE(p->transact(frame(11, withCode("1234")), 10), devlink::Success);
        QCOMPARE(quint8(p->response[0]), quint8(1));

        // The editor's image: system number 9, the rest as read.
        QByteArray image = p->logger.settings().image();
        image[p->logger.settings().offsets().systemNumber] = 9;
        image = sealed(image, p->logger);

        // Over the pseudo-terminal the serial channel is switched to text mode for the upload and
        // back afterwards; both transports open the upload with "*".
        if (p->transport == Pty)
            QVERIFY(p->link.VCcomm(0)->setTextMode(true));
        QVERIFY(p->transport == Pty ? p->link.VCcomm(0)->sendText(QStringLiteral("*"))
                                    : p->link.VCethernet(0)->sendText(QStringLiteral("*")));
        // A 4096-byte image in 16-byte records makes 256 data records, then the end record, each
        // answered "~".
        for (int a = 0; a < 4096; a += 16)
            QCOMPARE(p->sendRecord(editor::ScrambleHexDigits(editor::HexDataRecord(image, a))),
                     QStringLiteral("~"));
        QCOMPARE(p->sendRecord(editor::ScrambleHexDigits(editor::HexEndRecord)), QStringLiteral("~"));
        if (p->transport == Pty)
            QVERIFY(p->link.VCcomm(0)->setTextMode(false));

        QVERIFY(!p->logger.inProgrammingMode());
        QCOMPARE(p->logger.settings().image(), image);
        // The code is cut to 9 bytes and the four clock bytes are appended; the logger's wall time
        // then becomes 2010-03-15 12:18.
        QByteArray clock = withCode("1234");
        clock.resize(9);
        clock += bytes({0x62, 0x4F, 3, 10});
        QCOMPARE(p->transact(frame(19, clock), 14), devlink::Success);
        QCOMPARE(p->logger.clock().wall(), at(2010, 3, 15, 12, 18));
        // Bit 1 of the second byte, which is set after a failed store, must be clear. The
        // identification then reports the uploaded system number 9.
        QCOMPARE(p->transact(frame(10), 1), devlink::Success);
        QVERIFY(!devlink::BitIsSet(quint8(p->response[1]), 1));
        QCOMPARE(p->transact(frame(7), 1), devlink::Success);
        QCOMPARE(quint8(p->response[32]), quint8(9));
    }
};

QTEST_GUILESS_MAIN(TestSimEndpoints)
#include "test_sim_endpoints.moc"
