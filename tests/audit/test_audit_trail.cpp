// The audit trail's chain: appends from several writers at once stay one line, and an entry changed,
// removed or inserted afterwards is found and named, in memory and in SQLite and PostgreSQL.

#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "support/TestEnv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using audit::Fault;

namespace {

// Fills every field from seq so no two entries match: seq 7 gives serial "S7", details {"n":7} and
// seconds "07", and sensor is 4 for multiples of three (3, 6) and 0 otherwise. The hash is
// computed last, over previous and the filled entry, so any field changed afterwards no longer
// matches it unless EntryHash is run again.
audit::StoredEntry entryAt(qint64 seq, const QByteArray& previous) {
    audit::StoredEntry e;
    e.seq = seq;
    e.time = QStringLiteral("2026-12-13T10:00:%1.000Z").arg(seq, 2, 10, QLatin1Char('0'));
    e.host = QStringLiteral("host");
    e.program = audit::program::Service;
    e.person = QStringLiteral("valcorin");
    e.action = audit::action::Settings;
    e.serial = QStringLiteral("S%1").arg(seq);
    e.sensor = int(seq % 3 == 0 ? 4 : 0);
    e.details = QStringLiteral("{\"n\":%1}").arg(seq);
    e.previous = previous;
    e.hash = audit::EntryHash(previous, e);
    return e;
}

// Links n entries numbered 1 to n: the first points to GenesisHash and each later one to its
// predecessor's hash. In chainOf(8), list index i holds seq i + 1, which is why the tamper rows
// below touch c[3] and expect seq 4.
QList<audit::StoredEntry> chainOf(int n) {
    QList<audit::StoredEntry> chain;
    QByteArray previous = audit::GenesisHash;
    for (int i = 1; i <= n; ++i) {
        chain.append(entryAt(i, previous));
        previous = chain.last().hash;
    }
    return chain;
}

// Feeds entries to ChainWalk in list order and stops at the first one add refuses; finish then
// gives the verdict for what was fed.
audit::Verdict walk(const QList<audit::StoredEntry>& chain) {
    audit::ChainWalk w;
    for (const audit::StoredEntry& e : chain) {
        if (!w.add(e))
            break;
    }
    return w.finish();
}

using Tamper = std::function<void(QList<audit::StoredEntry>&)>;

// Only the kind and the file path are set; every other connection field keeps its default.
db::ConnectionParameters sqliteAt(const QString& path) {
    db::ConnectionParameters p;
    p.kind = db::DbKind::File;
    p.file = path;
    return p;
}

} // namespace

// Each test gets its own database, named from a running counter, so tests never see each other's
// entries.
class AuditTrailTest : public QObject {
    Q_OBJECT

private:
    // Holds the SQLite files; QTemporaryDir deletes the directory with the test object.
    QTemporaryDir dir_;
    int databases_ = 0;

    // A fresh database of the kind with the project's tables; nothing (skipped) without PostgreSQL.
    std::optional<db::ConnectionParameters> freshDatabase(const QString& kind) {
        // The counter is incremented first, so the first database is "audit1" and each later call
        // gets a new name on either backend.
        const QString name = QStringLiteral("audit%1").arg(++databases_);
        if (kind == QLatin1String("sqlite")) {
            const QString path = dir_.filePath(name + QStringLiteral(".db"));
            // A file that cannot be created gives nullopt, and skipWithoutServer then stops the
            // whole run, because SQLite is never skipped.
            if (!db::CreateDatabaseFile(path))
                return std::nullopt;
            return sqliteAt(path);
        }
        QString error;
        // Any kind other than "sqlite" goes to PostgreSQL; a missing database is only printed when
        // the helper filled in an error.
        std::optional<db::ConnectionParameters> p = testenv::freshPgDatabase(name, &error);
        if (!p && !error.isEmpty())
            qWarning() << error;
        return p;
    }

    // Data rows shared by tests that run once for each backend.
    void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // Returns true only for PostgreSQL when the environment does not require it; qFatal ends the
    // run for a missing SQLite database or a required PostgreSQL one, so the function never
    // returns without a value.
    bool skipWithoutServer(const std::optional<db::ConnectionParameters>& p, const QString& kind) {
        if (p)
            return false;
        if (kind == QLatin1String("postgresql") && !testenv::pgRequired())
            return true;
        qFatal("no %s database for the test", qPrintable(kind));
    }

private Q_SLOTS:
    // Each row tampers with an 8-entry chain and names the fault and the seq the walk must report;
    // at is 0 when nothing is wrong.
    void chainFaults_data() {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("at");
        QTest::newRow("intact") << Tamper([](auto&) {}) << int(Fault::None) << qint64(0);
        // c[3] is seq 4, and its stored hash no longer covers its details, so the fault is found
        // at that entry.
        QTest::newRow("details edited")
            << Tamper([](auto& c) { c[3].details = QStringLiteral("{\"n\":99}"); }) << int(Fault::Changed)
            << qint64(4);
        // Entry 3 is consistent with itself again, but entry 4's previous still holds entry 3's
        // old hash, so the fault is reported at 4, not 3.
        QTest::newRow("person edited, hash made anew") << Tamper([](auto& c) {
            c[2].person = QStringLiteral("someone else");
            c[2].hash = audit::EntryHash(c[2].previous, c[2]);
        }) << int(Fault::Changed) << qint64(4); // the next entry no longer follows it
        // c[2] is seq 3, which carries sensor 4; an emptied sensor must hash differently from one
        // that is present.
        QTest::newRow("sensor dropped")
            << Tamper([](auto& c) { c[2].sensor.reset(); }) << int(Fault::Changed) << qint64(3);
        // Seq 2's host and program now concatenate to the same text, so this row passes only if
        // the hash keeps the field boundaries.
        QTest::newRow("letter moved between fields") // "host"+"service" and "hosts"+"ervice" read alike
            << Tamper([](auto& c) {
                   c[1].host += u's';
                   c[1].program = c[1].program.mid(1);
               })
            << int(Fault::Changed) << qint64(2);
        // Removing index 4 removes seq 5, so seq 6 follows seq 4 and the gap is named at 5.
        QTest::newRow("middle removed")
            << Tamper([](auto& c) { c.removeAt(4); }) << int(Fault::Removed) << qint64(5);
        // The chain now starts at seq 2, so the missing number is 1.
        QTest::newRow("first removed")
            << Tamper([](auto& c) { c.removeFirst(); }) << int(Fault::Removed) << qint64(1);
        // The numbers are continuous again, but the entry now numbered 5 is old seq 6: its hash
        // covered 6 and its previous is old seq 5's hash, so it is reported as changed rather than
        // removed.
        QTest::newRow("removed and renumbered") << Tamper([](auto& c) {
            c.removeAt(4);
            for (qsizetype i = 4; i < c.size(); ++i)
                c[i].seq = i + 1;
        }) << int(Fault::Changed) << qint64(5);
        // The forgery is built on seq 3's hash and hashed properly, so it is self-consistent. The
        // old seq 4, moved to index 4 and numbered 5, still points to seq 3, so two entries claim
        // the same predecessor and 4 is named as inserted.
        QTest::newRow("inserted and renumbered") << Tamper([](auto& c) {
            audit::StoredEntry forged = entryAt(4, c[2].hash);
            forged.person = QStringLiteral("forger");
            forged.hash = audit::EntryHash(forged.previous, forged);
            c.insert(3, forged);
            for (qsizetype i = 4; i < c.size(); ++i)
                c[i].seq = i + 1;
        }) << int(Fault::Inserted) << qint64(4);
        // Seq 9 is hashed correctly but its previous is not entry 8's hash, so it does not
        // continue the chain.
        QTest::newRow("put on the end") << Tamper([](auto& c) { c.append(entryAt(9, QByteArray(64, 'a'))); })
                                        << int(Fault::Inserted) << qint64(9);
        // A copy of seq 3 goes in straight after it, so seq 3 appears twice and the second one is
        // named.
        QTest::newRow("number taken twice")
            << Tamper([](auto& c) { c.insert(3, c[2]); }) << int(Fault::Inserted) << qint64(3);
    }
    // An intact walk must also report the real last hash and head seq 8. Either way, the Greek
    // verdict text must begin with the entry count or with the seq of the fault.
    void chainFaults() {
        QFETCH(Tamper, tamper);
        QFETCH(int, fault);
        QFETCH(qint64, at);
        QList<audit::StoredEntry> chain = chainOf(8);
        tamper(chain);
        const audit::Verdict v = walk(chain);
        QCOMPARE(int(v.fault), fault);
        QCOMPARE(v.at, at);
        if (v.intact()) {
            QCOMPARE(v.head, chain.last().hash);
            QCOMPARE(v.headSeq, 8);
            QVERIFY(audit::VerdictText(v).startsWith(QStringLiteral("Ίχνος ελέγχου ακέραιο: 8 εγγραφές")));
        } else {
            QVERIFY(audit::VerdictText(v).startsWith(
                QStringLiteral("Ίχνος ελέγχου παραβιασμένο στην εγγραφή %1").arg(at)));
        }
    }

    // Entries appended through the database verify; an entry changed, removed or inserted by SQL is
    // named.
    void tamperedInDatabase_data() {
        // The statement runs as plain SQL against a trail of 20 entries, so it bypasses Append and
        // its hashing.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("at");
        for (const char* kind : {"sqlite", "postgresql"}) {
            const QString k = QLatin1String(kind);
            // An empty statement means nothing is run, so the trail must verify as written.
            QTest::addRow("%s untouched", kind) << k << QString() << int(Fault::None) << qint64(0);
            QTest::addRow("%s edited", kind)
                << k
                << QStringLiteral(
                       "UPDATE Audit_Trail SET AT_Details = '{\"note\":\"edited\"}' WHERE AT_Seq = 7")
                << int(Fault::Changed) << qint64(7);
            QTest::addRow("%s time edited", kind)
                << k
                << QStringLiteral(
                       "UPDATE Audit_Trail SET AT_Time = '2020-01-01T00:00:00.000Z' WHERE AT_Seq = 12")
                << int(Fault::Changed) << qint64(12);
            QTest::addRow("%s deleted", kind)
                << k << QStringLiteral("DELETE FROM Audit_Trail WHERE AT_Seq = 7") << int(Fault::Removed)
                << qint64(7);
            // The new row copies entry 20's previous and hash with another person, so it claims
            // the place of entry 20 under a new number, 21.
            QTest::addRow("%s inserted", kind)
                << k
                << QStringLiteral(
                       "INSERT INTO Audit_Trail SELECT 21, AT_Time, AT_Host, AT_Program, 'intruder', "
                       "AT_Action, AT_Serial, AT_Sensor, AT_Details, AT_Previous, AT_Hash FROM "
                       "Audit_Trail WHERE AT_Seq = 20")
                << int(Fault::Inserted) << qint64(21);
        }
    }
    // Entries are written with Append, which numbers and hashes them. Verify then reads them back
    // through the same connection, so the test covers the stored form on each backend.
    void tamperedInDatabase() {
        QFETCH(QString, kind);
        QFETCH(QString, statement);
        QFETCH(int, fault);
        QFETCH(qint64, at);
        const std::optional<db::ConnectionParameters> p = freshDatabase(kind);
        if (skipWithoutServer(p, kind))
            QSKIP("no PostgreSQL server");
        db::DbConnection db;
        QVERIFY2(db.open(*p), qPrintable(db.lastError().description));
        const audit::Actor actor{QStringLiteral("host"), audit::program::CommandLine,
                                 QStringLiteral("operator")};
        // Every fourth entry has sensor i / 4 (4 gives 1, 20 gives 5). Even entries have details
        // with Greek letters, quotes and a semicolon, which the stored row must give back exactly
        // or the recomputed hash fails.
        for (int i = 1; i <= 20; ++i) {
            audit::Entry e{audit::action::Settings, QStringLiteral("SN%1").arg(i), std::nullopt, {}};
            if (i % 4 == 0)
                e.sensor = i / 4;
            if (i % 2 == 0)
                e.details = {{QStringLiteral("changes"), QStringLiteral("Ελληνικά \"και\" ;")}};
            QVERIFY2(audit::Append(db, actor, e), qPrintable(db.lastError().description));
        }
        if (!statement.isEmpty())
            QVERIFY2(db.write(statement, {}), qPrintable(db.lastError().description));
        // An empty optional fails here before any field is read.
        const std::optional<audit::Verdict> v = audit::Verify(db);
        QVERIFY(v);
        QCOMPARE(int(v->fault), fault);
        QCOMPARE(v->at, at);
        if (v->intact())
            QCOMPARE(v->headSeq, 20);
    }

    // An entry is kept only with the change it describes.
    void keptWithItsTransaction() {
        // The first Append is rolled back and the second committed, so only the committed entry
        // may remain.
        const std::optional<db::ConnectionParameters> p = freshDatabase(QStringLiteral("sqlite"));
        QVERIFY(p);
        db::DbConnection db;
        QVERIFY(db.open(*p));
        const audit::Actor actor = audit::LocalActor(audit::program::Window);
        QVERIFY(!actor.host.isEmpty() && !actor.person.isEmpty());
        QVERIFY(db.beginTransaction());
        QVERIFY(audit::Append(db, actor, {audit::action::Remove, QStringLiteral("A1"), std::nullopt, {}}));
        // The rollback discards the A1 entry, so A2 still gets seq 1; the exact row comparison
        // below checks both the number and the serial.
        db.rollback();
        QVERIFY(db.beginTransaction());
        QVERIFY(audit::Append(db, actor, {audit::action::Remove, QStringLiteral("A2"), std::nullopt, {}}));
        QVERIFY(db.commit());
        QStringList columns;
        QList<QVariantList> rows;
        QVERIFY(db.read(QStringLiteral("SELECT AT_Seq, AT_Serial FROM Audit_Trail"), {}, &columns, &rows));
        QCOMPARE(rows, (QList<QVariantList>{{1, QStringLiteral("A2")}}));
        QVERIFY(audit::Verify(db)->intact());
    }

    // Writers on their own connections, all at once: one chain, every entry in it.
    void concurrentWriters_data() { kinds(); }
    // Four writers each append 150 entries, 600 in all, each on its own connection. The trail must
    // verify with head seq 600, which holds only if no two appends took the same number or
    // predecessor.
    void concurrentWriters() {
        QFETCH(QString, kind);
        const std::optional<db::ConnectionParameters> p = freshDatabase(kind);
        if (skipWithoutServer(p, kind))
            QSKIP("no PostgreSQL server");
        constexpr int Writers = 4;
        constexpr int Each = 150;
        QList<QThread*> threads;
        std::atomic<int> failures{0};
        for (int w = 0; w < Writers; ++w) {
            // p and failures are captured by reference and w by value, so each thread writes under
            // its own host name.
            threads.append(QThread::create([&, w] {
                db::DbConnection db;
                if (!db.open(*p)) {
                    ++failures;
                    return;
                }
                const audit::Actor actor{QStringLiteral("host%1").arg(w), audit::program::Service,
                                         QStringLiteral("valcorin")};
                for (int i = 0; i < Each; ++i) {
                    if (!audit::Append(db, actor, {audit::action::Connect, {}, std::nullopt, {}}))
                        ++failures;
                }
                db.close();
            }));
            threads.last()->start();
        }
        for (QThread* t : threads) {
            // Waits up to 120000 ms, two minutes, for each writer before deleting its thread.
            QVERIFY(t->wait(120000));
            delete t;
        }
        QCOMPARE(failures.load(), 0);
        db::DbConnection db;
        QVERIFY(db.open(*p));
        const std::optional<audit::Verdict> v = audit::Verify(db);
        QVERIFY(v);
        QVERIFY2(v->intact(), qPrintable(audit::VerdictText(*v)));
        QCOMPARE(v->headSeq, Writers * Each);
    }

    // A database from before the trail: nothing recorded, nothing refused, the site told once.
    void databaseWithoutTrail() {
        // TrailPresent is true on a fresh database and false once the table is dropped; record
        // must still return true without the table.
        const std::optional<db::ConnectionParameters> p = freshDatabase(QStringLiteral("sqlite"));
        QVERIFY(p);
        db::DbConnection db;
        QVERIFY(db.open(*p));
        QCOMPARE(audit::TrailPresent(db), std::optional<bool>(true));
        QVERIFY(db.write(QStringLiteral("DROP TABLE Audit_Trail"), {}));
        QCOMPARE(audit::TrailPresent(db), std::optional<bool>(false));
        audit::Trail trail(audit::LocalActor(audit::program::Service));
        // Expects one warning that names the upgrade command when record first finds the table
        // missing.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("valcorin-server --upgrade-database")));
        QVERIFY(trail.record(db, {audit::action::Start, {}, std::nullopt, {}}));
        // missing() reports the absent table after the first record.
        QVERIFY(trail.missing());
        QVERIFY(trail.record(db, {audit::action::Stop, {}, std::nullopt, {}})); // told once only
    }
};

// Runs the tests on a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(AuditTrailTest)
#include "test_audit_trail.moc"
