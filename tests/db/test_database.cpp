/*
 * Tests the database layer on real SQLite files and, where a server is available, on PostgreSQL.
 * It covers opening a file, refusing unusable files with the engine's own error, naming and making
 * the startup backup, compaction, purging the live tables, and building server connection data and
 * credentials. The helpers in the anonymous namespace build file parameters, count a table's rows
 * and put one row into each table the purge test needs. Each test creates its own database inside
 * a QTemporaryDir through testenv::createSqliteDatabase, so no test sees another's rows. The
 * PostgreSQL credentials test skips unless testenv reports a server, and fails instead when
 * testenv says a server is required.
 */
#include "db/DbConnection.h"
#include "db/FileBackup.h"
#include "db/Purge.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Only the kind and the file path are set; every other parameter keeps its default.
db::ConnectionParameters fileParameters(const QString& path) {
    db::ConnectionParameters p;
    p.kind = db::DbKind::File;
    p.file = path;
    return p;
}

// Returns -1 when the statement fails, for example on a dropped table, or yields no row. A
// QCOMPARE against a real count then fails visibly instead of passing on 0.
int count(db::DbConnection& db, const QString& table) {
    QSqlQuery query(db.database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Each statement is checked with QVERIFY2, which leaves this helper at the first failing insert
// and prints that statement. The calling test itself keeps running.
void fillEveryTable(db::DbConnection& db) {
    // Every table gets exactly one row so that each AFTER DELETE trigger in the purge test fires
    // exactly once. Terminal_Ping_Requests is filled without a serial column.
    const QStringList inserts = {
        "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used) VALUES ('S1', 1)",
        "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber) VALUES ('S1', 1)",
        "INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber) VALUES ('S1', 1)",
        "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SensRecSN) VALUES ('S1', 1)",
        "INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_SystemEventSN) VALUES ('S1', 1)",
        "INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Powermonitoring_Current_Condit (PmCC_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Systems_Faults (SyF_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Sensors_Events (SeE_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Powermonitoring_Events (PmE_SyI_Serialnumber) VALUES ('S1')",
        "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requestcompleted) VALUES ('S1', 0)",
        "INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)",
    };
    for (const QString& statement : inserts)
        QVERIFY2(db::execute(db, statement), qPrintable(statement));
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file connection is expected to switch the file to write-ahead logging, so another process
    // can write while this connection reads. SQLite's physical row id column is the lower-case
    // rowid.
    void opensTheFileForTerminalsToo() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(path));
        db::DbConnection db;
        QVERIFY2(db.open(fileParameters(path)), qPrintable(db.lastError().description));
        QSqlQuery query(db.database());
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
        QCOMPARE(db.physicalIdColumn(), QStringLiteral("rowid"));
    }

    // A file that cannot serve as the database: the engine's own error, never a new empty file.
    void unusableFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("missing") << "missing"
                                 << "unable to open database file";
        QTest::newRow("not a database") << "corrupt"
                                        << "file is not a database";
        QTest::newRow("read-only") << "readonly"
                                   << "attempt to write a readonly database";
        QTest::newRow("empty setting") << "empty"
                                       << "unable to open database file";
    }
    // Each row prepares its own kind of bad path in a fresh temporary folder and expects the open
    // to fail without touching the file.
    void unusableFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, description);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("vcdb.db"));
        // 8192 bytes of 'x' cannot pass SQLite's header check, which gives "file is not a
        // database".
        if (kind == QLatin1String("corrupt")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else if (kind == QLatin1String("readonly")) {
            QVERIFY(testenv::createSqliteDatabase(path));
            // Read-only permission bits make the connection's first write fail with "attempt to
            // write a readonly database".
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        } else if (kind == QLatin1String("empty")) {
            path.clear();
        }
        // Snapshots the file before the open so the test can prove that a failed open does not
        // rewrite it. For the missing and empty cases the snapshot stays empty, and the comparison
        // below is skipped.
        const QByteArray before = QFile::exists(path) ? [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }() : QByteArray();
        db::DbConnection db;
        QVERIFY(!db.open(fileParameters(path)));
        QVERIFY(!db.isOpen());
        QCOMPARE(db.lastError().description, description);
        // A failed open must carry the engine's nonzero error number, not just its text.
        QVERIFY(db.lastError().number != 0);
        // A failed open must not leave a new, empty database behind.
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFile::exists(path));
        if (!before.isEmpty()) {
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), before);
        }
    }

    // BackupName swaps whatever follows the last dot of the file name for "bak", or appends ".bak"
    // when the file name has no dot. A dot in a folder name does not count. For example
    // "/data/site.v2.db" becomes "/data/site.v2.bak", and "/data/vcdb." becomes "/data/vcdb.bak".
    void backupNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("backup");
        QTest::newRow("db") << "/data/vcdb.db"
                            << "/data/vcdb.bak";
        QTest::newRow("two dots") << "/data/site.v2.db"
                                  << "/data/site.v2.bak";
        QTest::newRow("dot in folder only") << "/data.d/vcdb"
                                            << "/data.d/vcdb.bak";
        QTest::newRow("trailing dot") << "/data/vcdb."
                                      << "/data/vcdb.bak";
    }
    void backupNames() {
        QFETCH(QString, path);
        QFETCH(QString, backup);
        QCOMPARE(db::BackupName(path), backup);
    }

    // Builds a file with free pages by writing 5000 rows and deleting all but 10. BackupAndCompact
    // must then shrink the file, replace the older backup and leave both files holding the same 10
    // rows.
    void startupCareLeavesOneBackupAndACompactedFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(path));
        {
            db::DbConnection db;
            QVERIFY(db.open(fileParameters(path)));
            db::AppendSet records(db, QStringLiteral("Records"),
                                  {QStringLiteral("Rec_SyI_Serialnumber"), QStringLiteral("Rec_SensRecSN")});
            for (int i = 0; i < 5000; ++i)
                records.add({QStringLiteral("S1"), i});
            QVERIFY(records.flush());
            // Rec_SensRecSN ran from 0 to 4999, so keeping values below 10 leaves exactly 10 rows.
            QVERIFY(db::execute(db, QStringLiteral("DELETE FROM Records WHERE Rec_SensRecSN >= 10")));
        }
        const qint64 bigSize = QFileInfo(path).size();
        // A stale backup that is not even a database must be overwritten, not kept beside the new
        // one.
        QFile old(dir.filePath(QStringLiteral("vcdb.bak")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
        old.close();

        db::BackupAndCompact(path);
        QVERIFY(QFileInfo(path).size() < bigSize);
        // Apart from the database only vcdb.bak may remain: no temporary copy or side file.
        QStringList files = QDir(dir.path()).entryList(QDir::Files);
        files.removeAll(QStringLiteral("vcdb.db"));
        QCOMPARE(files, QStringList{QStringLiteral("vcdb.bak")});
        // The backup is opened as a database too, so it must be a complete copy and not just a
        // renamed leftover.
        for (const QString& file : {path, dir.filePath(QStringLiteral("vcdb.bak"))}) {
            db::DbConnection db;
            QVERIFY(db.open(fileParameters(file)));
            QCOMPARE(count(db, QStringLiteral("Records")), 10);
        }
    }

    // A compaction that cannot run (a terminal holds the write lock) leaves the file as it was, in place.
    void failedCompactionLeavesTheFileInPlace() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(path));
        // A unique connection name keeps this QSqlDatabase from clashing with any other registered
        // connection.
        const QString name = QUuid::createUuid().toString();
        {
            // A raw Qt connection plays the terminal, outside DbConnection.
            QSqlDatabase terminal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            terminal.setDatabaseName(path);
            QVERIFY(terminal.open());
            QSqlQuery hold(terminal);
            QVERIFY(hold.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            // BEGIN IMMEDIATE takes the write lock, and the insert keeps it held while
            // BackupAndCompact runs.
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(hold.exec(QStringLiteral("INSERT INTO Records (Rec_SensRecSN) VALUES (1)")));
            // Called with 50 as its second argument while the terminal still holds the lock.
            db::BackupAndCompact(path, 50);
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
            terminal.close();
        }
        // Removal happens only after the QSqlDatabase and QSqlQuery objects are out of scope.
        // Otherwise Qt reports that the connection is still in use.
        QSqlDatabase::removeDatabase(name);
        // Under write-ahead logging the file can still be read while the terminal writes, so the
        // backup is expected even though compaction could not run.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("vcdb.bak"))));
        db::DbConnection db;
        QVERIFY(db.open(fileParameters(path)));
        // The terminal's committed row is found at the original path. This shows the file was
        // neither replaced nor moved.
        QCOMPARE(count(db, QStringLiteral("Records")), 1);
    }

    // A file the engine cannot read gets no backup: the previous one stays, and so does the file.
    void corruptFileKeepsThePreviousBackup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        QFile old(dir.filePath(QStringLiteral("vcdb.bak")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the last good backup");
        old.close();
        QString error;
        // The call reports failure and fills the error string when the engine cannot read the
        // file.
        QVERIFY(!db::BackupAndCompact(path, 3000, &error));
        QVERIFY(!error.isEmpty());
        QFile original(path), backup(old.fileName());
        QVERIFY(original.open(QIODevice::ReadOnly) && backup.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray(4096, 'x'));
        QCOMPARE(backup.readAll(), QByteArray("the last good backup"));
        // Exactly the two original files: no new backup and no temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        // A database file that does not exist yet is not an error: the call succeeds and writes no
        // backup.
        QVERIFY(db::BackupAndCompact(dir.filePath(QStringLiteral("missing.db"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.bak"))));
    }

    // An AFTER DELETE trigger on each live table logs its name into purge_log. Because every table
    // holds one row, each name is logged once, and rowid order then gives the order in which
    // PurgeLiveTables emptied the tables.
    void purgeEmptiesTheLiveTablesInOrder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(path));
        db::DbConnection db;
        QVERIFY(db.open(fileParameters(path)));
        fillEveryTable(db);
        QVERIFY(db::execute(db, QStringLiteral("CREATE TABLE purge_log (name TEXT)")));
        for (const char* table : db::table::LiveTables) {
            const QString t = QLatin1String(table);
            QVERIFY(db::execute(
                db,
                QStringLiteral(
                    "CREATE TRIGGER log_%1 AFTER DELETE ON %1 BEGIN INSERT INTO purge_log VALUES ('%1'); END")
                    .arg(t)));
        }
        // The purge must succeed on a fully populated database with the logging triggers in place.
        QVERIFY(db::PurgeLiveTables(db));
        QStringList order;
        QSqlQuery query(db.database());
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM purge_log ORDER BY rowid")));
        while (query.next())
            order.append(query.value(0).toString());
        QStringList expected;
        for (const char* table : db::table::LiveTables)
            expected.append(QLatin1String(table));
        QCOMPARE(order, expected);
        // Pins both ends of LiveTables, so a reorder of the list itself is noticed as well.
        QCOMPARE(expected.first(), QStringLiteral("Powermonitoring_Current_Condit"));
        QCOMPARE(expected.last(), QStringLiteral("Terminal_Ping_Requests"));
        // These tables are not in LiveTables, and each must still hold its single row.
        for (const char* kept :
             {"Systems_Info", "Sensors_Info", "Powermonitoring_Info", "Records", "Events_1"})
            QCOMPARE(count(db, QLatin1String(kept)), 1);
    }

    // With one live table dropped, the purge must fail, and its error must name the table it could
    // not empty.
    void purgeReportsAMissingTable() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(path));
        db::DbConnection db;
        QVERIFY(db.open(fileParameters(path)));
        QVERIFY(db::execute(db, QStringLiteral("DROP TABLE Systems_Faults")));
        db::DbError error;
        QVERIFY(!db::PurgeLiveTables(db, &error));
        QVERIFY(error.description.contains(QStringLiteral("Systems_Faults")));
    }

    void serverConnectionData() {
        // Without a driver (Debian ships none for Oracle) the open fails and says why.
        db::ConnectionParameters oracle;
        oracle.kind = db::DbKind::Oracle;
        oracle.dataSource = QStringLiteral("VCSID");
        oracle.serverIp = QStringLiteral("10.0.0.5");
        oracle.serverPort = QStringLiteral("1521");
        db::DbConnection db;
        QVERIFY(!db.open(oracle));
        QVERIFY(db.lastError().isSet());
        // physicalIdColumn follows the kind even when the open failed: upper-case ROWID here,
        // lower-case rowid for a file.
        QCOMPARE(db.physicalIdColumn(), QStringLiteral("ROWID"));
        // With a server IP, OracleDataSource builds a full connect descriptor from the IP, the
        // port and the data source as SID.
        QCOMPARE(
            db::OracleDataSource(oracle),
            QStringLiteral(
                "(DESCRIPTION=(CID=GTU_APP)(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=10.0.0.5)(PORT=1521)))"
                "(CONNECT_DATA=(SID=VCSID)(SERVER=DEDICATED)))"));
        // With no server IP, the data source is passed through unchanged.
        oracle.serverIp.clear();
        QCOMPARE(db::OracleDataSource(oracle), QStringLiteral("VCSID")); // a net service name alone

        // Only "0", "1" and "2" select a kind; anything else, including an empty or non-numeric
        // setting, falls back to Oracle.
        QCOMPARE(db::dbKindFromSetting(QStringLiteral("0")), db::DbKind::File);
        QCOMPARE(db::dbKindFromSetting(QStringLiteral("1")), db::DbKind::Oracle);
        QCOMPARE(db::dbKindFromSetting(QStringLiteral("2")), db::DbKind::PostgreSql);
        QCOMPARE(db::dbKindFromSetting(QStringLiteral("")), db::DbKind::Oracle);
        QCOMPARE(db::dbKindFromSetting(QStringLiteral("zz")), db::DbKind::Oracle);
    }

    void unreachablePostgresIsExplained() {
        db::ConnectionParameters p;
        p.kind = db::DbKind::PostgreSql;
        p.dataSource = QStringLiteral("valcorin");
        p.serverIp = QStringLiteral("127.0.0.1");
        p.serverPort = QStringLiteral("1"); // nothing listens there
        db::DbConnection db;
        // The error must keep the client library's own reason, so "refused" can be matched later.
        QVERIFY(!db.open(p));
        QVERIFY2(db.lastError().description.contains(QStringLiteral("refused")),
                 qPrintable(db.lastError().description));
    }

    // A site's own credentials: a password file for the fixed user, or a libpq service that names
    // everything. No password passes through the server; without the file the server is refused.
    void siteCredentialsOnPostgresql() {
        const auto server = testenv::pgServer();
        if (!server && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        // When a server is required but testenv found none, this check fails rather than skipping.
        QVERIFY(server && testenv::createPgDatabase(*server, QStringLiteral("vc_credentials")));
        QTemporaryDir dir;
        const QString passFile = dir.filePath(QStringLiteral("pgpass"));
        QFile pass(passFile);
        QVERIFY(pass.open(QIODevice::WriteOnly));
        // libpq password file line, in the form host:port:database:user:password. It names the
        // fixed user and the test database.
        pass.write(QStringLiteral("%1:%2:vc_credentials:valcorin:%3\n")
                       .arg(server->host)
                       .arg(server->port)
                       .arg(QLatin1String(db::DatabasePassword))
                       .toUtf8());
        pass.close();
        // libpq ignores a password file that group or others can read, so the file is limited to
        // its owner.
        QVERIFY(pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        db::ConnectionParameters p;
        p.kind = db::DbKind::PostgreSql;
        p.dataSource = QStringLiteral("vc_credentials");
        p.serverIp = server->host;
        p.serverPort = QString::number(server->port);
        p.pgPassFile = passFile;
        {
            db::DbConnection db;
            QVERIFY2(db.open(p), qPrintable(db.lastError().description));
            // The connection holds no password; libpq took it from the file.
            QVERIFY(db.database().password().isEmpty());
        }
        // Without a password file the open must fail, so no other password is used behind the
        // scenes.
        p.pgPassFile = dir.filePath(QStringLiteral("missing"));
        {
            db::DbConnection db;
            QVERIFY(!db.open(p));
        }

        const QString serviceFile = dir.filePath(QStringLiteral("services"));
        QFile services(serviceFile);
        QVERIFY(services.open(QIODevice::WriteOnly));
        services.write(
            QStringLiteral("[vc]\nhost=%1\nport=%2\ndbname=vc_credentials\nuser=valcorin\npassword=%3\n")
                .arg(server->host)
                .arg(server->port)
                .arg(QLatin1String(db::DatabasePassword))
                .toUtf8());
        services.close();
        // PGSERVICEFILE tells libpq where to find the "vc" service, which carries host, port,
        // database, user and password.
        qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile));
        db::ConnectionParameters byService;
        byService.kind = db::DbKind::PostgreSql;
        byService.pgService = QStringLiteral("vc");
        db::DbConnection db;
        QVERIFY2(db.open(byService), qPrintable(db.lastError().description));
        // User name and password stay empty on the connection because the service supplies them.
        QVERIFY(db.database().userName().isEmpty() && db.database().password().isEmpty());
        // Clears the variable so later tests do not connect through this service.
        qunsetenv("PGSERVICEFILE");
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
