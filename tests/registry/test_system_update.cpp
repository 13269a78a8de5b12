// The database copy of a logger's settings brought into line with a settings image: the values,
// display precision of the limits, the power-monitoring rule, the type bytes, and that only what
// differs is written, on SQLite and on PostgreSQL.
#include "db/RowSet.h"
#include "editor/SettingsEncoding.h"
#include "registry/SystemUpdate.h"
#include "sim/logger/SettingsMemory.h"
#include "support/AppFixture.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QTest>

#include <bit>

using registry::Layout;

namespace {

// Every row the fixture inserts and every update use this one serial, so queries in the tests can
// select by sensor or channel number alone without filtering by system.
const QString Serial = QStringLiteral("VC2-0042");

// A private database with an eight- or twenty-sensor system registered as zeros and empty texts,
// and the image of the simulator's logger of that layout.
struct UpdateFixture {
    // The image is built from the simulator's setup, so tests read expected values from setup and
    // change only image; once a test edits the image, setup no longer describes those bytes.
    explicit UpdateFixture(Layout layout)
        : layout(layout)
        , setup(layout == Layout::TwentySensor ? sim::LoggerSetup::TwentySensor(Serial)
                                               : sim::LoggerSetup::EightSensor(Serial))
        , image(sim::SettingsMemory::BuildImage(setup)) {}

    // Configures a PostgreSQL or a file database, opens it, and inserts one Systems_Info row, one
    // Sensors_Info row per sensor and one Powermonitoring_Info row per power channel, all in one
    // transaction. Because ok short-circuits, the first failed insert skips the rest, and commit
    // is attempted only when every insert succeeded.
    bool open(const QString& engine) {
        const bool configured = engine == QLatin1String("postgresql")
                                    ? app.configurePostgresDatabase(QStringLiteral("vc_system_update"))
                                    : app.configureFileDatabase();
        if (!configured || !app.openDatabase())
            return false;
        // Sensor and channel counts come from the same offsets table the update reads, so the
        // fixture's rows match the records the update walks.
        const registry::ImageLayout& l = registry::LayoutOffsets(layout);
        db::Transaction transaction(app.db);
        bool ok = app.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Locationnumber, "
                                          "SyI_Used) VALUES ('%1', 0, 1)")
                               .arg(Serial));
        // Sensor numbers in the database run from 1, while image records are indexed from 0; the
        // tests bridge the two with sensor(j + 1).
        for (int n = 1; n <= l.sensorCount; ++n)
            ok = ok &&
                 app.exec(QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                                         "SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
                                         "SeI_Minlimitused, SeI_Used, SeI_Sensorname) "
                                         "VALUES ('%1', %2, 0, 0, 0, 0, 0, 0, '')")
                              .arg(Serial)
                              .arg(n));
        for (int p = 1; p <= l.powerChannels; ++p)
            ok = ok &&
                 app.exec(QStringLiteral("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, "
                                         "PmI_Powernumber, PmI_Used, PmI_Powername) VALUES ('%1', %2, 0, '')")
                              .arg(Serial)
                              .arg(p));
        return ok && transaction.commit();
    }

    // The update reads the current image, so any byte a test changes before this call is what gets
    // compared with the rows.
    bool update() { return registry::UpdateSystemFromImage(app.db, Serial, layout, image); }

    // Returns the first column of the first row. When the query fails or finds no row, it returns
    // the text "<no row>", so a missing row fails a QCOMPARE instead of passing as a null or zero.
    QVariant value(const QString& sql) {
        QSqlQuery query(app.db.database());
        if (!query.exec(sql) || !query.next())
            return QStringLiteral("<no row>");
        return query.value(0);
    }
    QVariant sensor(int n, const char* column) {
        return value(
            QStringLiteral("SELECT %1 FROM Sensors_Info WHERE SeI_Sensornumber=%2").arg(column).arg(n));
    }

    // What tells whether anything was written since: SQLite's count of changed rows, or the
    // transaction ids of the rows in PostgreSQL (a write gives a row a new one).
    QString writes() {
        // SQLite's total_changes() counts the rows changed on this connection since it opened, so
        // equal strings before and after an update mean it changed no row.
        if (app.db.kind() == db::DbKind::File)
            return value(QStringLiteral("SELECT total_changes()")).toString();
        // On PostgreSQL, every updated row gets a new xmin, so joining the xmin of every row of
        // the three tables gives a string that changes if any row was rewritten.
        QStringList ids;
        for (const char* table : {"Systems_Info", "Sensors_Info", "Powermonitoring_Info"}) {
            QSqlQuery query(app.db.database());
            query.exec(QStringLiteral("SELECT xmin::text FROM %1").arg(table));
            while (query.next())
                ids << query.value(0).toString();
        }
        return ids.join(u' ');
    }

    // Sensor j's record flags in the image (bit 0 used, 1 upper limit used, 2 lower limit used).
    void setFlags(int j, quint8 flags) {
        image[registry::LayoutOffsets(layout).sensorRecord(j)] = char(flags);
    }
    void setLimit(int j, int field, float value) {
        // Writes a 32-bit float field bytes past the start of sensor j's record. The tests write
        // raw bits at +1 and then check SeI_Maxlimit, and at +5 and then check SeI_Minlimit.
        editor::WriteFloat32(image, registry::LayoutOffsets(layout).sensorRecord(j) + field, value);
    }

    AppFixture app;
    Layout layout;
    sim::LoggerSetup setup;
    QByteArray image;
};

void engines() {
    // Each data function that calls this gets one "engine" column with an sqlite and a postgresql
    // row, so the test body runs once per engine.
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

bool skipEngine(const QString& engine) {
    // A PostgreSQL row is skipped only when no server is configured and none is required; when one
    // is required, open() fails and the test fails with it.
    return engine == QLatin1String("postgresql") && !testenv::pgServer() && !testenv::pgRequired();
}

} // namespace

class TestSystemUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every column from the image, then a second update that finds nothing to write.
    void rowsFollowTheImage_data() { engines(); }
    void rowsFollowTheImage() {
        QFETCH(QString, engine);
        if (skipEngine(engine))
            QSKIP("no PostgreSQL server");
        UpdateFixture f(Layout::TwentySensor);
        QVERIFY(f.open(engine));
        QVERIFY(f.update());
        QCOMPARE(f.value(QStringLiteral("SELECT SyI_Locationnumber FROM Systems_Info")).toInt(),
                 f.setup.systemNumber);
        QCOMPARE(f.value(QStringLiteral("SELECT SyI_Systemname FROM Systems_Info")).toString(),
                 QStringLiteral("ΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ"));
        for (int j = 0; j < 20; ++j) {
            const sim::SensorSetup& s = f.setup.sensors[size_t(j)];
            // For contact inputs, the two limit-used columns carry alarmOnOpen and alarmOnClosed
            // instead of maxUsed and minUsed.
            const bool contact = s.type == 3;
            QCOMPARE(f.sensor(j + 1, "SeI_Sensorname").toString(), s.name);
            QCOMPARE(f.sensor(j + 1, "SeI_Sensortype").toInt(), int(registry::DbSensorType(s.type)));
            QCOMPARE(f.sensor(j + 1, "SeI_Maxlimit").toFloat(), s.maxLimit);
            QCOMPARE(f.sensor(j + 1, "SeI_Minlimit").toFloat(), s.minLimit);
            QCOMPARE(f.sensor(j + 1, "SeI_Maxlimitused").toInt(),
                     (contact ? s.alarmOnOpen : s.maxUsed) ? 1 : 0);
            QCOMPARE(f.sensor(j + 1, "SeI_Minlimitused").toInt(),
                     (contact ? s.alarmOnClosed : s.minUsed) ? 1 : 0);
            QCOMPARE(f.sensor(j + 1, "SeI_Used").toInt(), s.active ? 1 : 0);
        }
        QCOMPARE(
            f.value(QStringLiteral("SELECT PmI_Powername FROM Powermonitoring_Info WHERE PmI_Powernumber=4"))
                .toString(),
            QStringLiteral("ΕΡΓΑΣΤΗΡΙΟ"));
        // A second update from the same image must leave writes() unchanged, which shows that rows
        // already equal to the image are not rewritten.
        const QString before = f.writes();
        QVERIFY(f.update());
        QCOMPARE(f.writes(), before);
    }

    // A name stored as Null and an image whose name is empty: equal, nothing is written. A name that
    // becomes empty is written as the empty text, never as Null.
    void namesNullAndEmpty() {
        UpdateFixture f(Layout::EightSensor);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        const registry::ImageLayout& l = registry::LayoutOffsets(f.layout);
        // The fixture inserts Systems_Info without SyI_Systemname, so the name starts Null.
        // Zeroing the first byte of the image's name makes it empty, and the update must leave the
        // Null alone.
        f.image[l.systemName] = 0;
        QVERIFY(f.update());
        QVERIFY(f.value(QStringLiteral("SELECT SyI_Systemname FROM Systems_Info")).isNull());
        // Sensor 1's name is set to Null directly, and its image name is emptied next. An
        // unchanged writes() string then shows that Null and empty compare equal.
        QVERIFY(f.app.exec(
            QStringLiteral("UPDATE Sensors_Info SET SeI_Sensorname=NULL WHERE SeI_Sensornumber=1")));
        f.image[l.sensorName(0)] = 0;
        const QString before = f.writes();
        QVERIFY(f.update());
        QCOMPARE(f.writes(), before);
        QVERIFY(f.sensor(1, "SeI_Sensorname").isNull());
        QCOMPARE(f.sensor(2, "SeI_Sensorname").toString(), QStringLiteral("ΚΑΤΑΨΥΞΗ"));
        // Sensor 2 still holds a non-empty name, so emptying it in the image is a real change, and
        // the update must store it as an empty text.
        f.image[l.sensorName(1)] = 0;
        QVERIFY(f.update());
        QVERIFY(!f.sensor(2, "SeI_Sensorname").isNull());
        QCOMPARE(f.sensor(2, "SeI_Sensorname").toString(), QString());
    }

    // The single's exact value at "###0.0#", the third decimal deciding half-up, the result stored
    // as the single of that text.
    void displayPrecision_data() {
        // The bits are written raw as sensor 5's upper limit; stored is the decimal text whose
        // value the column must hold afterwards.
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<QString>("stored");
        // 6.125 is exact as a single, so its third decimal is exactly 5 and rounds up to 6.13. The
        // negative value rounds away from zero to -6.13. The two 12.345 rows are neighbouring
        // singles that land on either side of the tie, so they store 12.34 and 12.35.
        QTest::newRow("6.125 is a tie: up") << std::bit_cast<quint32>(6.125f) << QStringLiteral("6.13");
        QTest::newRow("-6.125: away from zero") << std::bit_cast<quint32>(-6.125f) << QStringLiteral("-6.13");
        QTest::newRow("12.345 as the encoder writes it") << 0x4145851Eu << QStringLiteral("12.34");
        QTest::newRow("12.345 as the nearest single") << 0x4145851Fu << QStringLiteral("12.35");
        QTest::newRow("minus zero") << 0x80000000u << QStringLiteral("0");
    }
    void displayPrecision() {
        QFETCH(quint32, bits);
        QFETCH(QString, stored);
        UpdateFixture f(Layout::EightSensor);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        // Offset +1 in the record of sensor index 4 (sensor 5) is its upper limit. WriteU32 puts
        // the exact bits there, with no conversion through a float.
        editor::WriteU32(f.image, registry::LayoutOffsets(f.layout).sensorRecord(4) + 1, bits);
        QVERIFY(f.update());
        QCOMPARE(f.sensor(5, "SeI_Maxlimit").toDouble(), stored.toDouble());
        // The limit that is stored already is not written again.
        const QString before = f.writes();
        QVERIFY(f.update());
        QCOMPARE(f.writes(), before);
    }

    void limitThatIsNoNumberKeepsTheStoredOne() {
        UpdateFixture f(Layout::EightSensor);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        QVERIFY(
            f.app.exec(QStringLiteral("UPDATE Sensors_Info SET SeI_Minlimit=3.5 WHERE SeI_Sensornumber=1")));
        editor::WriteU32(f.image, registry::LayoutOffsets(f.layout).sensorRecord(0) + 5, 0x7FC00000u);
        QVERIFY(f.update());
        QCOMPARE(f.sensor(1, "SeI_Minlimit").toDouble(), 3.5);
        QCOMPARE(f.sensor(1, "SeI_Maxlimit").toDouble(), 7.0);
    }

    // Channel p is in use when the mode reaches p - 1; the supply always.
    void powerModes_data() {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("mode");
        // The used list follows PmI_Powernumber order, and its first entry is always 1. For
        // example, twenty sensors with mode 2 gives channels 2 and 3 in use (1 and 2 reach at most
        // 2), and channel 4 unused (3 does not), so {1, 1, 1, 0}.
        QTest::addColumn<QList<int>>("used");
        QTest::newRow("eight, mode 0") << Layout::EightSensor << 0 << QList<int>{1, 0};
        QTest::newRow("eight, mode 1") << Layout::EightSensor << 1 << QList<int>{1, 1};
        QTest::newRow("twenty, mode 0") << Layout::TwentySensor << 0 << QList<int>{1, 0, 0, 0};
        QTest::newRow("twenty, mode 2") << Layout::TwentySensor << 2 << QList<int>{1, 1, 1, 0};
        QTest::newRow("twenty, mode 3") << Layout::TwentySensor << 3 << QList<int>{1, 1, 1, 1};
    }
    void powerModes() {
        QFETCH(Layout, layout);
        QFETCH(int, mode);
        QFETCH(QList<int>, used);
        UpdateFixture f(layout);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        // The mode byte is written directly into the image, replacing whatever the simulator's
        // setup put there.
        f.image[registry::LayoutOffsets(layout).powerMode] = char(mode);
        QVERIFY(f.update());
        QList<int> stored;
        QSqlQuery query(f.app.db.database());
        QVERIFY(
            query.exec(QStringLiteral("SELECT PmI_Used FROM Powermonitoring_Info ORDER BY PmI_Powernumber")));
        while (query.next())
            stored << query.value(0).toInt();
        QCOMPARE(stored, used);
    }

    // Digital inputs by their type byte (2 the probe, anything else a contact), analog inputs by
    // their code; the record flags by their bits.
    void typesAndFlags_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<int>("typeByte");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("usedMaxMin");
        QTest::newRow("probe") << 1 << 2 << 0x07 << 0 << QList<int>{1, 1, 1};
        QTest::newRow("contact") << 2 << 3 << 0x03 << 2 << QList<int>{1, 1, 0};
        QTest::newRow("contact, second kind") << 3 << 4 << 0x04 << 2 << QList<int>{0, 0, 1};
        QTest::newRow("digital byte 0 is a contact") << 4 << 0 << 0x01 << 2 << QList<int>{1, 0, 0};
        QTest::newRow("analog %RH") << 5 << 1 << 0x00 << 1 << QList<int>{0, 0, 0};
        QTest::newRow("analog %CO2") << 6 << 13 << 0x3E << 11 << QList<int>{0, 1, 1};
    }
    void typesAndFlags() {
        QFETCH(int, sensor);
        QFETCH(int, typeByte);
        QFETCH(int, flags);
        QFETCH(int, type);
        QFETCH(QList<int>, usedMaxMin);
        UpdateFixture f(Layout::EightSensor);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        const registry::ImageLayout& l = registry::LayoutOffsets(f.layout);
        const int j = sensor - 1;
        // An analog input's code goes in its analog block and a digital input's type byte in its
        // digital type field; writing to the wrong place would leave the simulator's type in
        // force.
        f.image[l.isAnalog(j) ? l.analogBlock(j) : l.digitalType(j)] = char(typeByte);
        f.setFlags(j, quint8(flags));
        QVERIFY(f.update());
        QCOMPARE(f.sensor(sensor, "SeI_Sensortype").toInt(), type);
        QCOMPARE(
            (QList<int>{f.sensor(sensor, "SeI_Used").toInt(), f.sensor(sensor, "SeI_Maxlimitused").toInt(),
                        f.sensor(sensor, "SeI_Minlimitused").toInt()}),
            usedMaxMin);
    }

    // The update creates no rows, and a failure keeps nothing of it.
    void missingRowsAndFailure() {
        UpdateFixture f(Layout::EightSensor);
        QVERIFY(f.open(QStringLiteral("sqlite")));
        // With sensor 3's row gone, the update must still succeed and the table must keep 7 rows,
        // so no row is created. Sensor 8's name shows that later sensors are still written.
        QVERIFY(f.app.exec(QStringLiteral("DELETE FROM Sensors_Info WHERE SeI_Sensornumber=3")));
        QVERIFY(f.update());
        QCOMPARE(f.app.count(QStringLiteral("Sensors_Info")), 7);
        QCOMPARE(f.sensor(8, "SeI_Sensorname").toString(), QStringLiteral("ΑΠΟΘΗΚΗ"));

        // Blanking every sensor name makes a rollback visible, because a kept update would write
        // the image's names back.
        QVERIFY(f.app.exec(QStringLiteral("UPDATE Sensors_Info SET SeI_Sensorname='' ")));
        QVERIFY(f.app.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF PmI_Used ON "
                                          "Powermonitoring_Info BEGIN SELECT RAISE(ABORT, "
                                          "'refused'); END")));
        QVERIFY(f.app.exec(QStringLiteral("UPDATE Powermonitoring_Info SET PmI_Powername='X'")));
        // With mode 0, the supply channel must become used (1) while its row holds 0, so the
        // update has to write PmI_Used and the trigger aborts it.
        f.image[registry::LayoutOffsets(f.layout).powerMode] = 0;
        db::DbError error;
        // The optional error argument receives the database's message, which carries the trigger's
        // text.
        QVERIFY(!registry::UpdateSystemFromImage(f.app.db, Serial, f.layout, f.image, &error));
        QVERIFY(error.description.contains(QStringLiteral("refused")));
        // All 7 names are still empty, so none of the update's sensor writes outlived the failure.
        QCOMPARE(f.app.count(QStringLiteral("Sensors_Info WHERE SeI_Sensorname=''")), 7);
    }
};

QTEST_GUILESS_MAIN(TestSystemUpdate)
#include "test_system_update.moc"
