// The serial and TCP channels of the device link on real pseudo-terminals and sockets.
#include "LinkFixture.h"

#include "app/server/GeneralSettings.h"
#include "app/server/SettingsStore.h"
#include "codec/ValueDecoders.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A loopback port where nothing listens: one that was just free.
quint16 closedPort() {
    // Listening on port 0 lets the system pick a free loopback port, and closing it at once leaves
    // a port where connections are refused. A return of 0 means listen failed, and the caller
    // rejects that.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestChannels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without a Ports entry, COM n resolves to /dev/ttyS(n-1), so 1 gives ttyS0 and 16 gives
    // ttyS15. An entry for COM3 overrides only COM3, and the resolver made before the write still
    // sees it.
    void portsFromSettings() {
        QTemporaryDir dir;
        app::SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
        const devlink::PortPathResolver resolve = app::PortPathsFrom(store);
        QCOMPARE(resolve(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(resolve(16), QStringLiteral("/dev/ttyS15"));
        QVERIFY(store.WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM3"),
                                   QStringLiteral("/dev/ttyUSB0")));
        QCOMPARE(resolve(3), QStringLiteral("/dev/ttyUSB0")); // read at every open
        QCOMPARE(resolve(4), QStringLiteral("/dev/ttyS3"));
    }

    // The expected attempts are the seconds divided by three, rounded up: 2 s and 3 s give 1, 4 s
    // gives 2 and 15 s gives 5, while 0 s makes no attempt at all.
    void connectAttempts_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("attempts");
        QTest::newRow("2 s") << 2 << 1;
        QTest::newRow("3 s") << 3 << 1;
        QTest::newRow("4 s") << 4 << 2;
        QTest::newRow("15 s") << 15 << 5;
        QTest::newRow("0 s") << 0 << 0;
    }
    void connectAttempts() {
        QFETCH(int, seconds);
        QFETCH(int, attempts);
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        devlink::DeviceLink link({}, shrunkTimings());
        // Every attempt against the closed port fails, so the call returns 0, the TCP support
        // timer must be stopped and the socket left unconnected.
        QCOMPARE(link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), port, seconds), 0);
        QCOMPARE(link.lastConnectAttempts(), attempts);
        QVERIFY(!link.tcpConnSupportTimer().isActive());
        QCOMPARE(link.VCethernet(0)->state(), QAbstractSocket::UnconnectedState);
    }

    // The fixture's start has already connected once, so the peer counts one connection before the
    // repeated calls.
    void connectToTheSameServerTwice() {
        LinkFixture f(LinkFixture::Tcp);
        QVERIFY(f.start());
        QCOMPARE(f.peer->tcp->connections(), 1);
        QCOMPARE(f.link.lastConnectAttempts(), 1);
        QCOMPARE(f.link.VCethernet(0)->remoteHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.link.VCethernet(0)->remotePort(), int(f.peer->tcp->port()));
        // Same host text and port: 7 at once, no new connection.
        QCOMPARE(f.link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), f.peer->tcp->port(), 15), 7);
        QCOMPARE(f.link.lastConnectAttempts(), 0);
        QCOMPARE(f.peer->tcp->connections(), 1);
        // Another host text for the same server: a new connection.
        QCOMPARE(f.link.ConnectDeviceServer(0, QStringLiteral("localhost"), f.peer->tcp->port(), 15), 7);
        QCOMPARE(f.link.lastConnectAttempts(), 1);
        // The server sees the second connection asynchronously, so the count is polled with QTRY.
        // A transaction on the new socket must then succeed.
        QTRY_COMPARE(f.peer->tcp->connections(), 2);
        QCOMPARE(f.transact(7), devlink::Success);
        QCOMPARE(f.link.DisconnectDeviceServer(0), 0);
        QCOMPARE(f.link.VCethernet(0)->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(f.link.DisconnectDeviceServer(0), 0); // twice is harmless
    }

    // Channel 0 already exists, so creating it fails, while channel 1 is created, connected and
    // used by passing its index as the last argument of LoggerTransaction. Once channel 1 is
    // removed, its pointer is null and transactions on it fail with LinkFailure.
    void tcpChannelArray() {
        LinkFixture f(LinkFixture::Tcp);
        QVERIFY(f.start());
        QVERIFY(!f.link.CreateTcpChannel(0));
        QVERIFY(f.link.CreateTcpChannel(1));
        QCOMPARE(f.link.ConnectDeviceServer(1, QStringLiteral("127.0.0.1"), f.peer->tcp->port(), 15), 7);
        // The request is RequestSize zero bytes with command 7 in the first byte, and the response
        // buffer has ResponseBufferSize bytes.
        QByteArray request(devlink::RequestSize, '\0');
        request[0] = 7;
        QByteArray response(devlink::ResponseBufferSize, '\0');
        QCOMPARE(f.link.LoggerTransaction(request, response, 1, devlink::BlockMode, 0, 1), devlink::Success);
        f.link.RemoveTcpChannel(1);
        QVERIFY(f.link.VCethernet(1) == nullptr);
        QCOMPARE(f.link.LoggerTransaction(request, response, 1, devlink::BlockMode, 0, 1),
                 devlink::LinkFailure);
        f.link.RemoveTcpChannel(0); // channel 0 always exists
        QVERIFY(f.link.VCethernet(0) != nullptr);
    }

    // In raw mode the responder records the bytes it gets and answers with rawAnswer. sendText
    // sends the text as it is, readText returns the three answer bytes, and after a disconnect
    // sendText reports failure.
    void tcpText() {
        LinkFixture f(LinkFixture::Tcp);
        QVERIFY(f.start());
        f.responder.rawMode = true;
        f.responder.rawAnswer = "ok~";
        devlink::TcpChannel& tcp = *f.link.VCethernet(0);
        QVERIFY(tcp.sendText(QStringLiteral(":88888889BB")));
        QTRY_COMPARE(f.responder.rawInput, QByteArray(":88888889BB"));
        QTRY_COMPARE(tcp.bytesAvailable(), qint64(3));
        QCOMPARE(tcp.readText(), QStringLiteral("ok~"));
        f.link.DisconnectDeviceServer(0);
        QVERIFY(!tcp.sendText(QStringLiteral("*")));
    }

    // The default open uses 115200 baud, 8 data bits, no parity, one stop bit, no flow control and
    // a 1024-byte read buffer. portName has no /dev/ prefix, so the prefix is added before
    // comparing with the pty path.
    void openSerialChannel() {
        LinkFixture f(LinkFixture::Pty);
        QVERIFY(f.start());
        const QSerialPort* port = &f.link.VCcomm(0)->port();
        QCOMPARE(QStringLiteral("/dev/") + port->portName(), f.peer->pty->devicePath());
        QCOMPARE(port->baudRate(), 115200);
        QCOMPARE(port->dataBits(), QSerialPort::Data8);
        QCOMPARE(port->parity(), QSerialPort::NoParity);
        QCOMPARE(port->stopBits(), QSerialPort::OneStop);
        QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
        QCOMPARE(port->readBufferSize(), qint64(1024));
        QCOMPARE(port->error(), QSerialPort::NoError); // the failed DTR/RTS calls were cleared

        // Opening again at another speed closes first.
        QVERIFY(f.link.OpenSerialChannel(0, 1, 9600));
        QCOMPARE(port->baudRate(), 9600);
        QCOMPARE(f.transact(7), devlink::Success);

        // Reopening keeps the last speed, 9600.
        QVERIFY(f.link.ReopenSerialChannel(0));
        QCOMPARE(port->baudRate(), 9600);
        f.link.CloseSerialChannel(0);
        QVERIFY(!f.link.IsSerialChannelOpen(0));
        f.link.CloseSerialChannel(0); // errors ignored

        // A port that cannot be opened reports its error.
        devlink::DeviceLink missing([](int) { return QStringLiteral("/dev/valcorin-no-such-port"); });
        QString error;
        QVERIFY(!missing.OpenSerialChannel(0, 5, 115200, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!missing.ReopenSerialChannel(0));
        QVERIFY(!missing.OpenSerialChannel(3, 5, 115200, &error)); // no such instance
    }

    // The second responder's answer to command 7 gets a different nine-character text at byte 16,
    // so the text read from the response shows which responder replied.
    void serialChannelArray() {
        // Two loggers on two serial channels.
        ScriptedResponder first;
        ScriptedResponder second;
        second.answers[7].replace(16, 9, "VC1-00077");
        sim::PtyFrameEndpoint one(first);
        sim::PtyFrameEndpoint two(second);
        QVERIFY(one.open());
        QVERIFY(two.open());
        // COM 1 maps to the first pty and every other number to the second. Channel 0 opens COM 1
        // at 115200, and channel 1 opens COM 2 at 19200.
        devlink::DeviceLink link([&](int com) { return com == 1 ? one.devicePath() : two.devicePath(); },
                                 shrunkTimings());
        // Channel 0 exists from the start, and channel 1 can be created only once.
        QVERIFY(!link.CreateSerialChannel(0));
        QVERIFY(link.CreateSerialChannel(1));
        QVERIFY(!link.CreateSerialChannel(1));
        QVERIFY(link.OpenSerialChannel(0, 1, 115200));
        QVERIFY(link.OpenSerialChannel(1, 2, 19200));
        QByteArray request(devlink::RequestSize, '\0');
        QByteArray response(devlink::ResponseBufferSize, '\0');
        // Going 1, 0, 1 checks that the channels keep their replies apart: the first responder
        // sees one request and the second sees two.
        for (int channel : {1, 0, 1}) {
            request[0] = 7;
            QCOMPARE(link.LoggerTransaction(request, response, 1, devlink::BlockMode, 1, channel),
                     devlink::Success);
            QCOMPARE(devlink::ReadCString(response, 16),
                     channel == 1 ? QStringLiteral("VC1-00077") : QStringLiteral("VC1-00042"));
        }
        QCOMPARE(first.requests.size(), 1);
        QCOMPARE(second.requests.size(), 2);
        link.RemoveSerialChannel(1);
        QVERIFY(link.VCcomm(1) == nullptr);
        QCOMPARE(link.LoggerTransaction(request, response, 1, devlink::BlockMode, 1, 1),
                 devlink::LinkFailure);
        // Removing channel 0 is ignored, so it stays open.
        link.RemoveSerialChannel(0);
        QVERIFY(link.IsSerialChannelOpen(0));
    }

    void receiveHandler() {
        LinkFixture f(LinkFixture::Pty);
        QVERIFY(f.start());
        devlink::SerialChannel& serial = *f.link.VCcomm(0);
        const QSerialPort& port = serial.port();
        // With a threshold of 4, data is flagged ready only once at least 4 bytes have arrived: 2
        // bytes are not enough, and 2 more make 4.
        serial.setReceiveThreshold(4);
        f.peer->endpoint->sendUnsolicited("ab");
        QTRY_COMPARE(port.bytesAvailable(), qint64(2));
        QVERIFY(!serial.dataReady()); // below the threshold
        f.peer->endpoint->sendUnsolicited("cd");
        QTRY_VERIFY(serial.dataReady());
        QCOMPARE(serial.received(), QByteArray("abcd"));

        // While the flag is set, new input stays in the port and the buffer is unchanged.
        f.peer->endpoint->sendUnsolicited("efgh");
        QTRY_COMPARE(port.bytesAvailable(), qint64(4));
        QCOMPARE(serial.received(), QByteArray("abcd"));

        // Cleared, the next arrival takes everything waiting.
        serial.dropArrived();
        f.peer->endpoint->sendUnsolicited("i");
        QTRY_VERIFY(serial.dataReady());
        QCOMPARE(serial.received(), QByteArray("efghi"));
        QCOMPARE(port.bytesAvailable(), qint64(0));
    }

    void serialTextMode() {
        LinkFixture f(LinkFixture::Pty);
        QVERIFY(f.start());
        devlink::SerialChannel& serial = *f.link.VCcomm(0);
        f.responder.rawMode = true;
        // The raw answer starts with byte 0xE1, which receivedText must return as α. That lone
        // byte is not valid UTF-8, so receivedText decodes with a single-byte mapping.
        f.responder.rawAnswer = "\xe1@";
        serial.setReceiveThreshold(35);
        // Text mode switches the port to software flow control, and the threshold of 35 set just
        // before does not hold back the answer.
        QVERIFY(serial.setTextMode(true));
        QCOMPARE(serial.port().flowControl(), QSerialPort::SoftwareControl);
        serial.dropArrived();
        QVERIFY(serial.sendText(QStringLiteral(":988888885476")));
        QTRY_VERIFY(serial.dataReady()); // threshold 1: the answer is taken as it comes
        QTRY_COMPARE(f.responder.rawInput, QByteArray(":988888885476"));
        QVERIFY(serial.receivedText().contains(QLatin1Char('@')));
        QCOMPARE(serial.receivedText().left(1), QStringLiteral("α"));

        // Leaving text mode restores no flow control, and framed transactions work again.
        QVERIFY(serial.setTextMode(false));
        QCOMPARE(serial.port().flowControl(), QSerialPort::NoFlowControl);
        f.responder.rawMode = false;
        QCOMPARE(f.transact(7), devlink::Success);

        f.link.CloseSerialChannel(0);
        QVERIFY(!serial.sendText(QStringLiteral("*")));
    }

    void discardInput() {
        LinkFixture f(LinkFixture::Pty);
        QVERIFY(f.start());
        devlink::SerialChannel& serial = *f.link.VCcomm(0);
        // A threshold of 100 keeps the 5 stale bytes in the port, and discardInput drops them at
        // once, with no waiting.
        serial.setReceiveThreshold(100);
        f.peer->endpoint->sendUnsolicited("stale");
        QTRY_COMPARE(serial.port().bytesAvailable(), qint64(5));
        serial.discardInput();
        QCOMPARE(serial.port().bytesAvailable(), qint64(0));
    }

    // CommWait(30) must run the event loop, so the zero-delay single shot fires during it, and its
    // single-shot timer is stopped afterwards. The object names of both support timers are checked
    // as they stand.
    void commWaitRunsTheEventLoop() {
        devlink::DeviceLink link({}, shrunkTimings());
        bool ticked = false;
        QTimer::singleShot(0, &link, [&] { ticked = true; });
        link.CommWait(30);
        QVERIFY(ticked);
        QVERIFY(!link.commSupportTimer().isActive());
        QVERIFY(link.commSupportTimer().isSingleShot());
        QCOMPARE(link.commSupportTimer().objectName(), QStringLiteral("CommSupportTimer"));
        QCOMPARE(link.tcpConnSupportTimer().objectName(), QStringLiteral("TCPconnsupport"));
    }
};

QTEST_GUILESS_MAIN(TestChannels)
#include "test_channels.moc"
