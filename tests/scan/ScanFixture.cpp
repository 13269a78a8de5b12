/*
 * Drives the real scan engine against simulated loggers for tests. The constructor wires the main
 * window, device link and scan engine to one fake clock and opens a file database. addLogger puts
 * a logger behind a TCP or pseudo-terminal endpoint and, by default, inserts its registry rows.
 * Loggers should be added before connect, which fills the grid from the registered systems; cycle
 * and drain then run scan ticks. The history helpers read Records and Events_1 back and compare
 * them with what each simulated logger holds.
 */
#include "ScanFixture.h"

#include "app/Texts.h"
#include "codec/SettingsImageLayout.h"
#include "db/Purge.h"
#include "scan/EventLog.h"
#include "sim/SimTestSupport.h"
#include "sim/program/RegistrySql.h"
#include "support/ShrunkTimings.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

// The link resolves a COM number through ptyPaths each time it asks, so pseudo-terminals added
// later by addLogger are still found. A number with no entry maps to a /dev/null-com path instead.
ScanFixture::ScanFixture(scan::ScanTimings timings)
    : window(app.context)
    , link([this](int com) { return ptyPaths.value(com, QStringLiteral("/dev/null-com%1").arg(com)); },
           shrunkTimings())
    , engine(app.db, link, window, clock, timings) {
    // Hands the engine to the window, so that the window's Connect command drives this engine.
    window.setScanControl(&engine);
    // qFatal ends the whole test run, not just one test.
    if (!app.configureFileDatabase() || !app.openDatabase())
        qFatal("cannot prepare the database");
}

ScanFixture::~ScanFixture() = default;

// The returned reference stays valid as more loggers are added, because each SimLogger lives in
// its own heap allocation.
ScanFixture::SimLogger& ScanFixture::addLogger(const sim::LoggerSetup& setup, Transport transport,
                                               bool registerIt) {
    auto entry = std::make_unique<SimLogger>();
    entry->logger = std::make_unique<sim::Logger>(setup, clock.t);
    entry->transport = transport;
    QString error;
    entry->peer = transport::Open(transport, *entry->logger, &error);
    if (!entry->peer)
        qFatal("cannot reach the stand-in logger: %s", qPrintable(error));
    entry->tcpPort = entry->peer->tcpPort;
    if (transport == Pty) {
        // Pseudo-terminals get COM numbers 1, 2, 3… in the order they are added; for example, the
        // second one gets COM 2. Only this line fills ptyPaths, so size plus one is always unused.
        entry->comPort = static_cast<int>(ptyPaths.size()) + 1;
        ptyPaths.insert(entry->comPort, entry->peer->ptyPath);
    }
    // For a TCP logger, comPort is still 0 when the address is built.
    const QString aux = entry->peer->address(entry->comPort);
    // The registry row gets commport 0 for TCP and 1 for every pseudo-terminal, whatever COM
    // number was assigned.
    if (registerIt && !registerSystem(*entry->logger, transport == Tcp ? 0 : 1, aux))
        qFatal("cannot register the logger");
    loggers.push_back(std::move(entry));
    return *loggers.back();
}

void ScanFixture::addUnreachableSystem(const QString& serial) {
    // Listening on an unspecified port lets the OS pick a free one. Closing it leaves a port that
    // refuses connections, and the system is inserted as not online.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    app.exec(QStringLiteral(
                 "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Commport, SyI_Aux1, SyI_Used, "
                 "SyI_Online) VALUES ('%1', 'VALCORIN-2', 0, '127.0.0.1:%2-115200', 1, 0)")
                 .arg(serial)
                 .arg(port));
}

bool ScanFixture::registerSystem(const sim::Logger& logger, int commport, const QString& aux) {
    // Stops at the first failed insert; the rows inserted before it stay in the database.
    for (const QString& statement : sim::RegistryInserts(logger, commport, aux)) {
        if (!app.exec(statement))
            return false;
    }
    return true;
}

void ScanFixture::connect() {
    // As start-up leaves the window: the registered systems in the grid, the button enabled.
    db::ResetOnlineStates(app.db);
    window.FillSystemsGrid(app::text::GridHeaderStart);
    window.finishStartup();
    window.ConnectCommand();
}

void ScanFixture::cycle() {
    engine.SystemScanTick();
}

// Returns the number of cycles run: 0 if nothing was pending. A result equal to limit means it may
// have stopped with pages still unread.
int ScanFixture::drain(int limit) {
    const auto pending = [this] {
        for (const scan::ScanSystem& s : engine.systems()) {
            if (s.MorePending)
                return true;
        }
        return false;
    };
    int cycles = 0;
    while (pending() && cycles < limit) {
        cycle();
        ++cycles;
    }
    return cycles;
}

void ScanFixture::disconnect() {
    // The Yes answer is queued before the command, so it is waiting when the command asks for
    // confirmation.
    app.windows.answers.append(ui::Answer::Yes);
    window.ConnectCommand();
}

QVariant ScanFixture::value(const QString& sql) {
    QSqlQuery query(app.db.database());
    // A failed query and an empty result both give the "<no row>" text, which a comparison will
    // show.
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0);
}

QString ScanFixture::onlineCell(int system) const {
    // Reads column 8 of the system's grid row. Red text gets " red" appended, so a test can check
    // the colour as part of the string.
    const QTableWidgetItem* item = window.grid()->item(system, 8);
    if (item == nullptr)
        return {};
    return item->text() + (item->foreground().color() == Qt::red ? QStringLiteral(" red") : QString());
}

int ScanFixture::frames(int logger, quint8 command) {
    int n = 0;
    // The logger argument is an index into loggers, in the order they were added. A frame counts
    // when its first byte equals the command.
    for (const QByteArray& frame : loggers[size_t(logger)]->layer().frames())
        n += quint8(frame[0]) == command ? 1 : 0;
    return n;
}

void answerLate(sim::FrameLayer& layer, int delayMs) {
    for (quint8 command : ScanCommands)
        layer.injectLateReply(command, delayMs, sim::Always);
}

namespace history {

void nothingStored(ScanFixture& f, const QString& serial) {
    // Each string names a table and its serial column, so count builds "Table WHERE
    // Column='serial'".
    for (const char* table : {"Records WHERE Rec_SyI_Serialnumber", "Events_1 WHERE Event_SyI_Serialnumber",
                              "Systems_Faults WHERE SyF_SyI_Serialnumber",
                              "Systems_Current_Condition WHERE SyCC_SyI_Serialnumber",
                              "Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber"})
        QCOMPARE(f.count(QLatin1String(table) + QStringLiteral("='%1'").arg(serial)), 0);
}

QList<StoredRecord> stored(ScanFixture& f, const QString& serial, int sensor) {
    QList<StoredRecord> out;
    QSqlQuery query(f.app.db.database());
    query.prepare(
        QStringLiteral("SELECT Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN FROM Records "
                       "WHERE Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=? ORDER BY Rec_SensRecSN"));
    query.addBindValue(serial);
    query.addBindValue(sensor);
    query.exec();
    while (query.next())
        out.append({db::toDateTime(query.value(0)), query.value(1).toFloat(), query.value(2).toInt(),
                    query.value(3).toInt()});
    return out;
}

void compareRecords(ScanFixture& f, const sim::Logger& logger, bool rolledOut) {
    for (int j = 0; j < logger.sensorCount(); ++j) {
        // Database sensor numbers start at 1; the logger's sensor indexes start at 0.
        const QList<StoredRecord> rows = stored(f, logger.serialNumber(), j + 1);
        if (!logger.settings().sensorActive(j)) {
            QVERIFY(rows.isEmpty());
            continue;
        }
        const QList<simtest::Sample> held = simtest::heldSamples(logger.records(j));
        // Pages that left the ring since they were read stay in the database, before the rest.
        const qsizetype gone = rows.size() - held.size();
        QVERIFY(gone >= 0 && (gone == 0 || rolledOut));
        const int type = registry::DbSensorType(logger.settings().sensorType(j));
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].number, i + 1);
            QCOMPARE(rows[i].type, type);
            if (i >= gone) {
                QCOMPARE(rows[i].time, held[i - gone].time);
                QCOMPARE(rows[i].value, held[i - gone].value);
            }
        }
    }
}

void compareEvents(ScanFixture& f, const sim::Logger& logger) {
    const QList<QByteArray> held = simtest::eventLogSlots(logger.eventLog());
    QSqlQuery query(f.app.db.database());
    query.prepare(QStringLiteral(
        "SELECT Event_EventSource, Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, "
        "Event_Info1, Event_Ack, Event_SystemEventSN FROM Events_1 WHERE Event_SyI_Serialnumber=? "
        "ORDER BY Event_SystemEventSN"));
    query.addBindValue(logger.serialNumber());
    QVERIFY(query.exec());
    int i = 0;
    while (query.next()) {
        QVERIFY(i < held.size());
        const scan::LoggedEvent e = scan::DecodeEventSlot(held[i], 0);
        QCOMPARE(query.value(0).toInt(), e.source);
        QCOMPARE(db::toDateTime(query.value(1)), e.time);
        QCOMPARE(query.value(7).toInt(), i + 1);
        QCOMPARE(query.value(6).toInt(), 0);
        // Sources 1 to 20 are sensors: source minus one is the sensor index used to look up the
        // type. Source 21 carries only a condition; any other source carries only info text.
        if (e.source <= 20) {
            QCOMPARE(query.value(2).toFloat(), e.value.value_or(0));
            QCOMPARE(query.value(3).toInt(), e.condition);
            QCOMPARE(query.value(4).toInt(),
                     int(registry::DbSensorType(logger.settings().sensorType(e.source - 1))));
            QVERIFY(query.value(5).isNull());
        } else if (e.source == 21) {
            QCOMPARE(query.value(3).toInt(), e.condition);
            QVERIFY(query.value(2).isNull() && query.value(4).isNull() && query.value(5).isNull());
        } else {
            QCOMPARE(query.value(5).toString(), e.info);
            QVERIFY(!query.value(5).isNull()); // no number at all is the empty text
            QVERIFY(query.value(2).isNull() && query.value(3).isNull());
        }
        ++i;
    }
    // Every held event must have a row, not just every row an event.
    QCOMPARE(i, held.size());
}

} // namespace history
