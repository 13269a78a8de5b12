// The period report of a twenty-sensor system over a year of one-minute records (20 × 525,600 =
// 10.5 million rows), from the reading of the records to a written PDF, on SQLite and, with
// --postgresql, on the PostgreSQL server of VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT. The records
// are those of a live system: a minute of all sensors after the other, each sensor's temperatures
// (°C: the figures include the mean kinetic temperature) swinging over the day through its upper
// limit (one excursion a day). The database is made once and kept
// (build/bench-report.db, PostgreSQL database vc_bench_report) for the next run.
//
//   bench_report [--postgresql] [--runs N] [--readers N]   (N connections read at once; 2 by default)
#include "BenchWorld.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "report/Report.h"
#include "report/ReportPdf.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

namespace {

const QString Serial = QStringLiteral("BENCH-1");
constexpr int Sensors = 20;
constexpr qint64 Minutes = 525600;
const QDateTime Start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// The type of the first record: 0 (°C) since the report has the mean kinetic temperature, 3 (bar) in
// a database kept from before.
int firstRecordType(db::DbConnection& c) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!c.read(QStringLiteral("SELECT Rec_Sensortype FROM Records WHERE Rec_SyI_Serialnumber=? AND "
                               "Rec_SeI_Sensornumber=1 AND Rec_Datetime=?"),
                {Serial, Start}, &columns, &rows))
        return -1;
    return rows.value(0).value(0, -1).toInt();
}

qint64 recordCount(db::DbConnection& c) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!c.read(QStringLiteral("SELECT count(*) FROM Records WHERE Rec_SyI_Serialnumber=?"), {Serial},
                &columns, &rows))
        return -1;
    return rows.value(0).value(0).toLongLong();
}

// The value of sensor s at minute i: 4.0 at noon rising to 8.0 at midnight and back, a tenth of a degree
// higher for every second sensor; over 7.5 (the upper limit) for about three hours a night.
QString valueSql(const QString& i, const QString& s) {
    return QStringLiteral("round(4.0 + abs((%1 % 1440) - 720) / 180.0 + (%2 % 2) / 10.0, 1)").arg(i, s);
}

bool fillRecords(db::DbConnection& c) {
    const bool pg = c.kind() == db::DbKind::PostgreSql;
    // The indexes are made after the rows: faster than keeping them up to date row by row.
    for (const char* index : {"ix_records", "ix_records_time", "ix_records_time_value"})
        if (!c.write(QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1String(index), {}))
            return false;
    const QString insert =
        pg ? QStringLiteral(
                 "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, "
                 "Rec_Value, Rec_Sensortype, Rec_SensRecSN) SELECT ?, s, ?::timestamp + i * interval "
                 "'1 minute', (%1)::real, 0, i + 1 FROM generate_series(0, ? - 1) i, "
                 "generate_series(1, ?) s ORDER BY i, s")
                 .arg(valueSql(QStringLiteral("i"), QStringLiteral("s")))
           : QStringLiteral(
                 "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i + 1 < ?), "
                 "s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ?) "
                 "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, "
                 "Rec_Value, Rec_Sensortype, Rec_SensRecSN) SELECT ?, n, datetime(?, '+' || i || ' "
                 "minutes'), %1, 0, i + 1 FROM m, s")
                 .arg(valueSql(QStringLiteral("i"), QStringLiteral("n")));
    const QString start = Start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QVariantList binds =
        pg ? QVariantList{Serial, start, Minutes, Sensors} : QVariantList{Minutes, Sensors, Serial, start};
    return c.write(insert, binds) &&
           c.write(QStringLiteral(
                       "CREATE INDEX ix_records ON Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber)"),
                   {}) &&
           db::RunSchemaScript(c.database(), db::ProjectTablesScript(pg ? db::SchemaKind::PostgreSql
                                                                        : db::SchemaKind::Sqlite)) &&
           // PostgreSQL: vacuumed as autovacuum leaves a year of rows, so that an index-only scan
           // need not visit the table for rows it knows all transactions see.
           c.write(pg ? QStringLiteral("VACUUM ANALYZE Records") : QStringLiteral("ANALYZE"), {});
}

bool fill(db::DbConnection& c) {
    if (!c.write(
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, SyI_Used) "
                           "VALUES (?,?,?,?)"),
            {Serial, QStringLiteral("ΑΠΟΘΗΚΗ ΕΜΒΟΛΙΩΝ"), QStringLiteral("VALCORIN-1F"), 1}))
        return false;
    for (int n = 1; n <= Sensors; ++n) {
        if (!c.write(QStringLiteral(
                         "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                         "SeI_Sensorname, SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
                         "SeI_Minlimitused, SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                     {Serial, n, QStringLiteral("ΘΑΛΑΜΟΣ %1").arg(n), 0, 7.5f, 2.0f, 1, 1, 1}))
            return false;
    }
    return fillRecords(c);
}

// Where the kept database is.
std::optional<db::ConnectionParameters> kept(bool postgres) {
    db::ConnectionParameters p;
    if (!postgres) {
        p.file = testenv::binaryPath(QStringLiteral("bench-report.db"));
        return p;
    }
    const std::optional<testenv::PgServer> server = testenv::pgServer();
    if (!server)
        return std::nullopt;
    p.kind = db::DbKind::PostgreSql;
    p.dataSource = QStringLiteral("vc_bench_report");
    p.serverIp = server->host;
    p.serverPort = QString::number(server->port);
    return p;
}

// Opens the kept database, or makes it anew when it is missing or incomplete.
bool open(db::DbConnection& c, bool postgres) {
    const std::optional<db::ConnectionParameters> p = kept(postgres);
    if (!p)
        return false;
    if ((postgres || QFile::exists(p->file)) && c.open(*p) && recordCount(c) == Sensors * Minutes &&
        firstRecordType(c) == 0)
        return true;
    c.close();
    QElapsedTimer made;
    made.start();
    const bool created = postgres ? testenv::createPgDatabase(*testenv::pgServer(), p->dataSource)
                                  : QFile::remove(p->file) || !QFile::exists(p->file);
    if (!created || (!postgres && !db::CreateDatabaseFile(p->file)) || !c.open(*p) || !fill(c))
        return false;
    out() << "database made in " << made.elapsed() / 1000 << " s\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto application = report::ApplicationForPdf(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool postgres = args.contains(QStringLiteral("--postgresql"));
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    const int runs = at >= 0 ? std::max(1, args.value(at + 1).toInt()) : 3;
    const qsizetype readersAt = args.indexOf(QStringLiteral("--readers"));

    db::DbConnection c;
    if (!open(c, postgres)) {
        out() << (postgres ? "no PostgreSQL server (set VALCORIN_TEST_PG_PORT): " : "no database: ")
              << c.lastError().description << "\n";
        return 1;
    }
    report::ReportRequest request;
    request.serial = Serial;
    request.from = Start;
    request.to = Start.addSecs(Minutes * 60 - 1);
    request.madeBy = QStringLiteral("bench");
    if (readersAt >= 0)
        request.readers = std::max(1, args.value(readersAt + 1).toInt());
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto made = report::MakeReport(c, request);
        const qint64 readMs = clock.elapsed();
        const double readCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        if (const auto* refusal = std::get_if<report::Refusal>(&made)) {
            out() << "refused: " << refusal->text << "\n";
            return 1;
        }
        const report::Report& r = std::get<report::Report>(made);
        QFile pdf(testenv::binaryPath(QStringLiteral("bench-report.pdf")));
        QString error;
        if (!pdf.open(QIODevice::WriteOnly) || !report::WritePdf(r, pdf, &error)) {
            out() << "PDF not written: " << error << "\n";
            return 1;
        }
        pdf.close();
        qint64 records = 0, excursions = 0;
        for (const report::SensorReport& s : r.sensors) {
            records += s.figures.records;
            excursions += s.figures.excursionCount;
        }
        out() << (postgres ? "PostgreSQL" : "SQLite") << ", " << request.readers << " readers, run " << run
              << ": " << records << " records, " << excursions << " excursions; read " << readMs
              << " ms (CPU " << qint64(readCpu) << " ms), PDF " << clock.elapsed() - readMs << " ms ("
              << pdf.size() / 1024 << " KiB); total " << clock.elapsed() << " ms\n";
        out().flush();
    }
    out() << "peak memory: " << QString::number(peakMemoryMiB(), 'f', 1) << " MiB\n";
    return 0;
}
