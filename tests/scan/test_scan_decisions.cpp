// The scan's decisions as plain functions: pacing, lanes, request parsing and replies, the status
// answer.
#include "base/Clock.h"
#include "scan/Lanes.h"
#include "scan/LiveCondition.h"
#include "scan/ScanPacing.h"
#include "scan/TerminalRequests.h"

#include <QTest>

#include <algorithm>

Q_DECLARE_METATYPE(std::optional<scan::TerminalRequest>)

class TestScanDecisions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the defaults of ScanTimings. The pacing rows below are worked from these values, so
    // changing a default means reworking those expected intervals too.
    void timeConstants() {
        const scan::ScanTimings t;
        QCOMPARE(t.pendingIntervalMs, 500);
        QCOMPARE(t.cycleSpacingMs, 10000);
        QCOMPARE(t.minimumIntervalMs, 1000);
        QCOMPARE(t.clockBackIntervalMs, 10000);
        QCOMPARE(t.requestPollMs, 1000);
        QCOMPARE(t.pingMs, 30000);
        QCOMPARE(t.deviceServerSeconds, 15);
        QCOMPARE(t.collectorsLookMs, 1000);
    }

    // With nothing pending, the interval is 10000 ms of spacing less the cycle's elapsed whole
    // seconds. So 3000 and 3900 ms both give 7000, 120 ms gives the full 10000, and 9500 or 25000
    // ms fall to the 1000 ms minimum. A negative elapsed time gives the 10000 ms clock-back
    // interval. Pending requests or pages give 500 ms whatever the elapsed time, even a negative
    // one.
    void pacing_data() {
        QTest::addColumn<bool>("pages");
        QTest::addColumn<bool>("requests");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("interval");
        QTest::newRow("3-s cycle") << false << false << qint64(3000) << 7000;
        QTest::newRow("3.9-s cycle: whole seconds") << false << false << qint64(3900) << 7000;
        QTest::newRow("quick cycle") << false << false << qint64(120) << 10000;
        QTest::newRow("9.5 s") << false << false << qint64(9500) << 1000;
        QTest::newRow("25-s cycle") << false << false << qint64(25000) << 1000;
        QTest::newRow("clock set back") << false << false << qint64(-1) << 10000;
        QTest::newRow("pending request") << false << true << qint64(3000) << 500;
        QTest::newRow("pages pending") << true << false << qint64(25000) << 500;
        QTest::newRow("pages pending, clock back") << true << false << qint64(-5000) << 500;
    }
    void pacing() {
        QFETCH(bool, pages);
        QFETCH(bool, requests);
        QFETCH(qint64, elapsedMs);
        QFETCH(int, interval);
        QCOMPARE(scan::NextScanInterval(scan::ScanTimings{}, pages, requests, elapsedMs), interval);
    }

    // Systems on one line share a lane; lines are shared out evenly beyond the limit.
    void lanes_data() {
        // The lanes column is each address's expected lane, in order. In the evenly row with a
        // limit of 3, a, a, b and c take lanes 0, 0, 1 and 2. Then d finds lanes 1 and 2 holding
        // one system each and takes 1, and e then takes 2, the only lane left with one.
        QTest::addColumn<QStringList>("addresses"); // SyI_Commport:SyI_Aux1
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("lanes");
        const QStringList three{"0:10.0.0.1:4001-9600", "0:10.0.0.2:4001-9600", "3:3-9600"};
        // Below the limit each new line opens the next lane, in order of first appearance.
        QTest::newRow("a lane per line") << three << 32 << QList<int>{0, 1, 2};
        QTest::newRow("a limit of one") << three << 1 << QList<int>{0, 0, 0};
        // A limit of 0 behaves like a limit of 1: every line shares lane 0.
        QTest::newRow("no limit below one") << three << 0 << QList<int>{0, 0, 0};
        // Host and port make the line and the baud rate does not: the 19200 entry joins the first
        // 4001 line, while port 4002 opens lane 1.
        QTest::newRow("one device server, another port, the same host")
            << QStringList{"0:10.0.0.1:4001-9600", "0:10.0.0.1:4002-9600", "0:10.0.0.1:4001-19200",
                           "0:10.0.0.1:4001-9600"}
            << 8 << QList<int>{0, 1, 0, 0};
        // Host names compare without regard to case.
        QTest::newRow("the host as written, any case")
            << QStringList{"0:Logger-Gw:4001-9600", "0:logger-gw:4001-9600"} << 8 << QList<int>{0, 0};
        // A COM port is one line at any baud rate, and TCP port 3 on a host is a different line
        // from COM port 3, hence lane 2.
        QTest::newRow("one COM port, another")
            << QStringList{"3:3-9600", "4:4-9600", "3:3-19200", "0:10.0.0.3:3-9600"} << 8
            << QList<int>{0, 1, 0, 2};
        // Beyond the limit a new line goes to the lane with the fewest systems.
        QTest::newRow("evenly beyond the limit")
            << QStringList{"0:a:1-9600", "0:a:1-9600", "0:b:1-9600", "0:c:1-9600", "0:d:1-9600", "0:e:1-9600"}
            << 3 << QList<int>{0, 0, 1, 2, 1, 2};
        // Port 0 and commport 17 share one line, lane 0; the usable address after them opens lane
        // 1.
        QTest::newRow("unusable addresses share a line")
            << QStringList{"0:10.0.0.1:0-9600", "17:17-9600", "0:10.0.0.1:4001-9600"} << 8
            << QList<int>{0, 0, 1};
    }
    // Each entry is split at its first colon: the number before it is the commport, the rest the
    // aux text.
    void lanes() {
        QFETCH(QStringList, addresses);
        QFETCH(int, limit);
        QFETCH(QList<int>, lanes);
        std::vector<QString> lines;
        for (const QString& a : addresses) {
            const int colon = a.indexOf(u':');
            lines.push_back(
                scan::LineOf(devlink::ParseSystemAddress(a.left(colon).toInt(), a.mid(colon + 1))));
        }
        const std::vector<int> got = scan::AssignLanes(lines, limit);
        QCOMPARE(QList<int>(got.begin(), got.end()), lanes);
        // LaneCount must be one more than the highest lane assigned, or 0 for no lines.
        QCOMPARE(scan::LaneCount(got),
                 lanes.isEmpty() ? 0 : *std::max_element(lanes.begin(), lanes.end()) + 1);
    }

    // Types 1 and 2 take code;value and type 3 takes code;sensor;flag; a value of -1 marks a row
    // that must be rejected. Type 1 reads only the digit right after the separator (37x gives 3),
    // and type 2 counts any character but 0 as on. Type 3 needs a sensor from 1 to 20 in plain
    // digits, and codes beyond 8 characters are cut to 8.
    void parsing_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("sensor");
        QTest::newRow("alarm state") << 1 << "1234;3"
                                     << "1234" << 3 << 0;
        QTest::newRow("alarm state, more after the digit") << 1 << "1234;37x"
                                                           << "1234" << 3 << 0;
        QTest::newRow("relay on") << 2 << "87654321;1"
                                  << "87654321" << 1 << 0;
        QTest::newRow("relay on by any character") << 2 << "1234;x"
                                                   << "1234" << 1 << 0;
        QTest::newRow("relay off") << 2 << "1234;0"
                                   << "1234" << 0 << 0;
        QTest::newRow("sensor alarm off") << 3 << "1234;5;0"
                                          << "1234" << 0 << 5;
        QTest::newRow("sensor 20 on") << 3 << "1234;20;1"
                                      << "1234" << 1 << 20;
        QTest::newRow("long code cut to 8") << 2 << "123456789;1"
                                            << "12345678" << 1 << 0;
        QTest::newRow("unknown type") << 7 << "1234;1"
                                      << "" << -1 << 0;
        QTest::newRow("no separator") << 1 << "12343"
                                      << "" << -1 << 0;
        QTest::newRow("empty code") << 2 << ";1"
                                    << "" << -1 << 0;
        QTest::newRow("value not a digit") << 1 << "1234;x"
                                           << "" << -1 << 0;
        QTest::newRow("nothing after the separator") << 2 << "1234;"
                                                     << "" << -1 << 0;
        QTest::newRow("no second separator") << 3 << "1234;5"
                                             << "" << -1 << 0;
        QTest::newRow("sensor 0") << 3 << "1234;0;1"
                                  << "" << -1 << 0;
        QTest::newRow("sensor 21") << 3 << "1234;21;1"
                                   << "" << -1 << 0;
        QTest::newRow("sensor not a number") << 3 << "1234;+5;1"
                                             << "" << -1 << 0;
        QTest::newRow("no flag") << 3 << "1234;5;"
                                 << "" << -1 << 0;
        QTest::newRow("empty") << 1 << ""
                               << "" << -1 << 0;
    }
    // Acceptance must match exactly the rows with a non-negative value; only accepted requests
    // have fields to compare.
    void parsing() {
        QFETCH(int, type);
        QFETCH(QString, attributes);
        QFETCH(QString, code);
        QFETCH(int, value);
        QFETCH(int, sensor);
        const auto request = scan::ParseTerminalRequest(type, attributes);
        QCOMPARE(request.has_value(), value >= 0);
        if (!request)
            return;
        QCOMPARE(request->accessCode, code);
        QCOMPARE(request->value, value);
        QCOMPARE(request->sensor, sensor);
    }

    // Only exactly the integers 1, 2 and 3 are request types, however the database hands them over.
    void requestTypes_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("type"); // 0: none
        QTest::newRow("1") << QVariant(1) << 1;
        // Storage width, and even a double, do not matter as long as the number is exactly 1, 2 or
        // 3.
        QTest::newRow("3 as 64 bits") << QVariant(qlonglong(3)) << 3;
        QTest::newRow("2 as a short") << QVariant::fromValue<qint16>(2) << 2;
        QTest::newRow("2.0") << QVariant(2.0) << 2;
        QTest::newRow("0") << QVariant(0) << 0;
        QTest::newRow("4") << QVariant(4) << 0;
        QTest::newRow("-1") << QVariant(-1) << 0;
        // The low 32 bits of these are 1 and 2, yet both are rejected, so the value is not
        // narrowed before it is checked.
        QTest::newRow("2^32 + 1") << QVariant(qlonglong(4294967297)) << 0;
        QTest::newRow("2^32 + 2") << QVariant(qlonglong(4294967298)) << 0;
        // A fractional double is rejected while 2.0 is accepted, and text is never converted even
        // when it spells a valid type.
        QTest::newRow("1.9") << QVariant(1.9) << 0;
        QTest::newRow("text 'x'") << QVariant(QStringLiteral("x")) << 0;
        QTest::newRow("text '2'") << QVariant(QStringLiteral("2")) << 0;
        QTest::newRow("NULL") << QVariant(QMetaType::fromType<int>()) << 0;
    }
    // The attributes are well formed for the expected type, so the QVariant overload can fail only
    // on the type itself.
    void requestTypes() {
        QFETCH(QVariant, stored);
        QFETCH(int, type);
        QCOMPARE(scan::RequestType(stored).value_or(0), type);
        const QString attributes = type == 3 ? QStringLiteral("1234;5;1") : QStringLiteral("1234;1");
        QCOMPARE(scan::ParseTerminalRequest(stored, attributes).has_value(), type != 0);
    }

    // firstClear comes back as the length of the prefix compared: 12 for the sensor alarm, 11 for
    // the relay. The sensor alarm frame is command 32, then the code padded with zeros to 8 bytes,
    // one more zero, sensor 5 sent as 4, and flag 0.
    void frames() {
        int firstClear = 0;
        QByteArray frame =
            scan::RequestFrame(*scan::ParseTerminalRequest(3, QStringLiteral("1234;5;0")), &firstClear);
        QCOMPARE(firstClear, 12);
        // The literal is split after \x20 because a hex escape would otherwise swallow the digits
        // that follow it.
        QCOMPARE(frame.left(12), QByteArray("\x20"
                                            "1234\0\0\0\0\0\x04\x00",
                                            12));
        frame = scan::RequestFrame(*scan::ParseTerminalRequest(2, QStringLiteral("1234;1")), &firstClear);
        QCOMPARE(firstClear, 11);
        // The relay frame is command 6 and carries on as 255 at byte 10, after the 8 code bytes
        // and their zero.
        QCOMPARE(quint8(frame[0]), 6);
        QCOMPARE(quint8(frame[10]), 255);
        // The alarm state frame, command 9, carries the digit itself, 9, rather than 255; an
        // 8-character code fills its field with no padding.
        frame = scan::RequestFrame(*scan::ParseTerminalRequest(1, QStringLiteral("12345678;9")), &firstClear);
        QCOMPARE(frame.left(11), QByteArray("\x09"
                                            "12345678\0\x09",
                                            11));
    }

    // Success gives 1 for an answer of 255, 2 for 0 and 5 for any other answer. No answer or a
    // link failure gives 3, and local programming gives 4. NotSupported gives 5 for sensor alarm
    // requests and 3 for the other two types. Row names carry the type so they stay distinct
    // across the loop.
    void replies_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("reply");
        for (int type : {1, 2, 3}) {
            const QByteArray t = QByteArray::number(type);
            QTest::newRow(t + " carried out") << type << int(devlink::Success) << 255 << 1;
            QTest::newRow(t + " declined") << type << int(devlink::Success) << 0 << 2;
            QTest::newRow(t + " odd answer") << type << int(devlink::Success) << 7 << 5;
            QTest::newRow(t + " no answer") << type << int(devlink::NoAnswer) << 0 << 3;
            QTest::newRow(t + " link failure") << type << int(devlink::LinkFailure) << 0 << 3;
            QTest::newRow(t + " programmed") << type << int(devlink::LocalProgramming) << 0 << 4;
            QTest::newRow(t + " not supported")
                << type << int(devlink::NotSupported) << 0 << (type == 3 ? 5 : 3);
        }
    }
    void replies() {
        QFETCH(int, type);
        QFETCH(int, result);
        QFETCH(int, answer);
        QFETCH(int, reply);
        QCOMPARE(scan::RequestReply(type, devlink::Result(result), quint8(answer)), reply);
    }

    // Three bytes per sensor from offset 0, so sensor 12 starts at 33 and sensor 20 at 57. Power,
    // clock, alarm, memory and fault bytes follow from offset 60.
    void statusAnswer() {
        QByteArray payload(76, '\0');
        payload[3 * 11] = 0x21; // sensor 12: -26.1
        payload[3 * 11 + 1] = 0x05;
        payload[3 * 11 + 2] = 0x06;      // out of bounds, in alarm, not powered
        payload[3 * 19] = char(0x80);    // sensor 20: not a value
        payload[60] = char(0b1000'0101); // channel 1 and 3 conditions, channel 4 fault
        // Bytes 61 to 65 hold the clock, which is decoded only once the clock-invalid bit in byte
        // 73 is clear.
        payload[61] = 13;
        payload[62] = 5;
        payload[63] = 4;
        payload[64] = 5;
        payload[65] = 26;
        // Byte 67 becomes the system alarm and a nonzero byte 68 the memory blocked flag.
        payload[67] = 2;
        payload[68] = 1;
        // Bit 3 of byte 70 is sensor 12 and bit 0 of byte 71 is sensor 17: eight sensors to a
        // byte.
        payload[70] = 0x08;       // sensor 12
        payload[71] = char(0xF1); // sensor 17; bits 4..7 mean nothing
        // Bit 4 here is also the clock-invalid bit, so the clock reads null until the byte is
        // cleared.
        payload[73] = 0x14;       // system faults 2 and 4
        payload[74] = char(0xFE); // bits 1..7 mean nothing
        const scan::LiveStatus status = scan::DecodeLiveStatus(payload);
        // Sensors are indexed from 0, so sensors[11] is sensor 12, while power channels are
        // numbered from 1.
        QCOMPARE(*status.sensors[11].value, -26.1f);
        QVERIFY(status.sensors[11].outOfBounds && status.sensors[11].alarm && !status.sensors[11].powered);
        QVERIFY(!status.sensors[19].value);
        QVERIFY(status.powerCondition(1) && !status.powerCondition(2) && status.powerCondition(3));
        QVERIFY(status.powerFault(4) && !status.powerFault(1));
        QVERIFY(status.clock.isNull()); // bit 4: the clock is not valid
        QVERIFY(status.memoryBlocked);
        QCOMPARE(status.alarm, quint8(2));
        QList<scan::Fault> reported;
        // faults lists every known fault with an on flag, 29 in all, system faults (first field 0)
        // ahead of sensor faults (first field 1), which fixes the order compared below.
        for (const auto& [fault, on] : status.faults) {
            if (on)
                reported.append(fault);
        }
        QCOMPARE(reported, (QList<scan::Fault>{{0, "2"}, {0, "4"}, {1, "12"}, {1, "17"}}));
        QCOMPARE(status.faults.size(), 29);
        // Clearing byte 73 drops the clock-invalid bit, so the clock bytes are now decoded.
        payload[73] = 0;
        QCOMPARE(scan::DecodeLiveStatus(payload).clock, base::naive(QDate(2026, 5, 4), QTime(13, 5)));
    }
};

// Runs with a QCoreApplication, enough for these plain functions.
QTEST_GUILESS_MAIN(TestScanDecisions)
#include "test_scan_decisions.moc"
