// Several collectors (the server program in --service mode, each with a collector name) on one
// PostgreSQL database (VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh
// starts it), against stand-in loggers on TCP ports whose answers take the time of a serial line
// behind a device server. Reports:
//  - the time K collectors take to work off every logger's backlog, beside the bound the wire and
//    the scan's pacing set: the busiest lane's wire time (a collector's lane: the systems it holds
//    of the lines the lane serves; the bytes each logger actually moved, ten bits a byte at the
//    line's speed, plus a round trip per answer) plus the half second between cycles, one cycle for
//    each half page of the fullest memory ring;
//  - each collector's cycle time once nothing is left to download;
//  - the time from SIGKILL of one of three collectors until the others report all systems online,
//    with the loggers idle and in the middle of a catch-up.
//
//   bench_collectors [--loggers 200] [--hours 48] [--baud 115200] [--rtt 20] [--collectors 1,2,4]
//                    [--failover 3] [--no-catch-up] [--no-failover]
#include "ServerRun.h"
#include "app/server/GeneralSettings.h"
#include "scan/Collectors.h"

namespace {

const QString Database = QStringLiteral("vc_bench_collectors");

struct Options : FleetOptions {
    QList<int> collectors{1, 2, 4};
    int failoverCollectors = 3;
    bool catchUp = true;
    bool failover = true;
};

// A run: a new database, the loggers, K collectors started together.
struct Run : ServerRun {
    bool start(const Options& o, int hours, int k) {
        if (!makePostgresDatabase(Database))
            return false;
        QElapsedTimer preparing;
        preparing.start();
        if (!fleet.prepare(o.loggers, SimThread::Load{0, hours, o.baud, o.rttMs}, db)) {
            out() << "cannot register the loggers\n";
            return false;
        }
        out() << "  " << o.loggers << " loggers ready in " << preparing.elapsed() / 1000
              << " s: " << fleet.records << " records, " << fleet.events << " events, the fullest ring "
              << fleet.maxHalfPages << " half pages" << Qt::endl;
        readLanes(app::DefaultScanLanes);
        for (int c = 0; c < k; ++c) {
            names.append(QStringLiteral("collector ") + name(c));
            servers.push_back(std::make_unique<CollectorProcess>());
            if (!servers.back()->start(name(c), Database)) {
                out() << "cannot start collector " << name(c) << "\n";
                return false;
            }
        }
        clock.start();
        return true;
    }

    static QString name(int c) { return QStringLiteral("C%1").arg(c + 1); }
};

bool catchUp(const Options& o, int k) {
    out() << "\nK = " << k << " collectors, " << o.hours << " h backlog" << Qt::endl;
    Run run;
    if (!run.start(o, o.hours, k))
        return false;
    const double took = run.waitStored(6 * 3600);
    if (took < 0) {
        out() << "  the backlog was not stored (" << run.count(QStringLiteral("Records")) << " of "
              << run.fleet.records << " records)\n";
        return false;
    }
    // The bound: the busiest lane's wire time (of the systems its collector holds), and the pause
    // after each cycle.
    QList<scan::Collector> live;
    for (int c = 0; c < k; ++c)
        live.append(scan::Collector{Run::name(c), 0, {}, 0});
    const auto holder = [&](size_t i) {
        return scan::ChooseCollector(run.fleet.serials[int(i)], false, 0, live).value_or(QString());
    };
    const std::map<QString, Share> shares = WireShares(run.fleet, holder);
    const Bound bound = BusiestBound(
        WireShares(run.fleet,
                   [&](size_t i) { return holder(i) + QStringLiteral(" lane %1").arg(run.laneOf[i]); }),
        run.fleet.maxHalfPages);
    double totalWire = 0;
    for (const auto& [who, share] : shares)
        totalWire += share.wire;
    ShowStored(took, run.fleet.records, {}, bound);
    out() << "  wire per collector (systems, s):";
    for (const auto& [who, share] : shares)
        out() << " " << who << " " << share.systems << " " << seconds(share.wire);
    out() << "; all loggers " << seconds(totalWire) << " s" << Qt::endl;

    // Idle: two more cycles of every collector, then their last cycle's time.
    std::vector<int> seen;
    for (size_t c = 0; c < run.servers.size(); ++c)
        seen.push_back(run.statusCount(c));
    const bool idle = simtest::waitFor(
        [&] {
            for (size_t c = 0; c < run.servers.size(); ++c)
                if (run.statusCount(c) < seen[c] + 2)
                    return false;
            return true;
        },
        120000);
    out() << "  idle cycle:";
    for (size_t c = 0; c < run.servers.size(); ++c) {
        const std::optional<Status> s = ParseStatus(run.servers[c]->status());
        out() << " " << Run::name(int(c)) << " "
              << (s && idle ? seconds(s->cycleSeconds) + QStringLiteral(" s") : QStringLiteral("?"));
    }
    out() << Qt::endl;
    return true;
}

// One of K collectors killed: the seconds until the others report every system online.
bool failover(const Options& o, int hours) {
    const int k = o.failoverCollectors;
    out() << "\nfailover, K = " << k
          << (hours > 0 ? QStringLiteral(", in the middle of a %1 h catch-up").arg(hours)
                        : QStringLiteral(", loggers idle"))
          << Qt::endl;
    Run run;
    if (!run.start(o, hours, k))
        return false;
    const int all = int(run.fleet.serials.size());
    if (hours > 0) {
        if (run.waitStored(6 * 3600, run.fleet.records / 3) < 0)
            return false;
    } else if (!simtest::waitFor([&] { return !run.alive() || run.settled(); }, 600000)) {
        out() << "  the systems did not all come online (" << run.online() << " of " << all << ")\n";
        return false;
    }
    const size_t victim = 1;
    const int held = ParseStatus(run.servers[victim]->status()).value_or(Status{}).online;
    QElapsedTimer since;
    since.start();
    run.servers[victim]->stop(SIGKILL);
    run.servers[victim].reset();
    const bool back = simtest::waitFor([&] { return run.online() == all; }, 3600000);
    out() << "  " << Run::name(int(victim)) << " killed holding " << held << " systems; "
          << (back ? QStringLiteral("all %1 online under the others after %2 s")
                         .arg(all)
                         .arg(seconds(since.elapsed() / 1000.0))
                   : QStringLiteral("not all online after an hour"))
          << Qt::endl;
    return back;
}

std::optional<Options> Parse(const QCoreApplication& app) {
    const QCommandLineOption collectors =
        Valued("collectors", "Collector counts of the catch-up runs (default 1,2,4).", "list", "1,2,4");
    const QCommandLineOption failoverK =
        Valued("failover", "Collectors of the failover runs (default 3).", "k", "3");
    const QCommandLineOption noCatchUp(QStringLiteral("no-catch-up"),
                                       QStringLiteral("Skips the catch-up runs."));
    const QCommandLineOption noFailover(QStringLiteral("no-failover"),
                                        QStringLiteral("Skips the failover runs."));
    return ParseOptions<Options>(
        app, {collectors, failoverK, noCatchUp, noFailover},
        [&](const QCommandLineParser& parser, Options& o) {
            o.collectors.clear();
            for (const QString& k : parser.value(collectors).split(QLatin1Char(','), Qt::SkipEmptyParts))
                o.collectors.append(k.toInt());
            o.failoverCollectors = parser.value(failoverK).toInt();
            o.catchUp = !parser.isSet(noCatchUp);
            o.failover = !parser.isSet(noFailover);
            return o.failoverCollectors >= 2 &&
                   std::all_of(o.collectors.begin(), o.collectors.end(), [](int k) { return k > 0; });
        });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> o = Parse(app);
    if (!o)
        return 2;
    out() << o->loggers << " loggers at " << o->baud << " bit/s with a " << o->rttMs
          << " ms round trip; PostgreSQL database " << Database << Qt::endl;
    bool ok = true;
    if (o->catchUp)
        for (int k : o->collectors)
            ok = catchUp(*o, k) && ok;
    if (o->failover)
        ok = failover(*o, 0) && failover(*o, o->hours) && ok;
    return ok ? 0 : 1;
}
