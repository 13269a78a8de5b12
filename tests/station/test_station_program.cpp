// The program valcorin-web as a process: adding a user with the password on standard input,
// bringing an old database up to date (twice: nothing changes the second time), and serving
// until SIGTERM; each leaves its entries in the audit trail.

#include "StationFixture.h"

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "station/accounts/Passwords.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sodium.h>

using namespace stationtest;

namespace {

QString program() {
    return stationProgram();
}

// A settings file naming the database.
QString writeSettings(const QString& folder, const db::ConnectionParameters& p) {
    const QString path = folder + QStringLiteral("/settings.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    if (p.kind == db::DbKind::File)
        file.write("[AppSettings]\nDBType=0\nDBFile=" + p.file.toUtf8() + "\n");
    else
        file.write("[AppSettings]\nDBType=2\nDBDataSource=" + p.dataSource.toUtf8() +
                   "\nDBServerIP=" + p.serverIp.toUtf8() + "\nDBServerPORT=" + p.serverPort.toUtf8() + "\n");
    return path;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program(), arguments);
    Run r;
    if (!process.waitForStarted(10000))
        return r;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

} // namespace

class TestStationProgram : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // A database of the engine with only the thirteen shared tables, as sites have them.
    db::ConnectionParameters oldDatabase(Engine engine) {
        if (engine == Engine::Sqlite) {
            db::ConnectionParameters p;
            p.file = dir_.filePath(QStringLiteral("old.db"));
            QFile::remove(p.file);
            QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            sqlite.setDatabaseName(p.file);
            QString error;
            const bool made = sqlite.open() &&
                              db::RunSchemaScript(sqlite, db::SchemaScript(db::SchemaKind::Sqlite), &error);
            sqlite.close();
            sqlite = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("old"));
            if (!made)
                qWarning() << "no old database:" << error;
            return p;
        }
        const std::optional<testenv::PgServer> server = testenv::pgServer();
        QString error;
        if (!server || !testenv::createPgDatabase(*server, QStringLiteral("vcw_program"), &error))
            qWarning() << "no old database:" << error;
        return pgParameters(QStringLiteral("vcw_program"));
    }

    static QStringList tablesAndIndexes(db::DbConnection& conn) {
        QStringList columns;
        QList<QVariantList> rows;
        // The station's tables, the audit trail and the indexes for the history and the trail.
        const QString statement =
            conn.kind() == db::DbKind::File
                ? QStringLiteral(
                      "SELECT lower(name) FROM sqlite_master WHERE (type = 'table' AND (name LIKE "
                      "'station_%' OR lower(name) = 'audit_trail')) OR name IN ('ix_records_time', "
                      "'ix_records_time_value', 'ix_audit_trail_serial') ORDER BY 1")
                : QStringLiteral("SELECT relname FROM pg_class WHERE (relkind = 'r' AND (relname LIKE "
                                 "'station_%' OR relname = 'audit_trail')) OR relname IN ('ix_records_time', "
                                 "'ix_records_time_value', 'ix_audit_trail_serial') ORDER BY 1");
        conn.read(statement, {}, &columns, &rows);
        QStringList names;
        for (const QVariantList& row : rows)
            names.append(row[0].toString());
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        QVERIFY(QFile::exists(program()));
    }

    void upgradeDatabase_data() {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("SQLite") << Engine::Sqlite;
        QTest::newRow("PostgreSQL") << Engine::PostgreSql;
    }
    void upgradeDatabase() {
        QFETCH(Engine, engine);
        if (engine == Engine::PostgreSql && !testenv::pgServer()) {
            if (testenv::pgRequired())
                QFAIL("no PostgreSQL server for the tests");
            QSKIP("no PostgreSQL server for the tests");
        }
        const db::ConnectionParameters p = oldDatabase(engine);
        const QString settings = writeSettings(dir_.path(), p);
        {
            db::DbConnection conn;
            QVERIFY(conn.open(p));
            // Only the shared tables, and the log an older station kept.
            for (const char* drop :
                 {"DROP TABLE IF EXISTS Station_Users", "DROP TABLE IF EXISTS Station_Sessions",
                  "DROP TABLE IF EXISTS Audit_Trail", "DROP INDEX IF EXISTS ix_records_time_value"})
                QVERIFY(conn.write(QString::fromLatin1(drop), {}));
            // The narrower index of records by time an earlier station made.
            QVERIFY(conn.write(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_records_time ON Records "
                                              "(Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime)"),
                               {}));
            QVERIFY(
                conn.write(QStringLiteral("CREATE TABLE Station_Log (SL_User TEXT, SL_Action TEXT)"), {}));
            QVERIFY(conn.write(QStringLiteral("INSERT INTO Station_Log (SL_User, SL_Action) VALUES (?, ?)"),
                               {QStringLiteral("anna"), QStringLiteral("login")}));
            QCOMPARE(tablesAndIndexes(conn), (QStringList{"ix_records_time", "station_log"}));
            QVERIFY(conn.write(
                QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Value) "
                               "VALUES (?, ?, ?)"),
                {QStringLiteral("A1"), 1, 21.5}));
        }
        const QStringList expected = {"audit_trail", "ix_audit_trail_serial", "ix_records_time_value",
                                      "station_log", "station_sessions",      "station_users"};
        for (int round = 0; round < 2; ++round) {
            const Run upgrade =
                run({QStringLiteral("--upgrade-database"), QStringLiteral("--settings"), settings});
            QVERIFY2(upgrade.exitCode == 0, upgrade.err.constData());
            QVERIFY2(upgrade.out.contains("audit trail"), upgrade.out.constData());
            db::DbConnection conn;
            QVERIFY(conn.open(p));
            QCOMPARE(tablesAndIndexes(conn), expected);
            QStringList columns;
            QList<QVariantList> rows;
            QVERIFY(conn.read(QStringLiteral("SELECT Rec_Value FROM Records"), {}, &columns, &rows));
            QCOMPARE(rows.size(), 1); // the data stays
            QVERIFY(conn.read(QStringLiteral("SELECT SL_User FROM Station_Log"), {}, &columns, &rows));
            QCOMPARE(rows.size(), 1); // and the old log
        }
    }

    void addUser() {
        db::ConnectionParameters p;
        p.file = dir_.filePath(QStringLiteral("users.db"));
        QVERIFY(testenv::createSqliteDatabase(p.file));
        const QString settings = writeSettings(dir_.path(), p);
        const QStringList add = {"--add-user", "anna", "--role", "operator", "--settings", settings};

        const Run added = run(add, "anna-secret-1\n");
        QVERIFY2(added.exitCode == 0, added.err.constData());
        db::DbConnection conn;
        QVERIFY(conn.open(p));
        QStringList columns;
        QList<QVariantList> rows;
        QVERIFY(conn.read(
            QStringLiteral("SELECT SU_Role, SU_Password, SU_Disabled FROM Station_Users WHERE SU_Name = ?"),
            {QStringLiteral("anna")}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 2);
        // Argon2id with the station's memory and passes (a log-in holds that memory while checked).
        QVERIFY2(rows[0][1].toString().startsWith(QLatin1String("$argon2id$v=19$m=19456,t=2,p=1$")),
                 qPrintable(rows[0][1].toString().left(32)));
        QVERIFY(station::passwords::Verify(rows[0][1].toString(), QStringLiteral("anna-secret-1")));
        QCOMPARE(rows[0][2].toInt(), 0);
        // In the trail: the command line, by the one who ran it.
        const QString trail =
            QStringLiteral("SELECT AT_Program, AT_Person, AT_Action, AT_Details FROM Audit_Trail");
        QVERIFY(conn.read(trail, {}, &columns, &rows));
        QCOMPARE(rows, (QList<QVariantList>{{QStringLiteral("command line"),
                                             audit::LocalActor(audit::program::CommandLine).person,
                                             QStringLiteral("user-added"),
                                             QStringLiteral(R"({"role":"operator","user":"anna"})")}}));

        struct Refusal {
            QStringList arguments;
            QByteArray input;
            int exitCode;
        };
        const QList<Refusal> refusals = {
            {add, "another-secret\n", 1}, // the name exists
            {{"--add-user", "bob", "--role", "viewer", "--settings", settings}, "short\n", 1}, // too short
            {{"--add-user", "bob", "--role", "viewer", "--settings", settings}, "", 1}, // nothing typed
            {{"--add-user", "bob", "--settings", settings}, "bob-secret-1\n", 2},       // no role
            {{"--add-user", "bob", "--role", "chief", "--settings", settings}, "bob-secret-1\n", 2},
            {{"--add-user", "bob", "--role", "viewer", "--password", "bob-secret-1"}, {}, 2},
            {{"--upgrade-database", "--add-user", "bob", "--role", "viewer"}, {}, 2},
        };
        for (const Refusal& r : refusals) {
            const Run refused = run(r.arguments, r.input);
            QVERIFY2(refused.exitCode == r.exitCode,
                     qPrintable(r.arguments.join(u' ') + u' ' + QString::fromUtf8(refused.err)));
        }
        QVERIFY(conn.read(QStringLiteral("SELECT SU_Name FROM Station_Users"), {}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
        QVERIFY(conn.read(trail, {}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
    }

    void servesUntilSigterm() {
        db::ConnectionParameters p;
        p.file = dir_.filePath(QStringLiteral("serve.db"));
        QVERIFY(testenv::createSqliteDatabase(p.file));
        const QString settings = writeSettings(dir_.path(), p);
        QProcess station;
        const quint16 port = startStationProgram(station, settings);
        QVERIFY(port != 0);
        HttpClient client(port);
        QCOMPARE(client.get(QStringLiteral("/api/session")).status, 401);
        ::kill(pid_t(station.processId()), SIGTERM);
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 0);

        const Run version = run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("valcorin-web "));

        // Its start and its stop are in the trail, with the version.
        db::DbConnection conn;
        QVERIFY(conn.open(p));
        QStringList columns;
        QList<QVariantList> rows;
        QVERIFY(conn.read(
            QStringLiteral("SELECT AT_Program, AT_Action, AT_Details FROM Audit_Trail ORDER BY AT_Seq"), {},
            &columns, &rows));
        const QString details =
            QStringLiteral(R"({"version":"%1"})")
                .arg(QString::fromUtf8(version.out.trimmed().mid(int(strlen("valcorin-web ")))));
        QCOMPARE(rows, (QList<QVariantList>{{QStringLiteral("station"), QStringLiteral("start"), details},
                                            {QStringLiteral("station"), QStringLiteral("stop"), details}}));
    }
};

QTEST_GUILESS_MAIN(TestStationProgram)
#include "test_station_program.moc"
