// A full twenty-sensor backlog (all 204 pages of all 20 sensors) downloaded from a stand-in logger
// over loopback into SQLite, or into PostgreSQL with --postgresql (the server of
// VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh starts it). Cycles run
// back to back: the 500 ms pacing is left out. Reports records per second, the server thread's
// CPU time per system step (20 half pages read, their rows committed), and the peak memory.
//
// With --trail RATE the download runs in rounds, alternately alone and beside writers that append
// RATE entries a second to the audit trail on connections of their own (other collectors and
// stations acting meanwhile), and the rates are compared.
//
// With --lanes N, after the download of one logger, N such loggers (each on a line of its own) are
// downloaded at once by the scan's lanes, each in its thread with its own connection, cycles back
// to back as well; their combined rate is compared with the one logger's.
//
//   bench_download [--postgresql] [--trail RATE [--rounds N] | --lanes N] [pages]
#include "../tests/scan/ScanFixture.h"
#include "BenchWorld.h"
#include "audit/AuditTrail.h"
#include "sim/SimTestSupport.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

struct Download {
    double recordsPerSecond = 0;
    double cpuPerStepMs = 0;
    qint64 appended = 0;
};

// Appends `rate` entries a second to the trail until stopped, as collectors and stations do.
class TrailWriter {
public:
    TrailWriter(const db::ConnectionParameters& parameters, int rate) {
        thread_.reset(QThread::create([this, parameters, rate] {
            db::DbConnection db;
            if (!db.open(parameters))
                return;
            const audit::Actor actor{QStringLiteral("bench"), audit::program::Station,
                                     QStringLiteral("operator")};
            QElapsedTimer clock;
            clock.start();
            while (!stop_) {
                // One entry, then asleep until the next one is due.
                audit::Entry e{audit::action::Ack,
                               QStringLiteral("FULL-1"),
                               std::nullopt,
                               {{QStringLiteral("number"), int(appended_)}}};
                if (audit::Append(db, actor, e))
                    ++appended_;
                const qint64 nextDueMs = (appended_ + 1) * 1000 / rate;
                if (nextDueMs > clock.elapsed())
                    QThread::msleep(unsigned(nextDueMs - clock.elapsed()));
            }
        }));
        thread_->start();
    }
    qint64 stop() {
        stop_ = true;
        thread_->wait();
        return appended_;
    }

private:
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> appended_{0};
};

// The database of the fixture (its SQLite file, or a new PostgreSQL database) and `loggers` loggers
// with a full backlog, each on a device server port of its own, registered.
bool prepare(QTextStream& out, ScanFixture& f, SimThread& sims, bool postgres, int pages, int loggers) {
    if (postgres) {
        f.app.db.close();
        if (!f.app.configurePostgresDatabase(QStringLiteral("vc_bench")) || !f.app.openDatabase()) {
            out << "no PostgreSQL server (set VALCORIN_TEST_PG_PORT)\n";
            return false;
        }
    }
    QElapsedTimer preload;
    preload.start();
    for (int i = 0; i < loggers; ++i) {
        const quint16 port =
            sims.add(sim::LoggerSetup::TwentySensor(QStringLiteral("FULL-%1").arg(i + 1)), pages);
        if (!f.registerSystem(sims.logger(size_t(i)), 0, QStringLiteral("127.0.0.1:%1-115200").arg(port)))
            return false;
    }
    out << "backlog prepared in " << preload.elapsed() << " ms\n";
    return true;
}

std::optional<Download> download(QTextStream& out, bool postgres, int pages, int trailRate) {
    ScanFixture f;
    SimThread sims;
    if (!prepare(out, f, sims, postgres, pages, 1))
        return std::nullopt;

    std::unique_ptr<TrailWriter> writer;
    if (trailRate > 0)
        writer = std::make_unique<TrailWriter>(f.app.db.parameters(), trailRate);
    QElapsedTimer wall;
    wall.start();
    QList<double> cpu;
    f.connect(); // the first cycle: identify, then the first read of every ring
    for (int c = 0; c < 5000; ++c) {
        const double t0 = threadCpuMs();
        f.cycle();
        cpu.append(threadCpuMs() - t0);
        if (!f.engine.systems().front().MorePending)
            break;
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    Download result;
    if (writer)
        result.appended = writer->stop();
    const int records = f.count(QStringLiteral("Records"));
    const int events = f.count(QStringLiteral("Events_1"));
    std::vector<double> sorted(cpu.begin(), cpu.end());
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double c : cpu)
        total += c;
    result.recordsPerSecond = records / seconds;
    result.cpuPerStepMs = total / cpu.size();
    out << (postgres ? "PostgreSQL" : "SQLite") << ": " << records << " records and " << events
        << " events in " << QString::number(seconds, 'f', 1)
        << " s = " << QString::number(result.recordsPerSecond, 'f', 0) << " records/s over " << cpu.size()
        << " steps";
    if (writer)
        out << ", " << result.appended << " trail entries appended beside it";
    out << "\n";
    out << "server CPU per step (ms): mean " << QString::number(result.cpuPerStepMs, 'f', 2) << ", median "
        << QString::number(sorted[sorted.size() / 2], 'f', 2) << ", 95th "
        << QString::number(sorted[sorted.size() * 95 / 100], 'f', 2) << ", max "
        << QString::number(sorted.back(), 'f', 2) << "\n";
    out << "wall per step (ms): " << QString::number(1000.0 * seconds / cpu.size(), 'f', 2) << "\n";
    out.flush();
    return result;
}

// N loggers downloaded at once by N lanes, each lane's cycles back to back; the combined records/s.
std::optional<double> downloadInLanes(QTextStream& out, bool postgres, int pages, int lanes) {
    scan::ScanTimings timings;
    timings.pendingIntervalMs = 0;
    ScanFixture f(timings);
    f.engine.setLaneLimit(lanes);
    SimThread sims;
    if (!prepare(out, f, sims, postgres, pages, lanes))
        return std::nullopt;
    qint64 records = 0;
    qint64 events = 0;
    for (size_t i = 0; i < sims.size(); ++i) {
        for (int j = 0; j < sims.logger(i).sensorCount(); ++j)
            records += simtest::heldSamples(sims.logger(i).records(j)).size();
        events += simtest::eventLogSlots(sims.logger(i).eventLog()).size();
    }
    const QString done = QStringLiteral("%1/%1 systems online, 0 pages to download").arg(lanes);
    QElapsedTimer wall;
    wall.start();
    f.connect(); // starts the lanes
    const bool stored = simtest::waitFor(
        [&] {
            return f.engine.statusSummary().startsWith(done) &&
                   f.count(QStringLiteral("Records")) == records &&
                   f.count(QStringLiteral("Events_1")) == events;
        },
        3600000);
    const double seconds = double(wall.elapsed()) / 1000.0;
    const int used = f.engine.lanes();
    f.disconnect();
    simtest::waitFor([&] { return !f.engine.systemsLoaded(); }, 60000);
    if (!stored) {
        out << "the lanes did not store everything: " << f.count(QStringLiteral("Records")) << " of "
            << records << " records\n";
        return std::nullopt;
    }
    const double rate = double(records) / seconds;
    out << (postgres ? "PostgreSQL" : "SQLite") << ", " << lanes << " loggers on " << used
        << " lanes: " << records << " records and " << events << " events in "
        << QString::number(seconds, 'f', 1) << " s = " << QString::number(rate, 'f', 0)
        << " records/s together\n";
    out.flush();
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList args = QApplication::arguments().mid(1);
    const bool postgres = args.contains(QStringLiteral("--postgresql"));
    int pages = 204;
    int trailRate = 0;
    int rounds = 3;
    int lanes = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--trail") && i + 1 < args.size())
            trailRate = args[++i].toInt();
        else if (args[i] == QLatin1String("--lanes") && i + 1 < args.size())
            lanes = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i].toInt() > 0)
            pages = args[i].toInt();
    }
    if (trailRate <= 0) {
        const std::optional<Download> alone = download(out, postgres, pages, 0);
        if (!alone)
            return 1;
        if (lanes > 1) {
            const std::optional<double> together = downloadInLanes(out, postgres, pages, lanes);
            if (!together)
                return 1;
            out << lanes << " lanes together / one lane alone: "
                << QString::number(*together / alone->recordsPerSecond, 'f', 3) << "\n";
        }
    } else {
        for (int round = 1; round <= rounds; ++round) {
            out << "round " << round << ", alone:\n";
            const std::optional<Download> alone = download(out, postgres, pages, 0);
            out << "round " << round << ", beside " << trailRate << " trail entries/s:\n";
            const std::optional<Download> beside = download(out, postgres, pages, trailRate);
            if (!alone || !beside)
                return 1;
            out << "round " << round << ": records/s beside the trail / alone = "
                << QString::number(beside->recordsPerSecond / alone->recordsPerSecond, 'f', 3)
                << ", server CPU per step beside / alone = "
                << QString::number(beside->cpuPerStepMs / alone->cpuPerStepMs, 'f', 3) << "\n";
            out.flush();
        }
    }
    out << "peak memory of the process (server and simulator): " << QString::number(peakMemoryMiB(), 'f', 1)
        << " MiB\n";
    return 0;
}
