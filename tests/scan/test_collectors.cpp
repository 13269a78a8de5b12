// Who serves which system when several collectors share a database: pure decisions.
#include "scan/Collectors.h"

#include <QTest>

using scan::Collector;

// Runs the functions from scan/Collectors.h directly, with no database, so each check is a plain
// input and its expected result.
class TestCollectors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application name built from host, process id and collector must parse back to the same
    // Collector, and the form with no collector must parse as a server with none.
    void connectionNames() {
        // The fourth field, 4242, is the process id; the port mask 0x0005 is expected to allow
        // COM1 and COM3 but neither COM2 nor COM17, as checked below.
        const Collector a{QStringLiteral("BUILDING-A"), 0x0005, QStringLiteral("plant-pc"), 4242};
        const QString name = scan::ApplicationName(QStringLiteral("plant-pc"), 4242, a);
        QCOMPARE(name, QStringLiteral("valcorin:plant-pc:4242:BUILDING-A:0005"));
        QVERIFY(scan::IsServerConnection(name));
        // CollectorOf compares the whole Collector, so host and process id must come back as well
        // as name and mask.
        QCOMPARE(scan::CollectorOf(name), std::optional<Collector>(a));
        QVERIFY(a.mayServeCom(1) && !a.mayServeCom(2) && a.mayServeCom(3) && !a.mayServeCom(17));

        const QString alone = scan::ApplicationName(QStringLiteral("desk"), 7, std::nullopt);
        QCOMPARE(alone, QStringLiteral("valcorin:desk:7"));
        QVERIFY(scan::IsServerConnection(alone) && !scan::CollectorOf(alone));
        QCOMPARE(scan::ServerOf(alone), QStringLiteral("desk, διεργασία 7"));
        // A connection name not in the application's form, such as a psql session, is not a server
        // connection.
        QVERIFY(!scan::IsServerConnection(QStringLiteral("psql")));

        // Long names and colons never break the form, and it fits PostgreSQL's 63 characters.
        const QString longName =
            scan::ApplicationName(QString(40, u'h') + QStringLiteral(":x"), 4194304,
                                  Collector{QString(40, u'n') + QStringLiteral(":y"), 0xFFFF, {}, 0});
        // 63 is PostgreSQL's limit for application_name; two 42-character names cannot both fit
        // whole, so the form must shorten them and still parse.
        QVERIFY(longName.size() <= 63);
        // The port mask must come through the shortening intact.
        QCOMPARE(scan::CollectorOf(longName)->comPorts, quint16(0xFFFF));
        // A collector knows itself by the name the others read from its connection, also when the
        // configured name is long, has a colon or is Greek (two bytes a letter).
        for (const QString& configured :
             {QString(40, u'n') + QStringLiteral(":y"), QStringLiteral(" ΚΤΙΡΙΟ ΑΠΟΘΗΚΩΝ ΒΟΡΕΙΑ:2 ")}) {
            // The name CollectorName gives a configured name must equal what CollectorOf reads
            // back from the connection; otherwise a collector would not recognise its own
            // connection.
            const Collector self{scan::CollectorName(configured), 0x0001, {}, 0};
            const QString connection = scan::ApplicationName(QString(20, u'h'), 4194304, self);
            // Counted in UTF-8 bytes rather than QChars, because each Greek letter takes two bytes
            // and could pass size() while breaking the byte limit.
            QVERIFY2(connection.toUtf8().size() <= 63, qPrintable(connection));
            QCOMPARE(scan::CollectorOf(connection)->name, self.name);
        }
    }

    // Every collector decides alike; serial systems go only where their COM port is.
    void choosing() {
        // A allows port 1 and B port 3, per the serial checks below; C allows none, so no
        // collector may serve port 2.
        const QList<Collector> live = {{QStringLiteral("A"), 0x0001, {}, 1},
                                       {QStringLiteral("B"), 0x0004, {}, 2},
                                       {QStringLiteral("C"), 0x0000, {}, 3}};
        QList<Collector> reversed = live;
        // The same choice from the reversed list shows that list order does not matter, so every
        // collector computes the same owner on its own.
        std::reverse(reversed.begin(), reversed.end());
        QMap<QString, int> share;
        for (int i = 0; i < 300; ++i) {
            const QString serial = QStringLiteral("VC1-%1").arg(i, 5, 10, QLatin1Char('0'));
            const std::optional<QString> chosen = scan::ChooseCollector(serial, false, 0, live);
            QVERIFY(chosen);
            QCOMPARE(scan::ChooseCollector(serial, false, 0, reversed), chosen);
            ++share[*chosen];
            // For serial systems the spread plays no part: the port alone picks the collector
            // whose mask allows it.
            QCOMPARE(scan::ChooseCollector(serial, true, 1, live),
                     std::optional<QString>(QStringLiteral("A")));
            QCOMPARE(scan::ChooseCollector(serial, true, 3, live),
                     std::optional<QString>(QStringLiteral("B")));
            QVERIFY(!scan::ChooseCollector(serial, true, 2, live));
            // A collector that goes away moves only its own systems.
            const std::optional<QString> without = scan::ChooseCollector(serial, false, 0, live.mid(0, 2));
            if (*chosen != QStringLiteral("C"))
                QCOMPARE(without, chosen);
        }
        // 300 serials over 3 collectors average 100 each; the bounds 70 to 130 leave room for
        // uneven hashing.
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            QVERIFY2(share[name] > 70 && share[name] < 130, qPrintable(QString::number(share[name])));
        // With no live collectors there is no choice.
        QVERIFY(!scan::ChooseCollector(QStringLiteral("X"), false, 0, {}));
    }

    // Claim keys must be non-negative, never equal LeaderKey, differ for 10000 serials and be the
    // same each time for one serial.
    void claimKeys() {
        QSet<qint64> keys;
        for (int i = 0; i < 10000; ++i) {
            const qint64 key = scan::ClaimKey(QStringLiteral("VC2-%1").arg(i));
            QVERIFY(key >= 0 && key != scan::LeaderKey);
            keys.insert(key);
        }
        // Any collision among the 10000 keys would make the set smaller.
        QCOMPARE(keys.size(), 10000);
        QCOMPARE(scan::ClaimKey(QStringLiteral("VC1F-00101")), scan::ClaimKey(QStringLiteral("VC1F-00101")));
    }
};

QTEST_GUILESS_MAIN(TestCollectors)
#include "test_collectors.moc"
