// The audit trail's speed: entries appended a second by one and by several writers at once (each
// on its own connection, as collectors and stations are), and entries verified a second by the
// walk of `valcorin-server --verify-audit` over a long chain. SQLite in a temporary folder, and
// PostgreSQL with --postgresql (VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT).
//
//   bench_audit [--postgresql] [--entries N]
#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// An entry as a settings change writes it: a dozen fields before and after.
audit::Entry typicalEntry(int i) {
    // Twelve change records, one for each of sensors[1] to sensors[12], give the entry a realistic
    // details size.
    QJsonArray changes;
    for (int s = 1; s <= 12; ++s)
        changes.append(QJsonObject{{QStringLiteral("field"), QStringLiteral("sensors[%1].maximum").arg(s)},
                                   {QStringLiteral("before"), QStringLiteral("30.0")},
                                   {QStringLiteral("after"), QStringLiteral("32.5")}});
    // The serial cycles through 200 values padded to six digits: i = 205 gives "SN000005".
    return {audit::action::Settings,
            QStringLiteral("SN%1").arg(i % 200, 6, 10, QLatin1Char('0')),
            std::nullopt,
            {{QStringLiteral("source"), QStringLiteral("editor")}, {QStringLiteral("changes"), changes}}};
}

// Entries a second from `writers` connections appending `each` entries at once.
double appendRate(const db::ConnectionParameters& parameters, int writers, int each) {
    // Each writer gets its own thread and opens its own connection inside that thread. The timed
    // span therefore includes thread start, connection opening and the wait for the slowest
    // writer.
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> failures{0};
    QElapsedTimer clock;
    clock.start();
    for (int w = 0; w < writers; ++w) {
        // w is captured by value because the loop variable changes. failures, parameters and each
        // are captured by reference, and stay valid because every thread is joined before the
        // function returns.
        threads.emplace_back(QThread::create([&, w] {
            db::DbConnection db;
            if (!db.open(parameters)) {
                ++failures;
                return;
            }
            // Appending the writer's index to the program name makes each writer's actor distinct.
            const audit::Actor actor{QStringLiteral("bench"), audit::program::Service + QString::number(w),
                                     QStringLiteral("valcorin")};
            for (int i = 0; i < each; ++i) {
                if (!audit::Append(db, actor, typicalEntry(i)))
                    ++failures;
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        t->wait();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Any failure, whether a connection that would not open or a single failed append, makes the
    // result -1. Otherwise the rate is the total over elapsed time: 3 writers × 1000 entries in
    // 1.5 s gives 2000 entries/s.
    return failures > 0 ? -1 : writers * each / seconds;
}

// Fills the chain up to `entries` in one transaction, computing the hashes as appends do.
bool fill(db::DbConnection& db, qint64 entries) {
    // The chain is continued from its newest entry, so the entries appended by the rate runs stay
    // part of it. entries is the chain's final length, not a count to add; a chain already that
    // long gets an empty transaction.
    QStringList columns;
    QList<QVariantList> rows;
    if (!db.read(QStringLiteral("SELECT AT_Seq, AT_Hash FROM Audit_Trail ORDER BY AT_Seq DESC LIMIT 1"), {},
                 &columns, &rows))
        return false;
    qint64 seq = rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
    // An empty table starts the chain from the genesis hash.
    QByteArray previous = rows.isEmpty() ? audit::GenesisHash : rows.first().value(1).toString().toLatin1();
    if (!db.beginTransaction())
        return false;
    while (seq < entries) {
        audit::StoredEntry e;
        e.seq = ++seq;
        e.time = audit::TimeText(QDateTime::currentDateTimeUtc());
        e.host = QStringLiteral("bench");
        e.program = audit::program::Station;
        e.person = QStringLiteral("operator");
        e.action = audit::action::Ack;
        e.serial = QStringLiteral("SN%1").arg(seq % 200, 6, 10, QLatin1Char('0'));
        e.details = QStringLiteral("{\"note\":\"checked the door\",\"number\":%1}").arg(seq);
        e.previous = previous;
        // Each hash covers the previous hash and the entry, and becomes the previous hash of the
        // next entry. This linking is what the later verification walks.
        e.hash = audit::EntryHash(previous, e);
        previous = e.hash;
        if (!db.write(
                QStringLiteral("INSERT INTO Audit_Trail (AT_Seq, AT_Time, AT_Host, AT_Program, AT_Person, "
                               "AT_Action, AT_Serial, AT_Sensor, AT_Details, AT_Previous, AT_Hash) VALUES "
                               "(?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)"),
                {e.seq, e.time, e.host, e.program, e.person, e.action, e.serial, e.details,
                 QString::fromLatin1(e.previous), QString::fromLatin1(e.hash)})) {
            // Rolling back on the first failed insert leaves the chain as it was before fill.
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool postgres = args.contains(QStringLiteral("--postgresql"));
    qint64 entries = 500000;
    // A trailing --entries with no value is ignored and the default of 500000 stays. Text that
    // does not parse gives 0, so fill adds nothing.
    if (const qsizetype i = args.indexOf(QStringLiteral("--entries")); i >= 0 && i + 1 < args.size())
        entries = args[i + 1].toLongLong();

    QTemporaryDir dir;
    db::ConnectionParameters p;
    // The PostgreSQL parameters name the database just created on the test server. The SQLite file
    // lives in the temporary folder.
    if (postgres) {
        const std::optional<testenv::PgServer> server = testenv::pgServer();
        if (!server || !testenv::createPgDatabase(*server, QStringLiteral("vc_bench_audit"))) {
            out << "no PostgreSQL server (set VALCORIN_TEST_PG_PORT)\n";
            return 1;
        }
        p.kind = db::DbKind::PostgreSql;
        p.dataSource = QStringLiteral("vc_bench_audit");
        p.serverIp = server->host;
        p.serverPort = QString::number(server->port);
    } else {
        p.kind = db::DbKind::File;
        p.file = dir.filePath(QStringLiteral("audit.db"));
        if (!db::CreateDatabaseFile(p.file)) {
            out << "no database file\n";
            return 1;
        }
    }
    const char* kind = postgres ? "PostgreSQL" : "SQLite";
    // Rates are measured for one writer, then three at once, with 1000 appends each, on the same
    // database.
    for (int writers : {1, 3}) {
        const double rate = appendRate(p, writers, 1000);
        out << kind << ": " << writers << " writer(s) at once, each appending alone: "
            << (rate < 0 ? QStringLiteral("failed")
                         : QString::number(rate, 'f', 0) + QStringLiteral(" entries/s"))
            << "\n";
        out.flush();
    }
    // The fill uses a separate connection, opened only after every writer thread has finished.
    db::DbConnection db;
    if (!db.open(p) || !fill(db, entries)) {
        out << "could not fill the chain: " << db.lastError().description << "\n";
        return 1;
    }
    // The same chain is verified three times, so the rounds after the first show how repeat reads
    // perform.
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<audit::Verdict> verdict = audit::Verify(db);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // A missing verdict means the walk itself failed, so the connection's last error is shown
        // instead of the verdict's text.
        if (!verdict || !verdict->intact()) {
            out << "verification failed: "
                << (verdict ? audit::VerdictText(*verdict) : db.lastError().description) << "\n";
            return 1;
        }
        // The rate divides the entries the verdict counted, appended and filled alike, by the
        // walk's time.
        out << kind << ": verified " << verdict->entries << " entries in " << QString::number(seconds, 'f', 2)
            << " s = " << QString::number(verdict->entries / seconds, 'f', 0) << " entries/s\n";
        out.flush();
    }
    return 0;
}
