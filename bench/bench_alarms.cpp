// The alarm engine's tick on a site of 200 systems of 20 sensors (4,000 sensors), on SQLite and
// (when VALCORIN_TEST_PG_PORT names a server) PostgreSQL: the tick that finds nothing to change (all
// but a few), the flood (every sensor out of limits at once: 4,000 rows and entries written), the
// ticks while the 4,000 alarms stay active, and the flood's end; beside it the live feed's reading.
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "station/alarms/AlarmEngine.h"
#include "station/data/Overview.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each of the Systems × Sensors = 200 × 20 = 4,000 sensors gets one Sensors_Info row and one
// Sensors_Current_Condition row, and the printouts report that product as the site's sensor count.
constexpr int Systems = 200;
constexpr int Sensors = 20;

// The serial is zero-padded to five digits, so system 7 becomes "SN00007" and the 200 serials are
// all distinct.
QString serialOf(int s) {
    return QStringLiteral("SN%1").arg(s, 5, 10, QLatin1Char('0'));
}

// Writes the whole site in one transaction and returns false at the first write that fails; only
// commit's result decides success after that.
bool fill(db::DbConnection& c) {
    if (!c.beginTransaction())
        return false;
    for (int s = 1; s <= Systems; ++s) {
        const QString serial = serialOf(s);
        if (!c.write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                                    "SyI_Online, SyI_Used) VALUES (?,?,?,?,?)"),
                     {serial, QStringLiteral("Σύστημα %1").arg(s), QStringLiteral("VALCORIN-1F"), 1, 1}) ||
            !c.write(QStringLiteral("INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber, "
                                    "SyCC_Alarmcondition) VALUES (?,?)"),
                     {serial, 0}))
            return false;
        // Every sensor gets limits 2 to 8 with both in use, and a current value of 4.0 + n/10 (4.1
        // for sensor 1, 6.0 for sensor 20), marked in bounds. The first ticks therefore find
        // nothing to change.
        for (int n = 1; n <= Sensors; ++n) {
            if (!c.write(QStringLiteral(
                             "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                             "SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, "
                             "SeI_Maxlimitused, SeI_Minlimitused, SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                         {serial, n, 0, QStringLiteral("Θάλαμος %1").arg(n), 8.0f, 2.0f, 1, 1, 1}) ||
                !c.write(
                    QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                   "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                   "SeCC_Alarmcondition) VALUES (?,?,?,?,?,?)"),
                    {serial, n, 4.0f + float(n) / 10.0f, 0, 0, 0}))
                return false;
        }
    }
    return c.commit();
}

// Converts nanoseconds to fractional milliseconds, for sub-millisecond ticks.
double millis(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The median of `rounds` ticks; the changes they made.
double medianTick(db::DbConnection& c, int rounds, int* changed) {
    // Each round runs one alarm tick at the current UTC time and times only that call.
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const station::TickOutcome o =
            station::RunAlarmTick(c, {false, {}}, QDateTime::currentDateTimeUtc(), alarms::OnDelays{});
        times.push_back(millis(t));
        // A failed tick is printed but still timed. changed keeps only the last round's count.
        if (!o.ok)
            std::printf("  tick failed: %s\n", qPrintable(o.error));
        *changed = o.changed;
    }
    // After sorting, the element at size/2 is the median: with 20 times that is index 10, the 11th
    // smallest; with one round it is the only time.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void run(const QString& engine, const db::ConnectionParameters& p) {
    db::DbConnection c;
    if (!c.open(p) || !fill(c)) {
        std::printf("%s: filling failed: %s\n", qPrintable(engine), qPrintable(c.lastError().description));
        return;
    }
    // The live feed's read is timed 20 times and reported by the same median rule.
    std::vector<double> reads;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        station::data::readOverview(c, QDateTime::currentDateTimeUtc());
        reads.push_back(millis(t));
    }
    std::sort(reads.begin(), reads.end());
    std::printf("%s: %d sensors; the live feed's reading %.1f ms\n", qPrintable(engine), Systems * Sensors,
                reads[reads.size() / 2]);
    int changed = 0;
    std::printf("%s: tick, nothing to change: %.1f ms (median of 20)\n", qPrintable(engine),
                medianTick(c, 20, &changed));
    // This UPDATE has no WHERE, so it marks all 4,000 rows out of bounds at 9.5, above the upper
    // limit of 8. The next tick sees the whole flood at once.
    if (!c.write(QStringLiteral("UPDATE Sensors_Current_Condition SET SeCC_Outofbounds=?, SeCC_Currvalue=?"),
                 {1, 9.5f}))
        return;
    // The flood is timed with a single round, because only the first tick after the update has the
    // 4,000 changes to make.
    double took = medianTick(c, 1, &changed);
    std::printf("%s: tick, every sensor out of limits: %.1f ms, %d rows\n", qPrintable(engine), took,
                changed);
    std::printf("%s: tick, %d alarms active, nothing to change: %.1f ms (median of 20)\n", qPrintable(engine),
                Systems * Sensors, medianTick(c, 20, &changed));
    // A value of 4.5 is inside 2 to 8, and every row is set back in bounds, so the next single
    // tick ends all the alarms.
    if (!c.write(QStringLiteral("UPDATE Sensors_Current_Condition SET SeCC_Outofbounds=?, SeCC_Currvalue=?"),
                 {0, 4.5f}))
        return;
    took = medianTick(c, 1, &changed);
    std::printf("%s: tick, every sensor back within: %.1f ms, %d rows\n", qPrintable(engine), took, changed);
    std::printf("%s: tick, %d alarms cleared to acknowledge, nothing to change: %.1f ms (median of 20)\n",
                qPrintable(engine), Systems * Sensors, medianTick(c, 20, &changed));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The temporary folder holding the SQLite file is removed when main returns.
    QTemporaryDir dir;
    db::ConnectionParameters sqlite;
    sqlite.file = dir.filePath(QStringLiteral("bench.db"));
    if (!db::CreateDatabaseFile(sqlite.file))
        return 1;
    run(QStringLiteral("sqlite"), sqlite);
    // PostgreSQL is measured only when a fresh database can be made. Otherwise only SQLite is
    // reported.
    if (const std::optional<db::ConnectionParameters> pg =
            testenv::freshPgDatabase(QStringLiteral("vc_alarms_bench")))
        run(QStringLiteral("postgresql"), *pg);
    return 0;
}
