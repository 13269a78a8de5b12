/*
 * Runs the row-set, streaming and transaction classes on SQLite and, when a server is up, on
 * PostgreSQL. Each data-driven test calls engines() for its rows and opens a fresh database
 * through OPEN_ENGINE, which skips the PostgreSQL row when no server runs. The tests cover
 * StreamRows with an early stop, QuerySet reads and writes that find the exact row, BatchSet's
 * all-or-nothing updateBatch, how AppendSet stores values, Transaction rollback on destruction,
 * and a terminal and the server writing one SQLite file at once. Results are read back with plain
 * queries through values(), independent of the classes under test.
 */
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/RowSet.h"
#include "db/RowStream.h"
#include "support/TestEnv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <memory>
#include <numeric>

// Opens a fresh database of the row's engine, or skips the PostgreSQL row when no server runs.
#define OPEN_ENGINE(db)                                                                                      \
    QFETCH(QString, engine);                                                                                 \
    if (skipWithoutServer(engine))                                                                           \
        QSKIP("no PostgreSQL server");                                                                       \
    auto db = open(engine);                                                                                  \
    QVERIFY(db)

// The row sets on every engine we can run here: SQLite always, PostgreSQL when a server is up.
class TestRowSets : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Each SQLite row gets a new file with a unique name in dir_, so no test sees another's rows.
    // The PostgreSQL rows all use the vc_rowsets database from createPgDatabase. Any failure
    // returns nullptr, which fails OPEN_ENGINE's QVERIFY.
    std::unique_ptr<db::DbConnection> open(const QString& engine) {
        auto db = std::make_unique<db::DbConnection>();
        db::ConnectionParameters p;
        if (engine == QLatin1String("sqlite")) {
            p.kind = db::DbKind::File;
            p.file = dir_.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".db"));
            if (!testenv::createSqliteDatabase(p.file))
                return nullptr;
        } else {
            const auto server = testenv::pgServer();
            const QString name = QStringLiteral("vc_rowsets");
            if (!server || !testenv::createPgDatabase(*server, name))
                return nullptr;
            p.kind = db::DbKind::PostgreSql;
            p.dataSource = name;
            p.serverIp = server->host;
            p.serverPort = QString::number(server->port);
        }
        if (!db->open(p))
            return nullptr;
        return db;
    }

    // Shared body of every _data slot: one row per engine.
    void engines() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    // Skips the PostgreSQL rows when no server runs, unless the test script started one.
    bool skipWithoutServer(const QString& engine) {
        // True only for PostgreSQL with no server and none required. When a server is required,
        // open() fails and the row fails instead of skipping.
        return engine == QLatin1String("postgresql") && !testenv::pgServer() && !testenv::pgRequired();
    }

    // A failing statement is not reported; it yields an empty list, which then fails the caller's
    // comparison.
    static QList<int> values(db::DbConnection& db, const QString& sql) {
        QList<int> result;
        QSqlQuery query(db.database());
        query.exec(sql);
        while (query.next())
            result.append(query.value(0).toInt());
        return result;
    }

private Q_SLOTS:
    // Rows streamed over several of the engine's batches come each once, in order; a sink that stops
    // in the middle (a browser gone during an export) leaves the connection fit for the next query.
    void streamedRows_data() { engines(); }
    // The recursive query yields 1 up to the bound value, 20000 rows, which spans several of the
    // engine's fetch batches.
    void streamedRows() {
        OPEN_ENGINE(db);
        const QString numbers = QStringLiteral(
            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ?) SELECT i FROM c");
        constexpr int Rows = 20000;
        // The sink returns false once it has seen stopAt rows. With stopAt = 20001 it never stops;
        // with 10000 it stops right after the 10000th row. A failed stream returns {-1}, so it
        // cannot match any expected list.
        const auto stream = [&](int stopAt) {
            QList<int> seen;
            const bool ok = db::StreamRows(*db, numbers, {Rows}, [&](db::TextRow row) {
                // Each column arrives as raw text bytes and is converted to an int here.
                seen.append(QByteArray(row[0].data(), qsizetype(row[0].size())).toInt());
                return seen.size() < stopAt;
            });
            return ok ? seen : QList<int>{-1};
        };
        QList<int> all(Rows);
        std::iota(all.begin(), all.end(), 1);
        QCOMPARE(stream(Rows + 1), all);
        QCOMPARE(stream(10000), all.mid(0, 10000));
        // Run after the interrupted stream, this query and the full stream that follows show the
        // connection is usable again.
        QCOMPARE(values(*db, QStringLiteral("SELECT 7")), QList<int>{7});
        QCOMPARE(stream(Rows + 1), all);
    }

    void updateFindsTheVeryRow_data() { engines(); }
    // The three rows are identical, so only the engine's physical row id tells them apart.
    void updateFindsTheVeryRow() {
        OPEN_ENGINE(db);
        for (int i = 0; i < 3; ++i)
            QVERIFY(db::execute(*db, QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used, "
                                                    "SyI_Online) VALUES ('S1', 1, 0)")));
        db::QuerySet set(*db);
        QVERIFY(set.open(QStringLiteral("Systems_Info"), QStringLiteral("*"),
                         QStringLiteral("SyI_Serialnumber=?"), {QStringLiteral("S1")}));
        QCOMPARE(set.size(), 3);
        // Names match whatever case the engine reports them in.
        QCOMPARE(set[1].value(u"SYI_USED").toInt(), 1);
        // The same row twice: PostgreSQL moves a row on every update.
        set[1].set(QStringLiteral("SyI_Online"), 1);
        // The second update works only if the set still finds the row after the first update. The
        // result {0, 0, 2} shows exactly one row changed.
        QVERIFY(set.update(set[1]));
        set[1].set(QStringLiteral("SyI_Online"), 2);
        QVERIFY2(set.update(set[1]), qPrintable(set.lastError().description));
        QCOMPARE(values(*db, QStringLiteral("SELECT SyI_Online FROM Systems_Info ORDER BY SyI_Online")),
                 (QList<int>{0, 0, 2}));
        // Removing one of three identical rows must delete just that one, leaving 2.
        QVERIFY(set.remove(0));
        QCOMPARE(values(*db, QStringLiteral("SELECT count(*) FROM Systems_Info")), QList<int>{2});

        // The first update of a new row inserts it. The second must update that same row, so there
        // is one S2 row holding 6, not two rows.
        db::Row& added = set.addNew();
        added.set(QStringLiteral("SyI_Serialnumber"), QStringLiteral("S2"));
        added.set(QStringLiteral("SyI_Online"), 5);
        QVERIFY(set.update(added));
        added.set(QStringLiteral("SyI_Online"), 6);
        QVERIFY(set.update(added));
        QCOMPARE(
            values(*db, QStringLiteral("SELECT SyI_Online FROM Systems_Info WHERE SyI_Serialnumber='S2'")),
            QList<int>{6});
        // A value that would break a pasted statement is bound as it is.
        QVERIFY(set.open(QStringLiteral("Systems_Info"), QStringLiteral("SyI_Serialnumber"),
                         QStringLiteral("SyI_Serialnumber=?"), {QStringLiteral("x' OR '1'='1")}));
        // The hostile value matches no serial number, so the open succeeds with an empty set.
        QVERIFY(set.isEmpty());
    }

    // A row changed or deleted by another user since it was read is not written blindly.
    void vanishedRowIsAnError_data() { engines(); }
    // The row is deleted after it was read, so the update must fail and record an error instead of
    // succeeding on no row.
    void vanishedRowIsAnError() {
        OPEN_ENGINE(db);
        QVERIFY(db::execute(
            *db, QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)")));
        db::QuerySet set(*db);
        QVERIFY(set.open(QStringLiteral("Terminal_Requests")));
        QVERIFY(db::execute(*db, QStringLiteral("DELETE FROM Terminal_Requests")));
        set.first().set(QStringLiteral("TrmReq_Requestcompleted"), 1);
        QVERIFY(!set.update(set.first()));
        QVERIFY(set.lastError().isSet());
    }

    void batchIsAllOrNothing_data() { engines(); }
    // Three faults with info 1, 2 and 3. One is removed and one added in the set, then row '1' is
    // deleted behind the set's back.
    void batchIsAllOrNothing() {
        OPEN_ENGINE(db);
        for (int info : {1, 2, 3})
            QVERIFY(db::execute(*db,
                                QStringLiteral("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, "
                                               "SyF_Faulttype, SyF_Faultinfo) VALUES ('S1', 0, ?)"),
                                {QString::number(info)}));
        db::BatchSet faults(*db);
        QVERIFY(faults.open(QStringLiteral("Systems_Faults"), QStringLiteral("*"),
                            QStringLiteral("SyF_SyI_Serialnumber=?"), {QStringLiteral("S1")}));
        faults.remove(0);
        db::Row& added = faults.addNew();
        added.set(QStringLiteral("SyF_SyI_Serialnumber"), QStringLiteral("S1"));
        added.set(QStringLiteral("SyF_Faulttype"), 1);
        added.set(QStringLiteral("SyF_Faultinfo"), QStringLiteral("12"));
        QVERIFY(db::execute(
            *db, QStringLiteral("DELETE FROM Systems_Faults WHERE SyF_Faultinfo='1'"))); // gone meanwhile
        // The batch fails and none of it is applied. 3 rows minus the outside delete leaves 2; an
        // applied insert would give 3.
        QVERIFY(!faults.updateBatch());
        QCOMPARE(values(*db, QStringLiteral("SELECT count(*) FROM Systems_Faults")), QList<int>{2});

        // Retried on the two rows now present: removing one and adding one leaves fault types {0,
        // 1}.
        QVERIFY(faults.open(QStringLiteral("Systems_Faults"), QStringLiteral("*"),
                            QStringLiteral("SyF_SyI_Serialnumber=?"), {QStringLiteral("S1")}));
        faults.remove(0);
        db::Row& again = faults.addNew();
        again.set(QStringLiteral("SyF_SyI_Serialnumber"), QStringLiteral("S1"));
        again.set(QStringLiteral("SyF_Faulttype"), 1);
        again.set(QStringLiteral("SyF_Faultinfo"), QStringLiteral("12"));
        QVERIFY2(faults.updateBatch(), qPrintable(faults.lastError().description));
        QCOMPARE(
            values(*db, QStringLiteral("SELECT SyF_Faulttype FROM Systems_Faults ORDER BY SyF_Faulttype")),
            (QList<int>{0, 1}));
    }

    void appendKeepsValuesAsTheLoggerMeantThem_data() { engines(); }
    // 250 rows ten minutes apart, with Rec_SensRecSN 1 to 250, then a row with a typed but null
    // date and time.
    void appendKeepsValuesAsTheLoggerMeantThem() {
        OPEN_ENGINE(db);
        const QStringList columns = {QStringLiteral("Rec_SyI_Serialnumber"), QStringLiteral("Rec_Datetime"),
                                     QStringLiteral("Rec_Value"), QStringLiteral("Rec_SensRecSN")};
        db::AppendSet records(*db, QStringLiteral("Records"), columns);
        const QDateTime t = base::naive(QDate(2010, 3, 28), QTime(2, 50));
        for (int i = 1; i <= 250; ++i)
            records.add({QStringLiteral("S1"), t.addSecs(600 * i), QVariant(float(21.3f)), i});
        // A null QVariant of type QDateTime must be stored as NULL, not as an empty or zero value.
        records.add(
            {QStringLiteral("S1"), QVariant(QMetaType::fromType<QDateTime>()), QVariant(float(-0.1f)), 251});
        QVERIFY2(records.flush(), qPrintable(records.lastError().description));
        QCOMPARE(records.pending(), 0);
        QCOMPARE(values(*db, QStringLiteral("SELECT count(*) FROM Records")), QList<int>{251});
        QSqlQuery query(db->database());
        QVERIFY(
            query.exec(QStringLiteral("SELECT Rec_Value, Rec_Datetime FROM Records WHERE Rec_SensRecSN=1")) &&
            query.next());
        // The float 21.3f must be stored as its decimal value, so it reads back as exactly 21.3.
        QCOMPARE(query.value(0).toDouble(), 21.3); // not 21.299999237
        QCOMPARE(db::toDateTime(query.value(1)), t.addSecs(600));
        if (engine == QLatin1String("sqlite"))
            QCOMPARE(query.value(1).toString(), QStringLiteral("2010-03-28 03:00:00"));
        QVERIFY(query.exec(QStringLiteral("SELECT Rec_Datetime FROM Records WHERE Rec_SensRecSN=251")) &&
                query.next());
        QVERIFY(query.value(0).isNull());
    }

    // The rows of a download and the bookkeeping that accounts for them stand or fall together.
    void transactionTiesAppendAndBookkeeping_data() { engines(); }
    // The first pass ends without commit, so the Transaction's destructor must undo both the two
    // appended rows and the sensor update. A leftover first pass would make the count 4 instead of
    // 2.
    void transactionTiesAppendAndBookkeeping() {
        OPEN_ENGINE(db);
        QVERIFY(db::execute(
            *db, QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                                "SeI_RecordsTable_LastrecSN) VALUES ('S1', 1, 0)")));
        for (bool commit : {false, true}) {
            db::Transaction transaction(*db);
            QVERIFY(transaction.isActive());
            db::AppendSet records(*db, QStringLiteral("Records"), {QStringLiteral("Rec_SensRecSN")});
            records.add({1});
            records.add({2});
            QVERIFY(records.flush());
            db::QuerySet sensors(*db);
            QVERIFY(sensors.open(QStringLiteral("Sensors_Info")));
            sensors.first().set(QStringLiteral("SeI_RecordsTable_LastrecSN"), 2);
            QVERIFY(sensors.update(sensors.first()));
            if (commit)
                QVERIFY(transaction.commit());
        }
        QCOMPARE(values(*db, QStringLiteral("SELECT count(*) FROM Records")), QList<int>{2});
        QCOMPARE(values(*db, QStringLiteral("SELECT SeI_RecordsTable_LastrecSN FROM Sensors_Info")),
                 QList<int>{2});
    }

    // A terminal writes into the file while the server writes: neither fails.
    void terminalAndServerWriteTogether() {
        auto db = open(QStringLiteral("sqlite"));
        QVERIFY(db);
        // Strips everything from '?' and the first seven characters of the connection's database
        // name, leaving a plain path the terminal's connection can open.
        const QString path = db->database().databaseName().section(u'?', 0, 0).mid(7);
        std::atomic<int> terminalFailures{0};
        std::atomic<bool> stop{false};
        QThread* terminal = QThread::create([&] {
            const QString name = QUuid::createUuid().toString();
            {
                QSqlDatabase t = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                t.setDatabaseName(path);
                t.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
                if (!t.open())
                    ++terminalFailures;
                QSqlQuery q(t);
                for (int i = 0; i < 300 && !stop; ++i) {
                    if (!q.exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                                               "TrmReq_Requestcompleted) VALUES ('S1', 0)")))
                        ++terminalFailures;
                }
                t.close();
            }
            // Removed only after t and q went out of scope, as Qt requires.
            QSqlDatabase::removeDatabase(name);
        });
        terminal->start();
        int serverFailures = 0;
        // 100 transactions of 50 appended rows each, so the server writes 5000 Records rows.
        for (int round = 0; round < 100; ++round) {
            db::Transaction transaction(*db);
            db::AppendSet records(*db, QStringLiteral("Records"), {QStringLiteral("Rec_SensRecSN")});
            for (int i = 0; i < 50; ++i)
                records.add({round * 50 + i});
            if (!transaction.isActive() || !records.flush() || !transaction.commit())
                ++serverFailures;
        }
        // Stops the terminal early if it is still inserting, then waits for it before deleting the
        // thread.
        stop = true;
        terminal->wait();
        delete terminal;
        QCOMPARE(serverFailures, 0);
        QCOMPARE(terminalFailures.load(), 0);
        // The terminal writes only to Terminal_Requests, so Records must hold exactly the server's
        // 100 × 50 = 5000 rows.
        QCOMPARE(values(*db, QStringLiteral("SELECT count(*) FROM Records")), QList<int>{5000});
    }
};

QTEST_GUILESS_MAIN(TestRowSets)
#include "test_row_sets.moc"
