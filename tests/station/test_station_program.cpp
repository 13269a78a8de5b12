// The program valcorin-web as a process, speaking Greek: adding a user with the password on standard
// input, bringing an old database up to date (twice: nothing changes the second time), lifting a
// name's lock, refusing to start on what the site has still to set up, logging a lasting fault once,
// and serving until SIGTERM; each leaves its entries in the audit trail.

#include "StationFixture.h"

#include "audit/AuditTrail.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "station/accounts/Passwords.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sodium.h>

using namespace stationtest;

namespace {

QString program() {
    return stationProgram();
}

// A settings file naming the database, as the server confirmed it (Init=1).
QString writeSettings(const QString& folder, const db::ConnectionParameters& p,
                      const QByteArray& init = "1") {
    // Each call writes the same settings.ini in the given folder and opening WriteOnly truncates
    // it, so tests that share a folder replace each other's settings. On an open failure it
    // returns an empty path, which callers check with isEmpty.
    const QString path = folder + QStringLiteral("/settings.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("[AppSettings]\nInit=" + init + "\n");
    // DBType follows the engine: 0 with DBFile for a file database, 1 for Oracle and 2 for any
    // other engine, which then gets the data source, server address and port instead. For example,
    // Oracle with data source VC gives DBType=1 and DBDataSource=VC.
    if (p.kind == db::DbKind::File)
        file.write("DBType=0\nDBFile=" + p.file.toUtf8() + "\n");
    else
        file.write("DBType=" + QByteArray(p.kind == db::DbKind::Oracle ? "1" : "2") +
                   "\nDBDataSource=" + p.dataSource.toUtf8() + "\nDBServerIP=" + p.serverIp.toUtf8() +
                   "\nDBServerPORT=" + p.serverPort.toUtf8() + "\n");
    return path;
}

// An SQLite database with the project's tables in a folder, and a settings file naming it.
QString sqliteSettings(const QString& folder, const QString& name, db::ConnectionParameters* p) {
    // The caller's parameters receive the file path so the test can open the same database
    // directly; p must not be null.
    p->file = folder + u'/' + name;
    if (!testenv::createSqliteDatabase(p->file))
        return {};
    return writeSettings(folder, *p);
}

// exitCode stays -1 when the program never starts or ends abnormally, so a crash can never pass a
// comparison with 0, 1, 2 or 6.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    // Runs the program as its own process so its exit code, standard output and standard error can
    // be checked exactly as a site would see them.
    process.start(program(), arguments);
    Run r;
    if (!process.waitForStarted(10000))
        return r;
    // Closing the write channel right after writing means the program meets end of input after the
    // given text; with empty input it sees end of input at once, which is the nothing-typed
    // refusal case.
    process.write(input);
    process.closeWriteChannel();
    // Past a minute the process is killed, so a program that hangs on a prompt fails the test
    // instead of blocking it.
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
    // One temporary folder shared by several tests; each test gives its database its own file
    // name, but they share the same settings.ini.
    QTemporaryDir dir_;

    // A database of the engine with only the thirteen shared tables, as sites have them.
    db::ConnectionParameters oldDatabase(Engine engine) {
        if (engine == Engine::Sqlite) {
            db::ConnectionParameters p;
            p.file = dir_.filePath(QStringLiteral("old.db"));
            // Removing any earlier file makes the schema script run on an empty database each time
            // the SQLite row runs.
            QFile::remove(p.file);
            QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            sqlite.setDatabaseName(p.file);
            QString error;
            const bool made = sqlite.open() &&
                              db::RunSchemaScript(sqlite, db::SchemaScript(db::SchemaKind::Sqlite), &error);
            sqlite.close();
            // The handle is reset before removeDatabase, because Qt warns and keeps the connection
            // while a QSqlDatabase copy still refers to it.
            sqlite = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("old"));
            // A failure is only logged and the parameters are still returned, so the test then
            // fails on opening the database or on the table comparison.
            if (!made)
                qWarning() << "no old database:" << error;
            return p;
        }
        // The PostgreSQL database is made under a fixed name on the server given by the test
        // environment.
        const std::optional<testenv::PgServer> server = testenv::pgServer();
        QString error;
        if (!server || !testenv::createPgDatabase(*server, QStringLiteral("vcw_program"), &error))
            qWarning() << "no old database:" << error;
        return pgParameters(QStringLiteral("vcw_program"));
    }

    // Returns the sorted lowercase names of the station's tables, the alarm tables, the audit
    // trail and three watched indexes, so a test can compare the schema with one QStringList. The
    // result of read is not checked, so a failed query gives an empty list.
    static QStringList tablesAndIndexes(db::DbConnection& conn) {
        QStringList columns;
        QList<QVariantList> rows;
        // The station's tables, the alarms', the audit trail and the indexes for the history and the trail.
        const QString statement =
            conn.kind() == db::DbKind::File
                ? QStringLiteral(
                      "SELECT lower(name) FROM sqlite_master WHERE (type = 'table' AND (name LIKE "
                      "'station_%' OR lower(name) IN ('audit_trail', 'alarms', 'alarm_journal'))) OR name IN "
                      "('ix_records_time', 'ix_records_time_value', 'ix_audit_trail_serial') ORDER BY 1")
                : QStringLiteral(
                      "SELECT relname FROM pg_class WHERE (relkind = 'r' AND (relname LIKE "
                      "'station_%' OR relname IN ('audit_trail', 'alarms', 'alarm_journal'))) OR "
                      "relname IN ('ix_records_time', 'ix_records_time_value', 'ix_audit_trail_serial') "
                      "ORDER BY 1");
        conn.read(statement, {}, &columns, &rows);
        QStringList names;
        for (const QVariantList& row : rows)
            names.append(row[0].toString());
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        // libsodium must be initialised before passwords::Verify is used; a negative result means
        // initialisation failed.
        QVERIFY(sodium_init() >= 0);
        // Checking for the program here makes a missing build fail once, before every test reports
        // a failed start.
        QVERIFY(QFile::exists(program()));
    }

    void upgradeDatabase_data() {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("SQLite") << Engine::Sqlite;
        QTest::newRow("PostgreSQL") << Engine::PostgreSql;
    }
    void upgradeDatabase() {
        QFETCH(Engine, engine);
        // Without a server the PostgreSQL row is skipped, unless the environment requires
        // PostgreSQL, in which case it fails.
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
                 {"DROP TABLE IF EXISTS Alarm_Journal", "DROP TABLE IF EXISTS Alarms",
                  "DROP TABLE IF EXISTS Station_Users", "DROP TABLE IF EXISTS Station_Sessions",
                  "DROP TABLE IF EXISTS Station_Login_Locks", "DROP TABLE IF EXISTS Audit_Trail",
                  "DROP INDEX IF EXISTS ix_records_time_value"})
                QVERIFY(conn.write(QString::fromLatin1(drop), {}));
            // The narrower index of records by time an earlier station made.
            QVERIFY(conn.write(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_records_time ON Records "
                                              "(Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime)"),
                               {}));
            QVERIFY(
                conn.write(QStringLiteral("CREATE TABLE Station_Log (SL_User TEXT, SL_Action TEXT)"), {}));
            QVERIFY(conn.write(QStringLiteral("INSERT INTO Station_Log (SL_User, SL_Action) VALUES (?, ?)"),
                               {QStringLiteral("anna"), QStringLiteral("login")}));
            // Confirms the starting state: of the watched names, only the narrow index and the old
            // log table exist.
            QCOMPARE(tablesAndIndexes(conn), (QStringList{"ix_records_time", "station_log"}));
            // One record is added so the test can show that the upgrade keeps existing data.
            QVERIFY(conn.write(
                QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Value) "
                               "VALUES (?, ?, ?)"),
                {QStringLiteral("A1"), 1, 21.5}));
        }
        // The narrow ix_records_time is absent here, so the upgrade must replace it with
        // ix_records_time_value; station_log stays because the upgrade keeps it.
        const QStringList expected = {
            "alarm_journal",         "alarms",      "audit_trail",         "ix_audit_trail_serial",
            "ix_records_time_value", "station_log", "station_login_locks", "station_sessions",
            "station_users"};
        // The second round runs the upgrade on an already upgraded database; it must succeed with
        // the same message and leave the same tables, indexes and rows.
        for (int round = 0; round < 2; ++round) {
            const Run upgrade =
                run({QStringLiteral("--upgrade-database"), QStringLiteral("--settings"), settings});
            QVERIFY2(upgrade.exitCode == 0, upgrade.err.constData());
            QVERIFY2(
                upgrade.out.contains("Οι πίνακες του σταθμού και το ίχνος ελέγχου (Audit_Trail) υπάρχουν"),
                upgrade.out.constData());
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
        const QString settings = sqliteSettings(dir_.path(), QStringLiteral("users.db"), &p);
        QVERIFY(!settings.isEmpty());
        const QStringList add = {"--add-user", "anna", "--role", "operator", "--settings", settings};

        // The password arrives on standard input with a trailing newline, just as a person would
        // type it.
        const Run added = run(add, "anna-secret-1\n");
        QVERIFY2(added.exitCode == 0, added.err.constData());
        QCOMPARE(QString::fromUtf8(added.out),
                 QStringLiteral("Ο χρήστης anna προστέθηκε με ρόλο χειριστής (operator).\n"));
        db::DbConnection conn;
        QVERIFY(conn.open(p));
        QStringList columns;
        QList<QVariantList> rows;
        QVERIFY(conn.read(
            QStringLiteral("SELECT SU_Role, SU_Password, SU_Disabled FROM Station_Users WHERE SU_Name = ?"),
            {QStringLiteral("anna")}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
        // The operator role is stored as the number 2.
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
        // Exactly one trail row, credited to the command line as program and to the local account
        // that ran it as person, with role and user as JSON details.
        QCOMPARE(rows, (QList<QVariantList>{{QStringLiteral("command line"),
                                             audit::LocalActor(audit::program::CommandLine).person,
                                             QStringLiteral("user-added"),
                                             QStringLiteral(R"({"role":"operator","user":"anna"})")}}));

        struct Refusal {
            QStringList arguments;
            QByteArray input;
            int exitCode;
            // Matched as a substring of standard error, because Qt may print its own warnings
            // first.
            QString says; // what it prints (Qt may print its own warnings before)
        };
        // Exit code 1 marks a command that was understood but refused (duplicate name, short or
        // missing password, invalid name); 2 marks a wrong command line (missing or unknown role,
        // a password given as an argument, two commands at once, an unknown option, a bad --listen
        // address).
        const QList<Refusal> refusals = {
            {add, "another-secret\n", 1, "Υπάρχει ήδη χρήστης anna: δεν προστέθηκε."},
            {{"--add-user", "bob", "--role", "viewer", "--settings", settings},
             "short\n",
             1,
             "Ο κωδικός πρόσβασης πρέπει να έχει τουλάχιστον 8 χαρακτήρες. Δεν προστέθηκε χρήστης."},
            {{"--add-user", "bob", "--role", "viewer", "--settings", settings},
             "",
             1,
             "Ο κωδικός πρόσβασης πρέπει"}, // nothing typed
            {{"--add-user", " bob", "--role", "viewer", "--settings", settings},
             "bob-secret-1\n",
             1,
             "Το όνομα χρήστη πρέπει να έχει 1 έως 64 χαρακτήρες"},
            {{"--add-user", "bob", "--settings", settings},
             "bob-secret-1\n",
             2,
             "Το --add-user θέλει --role viewer, operator ή administrator.\nχρήση: valcorin-web"},
            {{"--add-user", "bob", "--role", "chief", "--settings", settings},
             "bob-secret-1\n",
             2,
             "Το --add-user θέλει --role"},
            {{"--add-user", "bob", "--role", "viewer", "--password", "bob-secret-1"},
             {},
             2,
             "Ο κωδικός πρόσβασης δεν δίνεται ποτέ ως όρισμα: ζητείται."},
            {{"--upgrade-database", "--add-user", "bob", "--role", "viewer"}, {}, 2, "Μία εντολή κάθε φορά."},
            {{"--unlock"}, {}, 2, "Το --unlock θέλει ένα όνομα χρήστη."},
            {{"--frobnicate"}, {}, 2, "Δεν αναγνωρίζεται: --frobnicate"},
            {{"--listen", "nowhere", "--settings", settings},
             {},
             2,
             "--listen nowhere: δεν είναι ΔΙΕΥΘΥΝΣΗ:ΘΥΡΑ"},
        };
        // Each refusal runs as a fresh process; the failure message shows the arguments and what
        // the program printed.
        for (const Refusal& r : refusals) {
            const Run refused = run(r.arguments, r.input);
            QVERIFY2(refused.exitCode == r.exitCode && QString::fromUtf8(refused.err).contains(r.says),
                     qPrintable(r.arguments.join(u' ') + u' ' + QString::fromUtf8(refused.err)));
        }
        // After every refusal there is still one user and one trail row, so no refused command
        // writes anything to the database or the trail.
        QVERIFY(conn.read(QStringLiteral("SELECT SU_Name FROM Station_Users"), {}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
        QVERIFY(conn.read(trail, {}, &columns, &rows));
        QCOMPARE(rows.size(), 1);
    }

    // What the site has still to set up stops the station at once, naming the file (and for a
    // missing database file the command that makes it), with the exit code the service manager does
    // not restart on; a command refuses the same way with its failure code.
    void missingSetup_data() {
        QTest::addColumn<QString>("case_");
        QTest::newRow("no settings file") << "no settings file";
        QTest::newRow("a folder for the settings") << "folder";
        QTest::newRow("settings never confirmed") << "no Init";
        QTest::newRow("no database file") << "no database file";
        QTest::newRow("no database file named") << "no DBFile";
        QTest::newRow("Oracle") << "Oracle";
    }
    // Each case starts from a valid SQLite setup and breaks one thing, then checks both serving
    // (exit 6) and a command (exit 1) against the same message.
    void missingSetup() {
        QFETCH(QString, case_);
        QTemporaryDir dir;
        db::ConnectionParameters p;
        QString settings = sqliteSettings(dir.path(), QStringLiteral("vcdb.db"), &p);
        QVERIFY(!settings.isEmpty());
        QString says;
        if (case_ == u"no settings file") {
            // The file name is never written, so the path points to nothing.
            settings = dir.filePath(QStringLiteral("mistyped.ini"));
            says = QStringLiteral("Δεν βρέθηκε το αρχείο παραμέτρων της εφαρμογής: ") + settings;
        } else if (case_ == u"folder") {
            // The folder itself is given as the settings path.
            settings = dir.path();
            says = QStringLiteral("Το αρχείο παραμέτρων %1 δεν διαβάζεται: είναι φάκελος, όχι αρχείο")
                       .arg(settings);
        } else if (case_ == u"no Init") {
            // The settings are rewritten with Init=0: a file that exists but was never confirmed.
            settings = writeSettings(dir.path(), p, "0");
            says = QStringLiteral("Οι παράμετροι λειτουργίας δεν έχουν καθοριστεί στο αρχείο ") + settings;
        } else if (case_ == u"no database file") {
            // The settings still name the database file, but the file itself is removed.
            QVERIFY(QFile::remove(p.file));
            says = QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: %1\nΔημιουργήστε το με την εντολή: "
                                  "valcorin-server --init-database %1")
                       .arg(p.file);
        } else if (case_ == u"no DBFile") {
            // With an empty file name, writeSettings writes an empty DBFile= line.
            p.file.clear();
            settings = writeSettings(dir.path(), p);
            says = QStringLiteral("Δεν έχει οριστεί αρχείο βάσης δεδομένων (DBFile) στο αρχείο παραμέτρων ") +
                   settings;
        } else {
            // Oracle settings get DBType=1 and a data source, which the station must refuse before
            // doing anything else.
            p.kind = db::DbKind::Oracle;
            p.dataSource = QStringLiteral("VC");
            settings = writeSettings(dir.path(), p);
            says = QStringLiteral("Ο σταθμός δεν λειτουργεί σε βάση δεδομένων Oracle");
        }
        // Port 0 leaves the choice of port to the system, so this case cannot clash with another
        // listener; the program must refuse before it listens.
        const Run serve = run({"--settings", settings, "--listen", "127.0.0.1:0"});
        QCOMPARE(serve.exitCode, 6);
        QVERIFY2(QString::fromUtf8(serve.err).contains(says), serve.err.constData());
        const Run add =
            run({"--add-user", "anna", "--role", "viewer", "--settings", settings}, "anna-secret-1\n");
        QCOMPARE(add.exitCode, 1);
        QVERIFY2(QString::fromUtf8(add.err).contains(says), add.err.constData());
    }

    // The database gone while the station runs: the log says so once, not at every try of every
    // connection, and every answer tells what is wrong; back, the log says so with the count.
    void lastingFaultLoggedOnce() {
        QTemporaryDir dir;
        db::ConnectionParameters p;
        // The database has no user anna, so once it is back a log-in gets 401 (unknown user), not
        // 503.
        const QString settings = sqliteSettings(dir.path(), QStringLiteral("gone.db"), &p);
        QVERIFY(!settings.isEmpty());
        QProcess station;
        const quint16 port = startStationProgram(station, settings);
        QVERIFY(port != 0);
        // Moving the file aside while the station runs makes the database vanish without stopping
        // the process.
        QVERIFY(QFile::rename(p.file, p.file + QStringLiteral(".aside")));
        HttpClient client(port);
        const QString fault = QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: ") + p.file;
        // A few seconds of log-ins: every connection of the pool tries the file again each second.
        QElapsedTimer spell;
        spell.start();
        int answers = 0;
        // Logging in for 3.5 seconds lets each pooled connection retry several times, so a
        // repeated log line would show up; more than three answers proves the loop ran repeatedly.
        while (spell.elapsed() < 3500) {
            const HttpAnswer down = client.login(QStringLiteral("anna"), QStringLiteral("anna-secret-1"));
            QCOMPARE(down.status, 503);
            QCOMPARE(down.json().value(QStringLiteral("error")).toString(),
                     QStringLiteral("Ο σταθμός δεν έχει πρόσβαση στη βάση δεδομένων. ") + fault + u'.');
            ++answers;
        }
        QVERIFY(answers > 3);
        // When the file is back, the answer must turn from 503 to 401 within ten seconds.
        QVERIFY(QFile::rename(p.file + QStringLiteral(".aside"), p.file));
        QTRY_VERIFY_WITH_TIMEOUT(
            client.login(QStringLiteral("anna"), QStringLiteral("anna-secret-1")).status == 401, 10000);
        QByteArray log;
        // readAllStandardError empties the buffer on each call, so the output is collected with +=
        // until the recovery line appears.
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += station.readAllStandardError()).contains("Η βάση δεδομένων ανοίγει ξανά"), 5000);
        ::kill(pid_t(station.processId()), SIGTERM);
        QVERIFY(station.waitForFinished(10000));
        const QString text = QString::fromUtf8(log);
        // The fault line must appear exactly once, however many tries failed.
        QCOMPARE(text.count(QStringLiteral("Η βάση δεδομένων δεν ανοίγει: ") + fault), 1);
        // The recovery line carries the number of repeats it held back, matched with \d+ because
        // that number depends on timing.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral(
                     "Η βάση δεδομένων ανοίγει ξανά\\. \\(άλλες \\d+ φορές από την προηγούμενη γραμμή\\)"))),
                 qPrintable(text));
    }

    // valcorin-web --unlock lifts a name's lock, in the trail as the command line's.
    void unlockName() {
        db::ConnectionParameters p;
        const QString settings = sqliteSettings(dir_.path(), QStringLiteral("locks.db"), &p);
        QVERIFY(!settings.isEmpty());
        db::DbConnection conn;
        QVERIFY(conn.open(p));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The lock is stored under the lowercase name and runs until ten minutes from now, so it
        // is still in force when the command runs.
        QVERIFY(
            conn.write(QStringLiteral("INSERT INTO Station_Login_Locks (SLL_Name, SLL_Failures, SLL_Since, "
                                      "SLL_Until) VALUES (?, ?, ?, ?)"),
                       {QStringLiteral("μαρία"), 10, now.addSecs(-60), now.addSecs(600)}));
        // The name is given capitalised, so unlocking must match it to the stored lowercase name
        // regardless of case.
        const Run unlocked = run({"--unlock", "Μαρία", "--settings", settings});
        QVERIFY2(unlocked.exitCode == 0, unlocked.err.constData());
        QCOMPARE(QString::fromUtf8(unlocked.out),
                 QStringLiteral("Το κλείδωμα σύνδεσης του ονόματος χρήστη Μαρία άρθηκε.\n"));
        // A second unlock finds no lock and fails with exit code 1; the message is checked with
        // endsWith because Qt may print earlier lines.
        const Run again = run({"--unlock", "Μαρία", "--settings", settings});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(QString::fromUtf8(again.err).endsWith(
                     QStringLiteral("Το όνομα χρήστη Μαρία δεν είναι κλειδωμένο.\n")),
                 again.err.constData());
        QStringList columns;
        QList<QVariantList> rows;
        QVERIFY(conn.read(QStringLiteral("SELECT SLL_Name FROM Station_Login_Locks"), {}, &columns, &rows));
        QVERIFY(rows.isEmpty());
        // The trail details hold the name as typed on the command line, not as stored in the lock
        // table.
        QVERIFY(conn.read(QStringLiteral("SELECT AT_Program, AT_Person, AT_Details FROM Audit_Trail WHERE "
                                         "AT_Action = ?"),
                          {QStringLiteral("unlock")}, &columns, &rows));
        QCOMPARE(rows, (QList<QVariantList>{{QStringLiteral("command line"),
                                             audit::LocalActor(audit::program::CommandLine).person,
                                             QStringLiteral(R"({"user":"Μαρία"})")}}));
    }

    void servesUntilSigterm() {
        db::ConnectionParameters p;
        const QString settings = sqliteSettings(dir_.path(), QStringLiteral("serve.db"), &p);
        QVERIFY(!settings.isEmpty());
        QProcess station;
        const quint16 port = startStationProgram(station, settings);
        QVERIFY(port != 0);
        HttpClient client(port);
        // Without a session the API answers 401, which shows the station is listening and serving.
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
        // The version is the last space-separated word of the --version output, and it must match
        // the details of both trail rows.
        const QString details = QStringLiteral(R"({"version":"%1"})")
                                    .arg(QString::fromUtf8(version.out.trimmed()).section(u' ', -1));
        // Ordered by AT_Seq, the trail holds exactly the station's start followed by its stop, and
        // nothing else.
        QCOMPARE(rows, (QList<QVariantList>{{QStringLiteral("station"), QStringLiteral("start"), details},
                                            {QStringLiteral("station"), QStringLiteral("stop"), details}}));
    }
};

// A main without a GUI application, which still gives the event loop that QProcess and the QTRY
// macros need; the .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestStationProgram)
#include "test_station_program.moc"
