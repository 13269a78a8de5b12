// The scan's lanes in the server program as a site runs it (`valcorin-server --service`, one server,
// no collector name) on an SQLite file and on PostgreSQL (VALCORIN_TEST_PG_HOST /
// VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh starts it). Every stand-in logger is on a line of
// its own (its own device server port), its answers taking the time of a serial line and a device
// server's round trip. Reports:
//  - idle (no backlog, after the first cycles): the cycle of the status line (the longest lane's
//    last cycle), each lane's cycle as the wire sees it (first to last request of the lane's
//    systems), the longest time any system waited between two of its steps, the server's CPU time
//    per system step and its peak memory; at the lane limit, and with Lanes=1 (the single loop);
//  - catch-up (a backlog of some hours on every logger): the time until everything is stored,
//    against the busiest lane's bound: its wire time plus the half second after each of its
//    cycles, one cycle for each half page of the fullest ring (for a lane of one line: that line's).
//
// Without --sqlite or --postgresql: both when a PostgreSQL server is set, else SQLite. The idle runs
// with Lanes=1 (--single-lane) and with many loggers (--large 1000) run when asked for: the single
// loop's first cycle reads every ring of every system from its oldest page, a second a logger.
//
//   bench_lanes [--loggers 200] [--hours 48] [--baud 115200] [--rtt 20] [--lanes N] [--sqlite]
//               [--postgresql] [--idle-only | --catch-up-only] [--single-lane] [--large 1000]
//               [--window S] [--collector]
#include "ServerRun.h"
#include "app/server/GeneralSettings.h"
#include "app/server/SettingsStore.h"
#include "support/TestEnv.h"

namespace {

// Requests of one system further apart than this belong to two steps; those of one lane further
// apart, to two cycles (an idle lane waits a second at least between its cycles).
constexpr double StepGapS = 0.8;

enum class Database { Sqlite, Postgres };

QString nameOf(Database d, bool collector = false) {
    return d == Database::Sqlite ? QStringLiteral("SQLite")
           : collector           ? QStringLiteral("PostgreSQL C1")
                                 : QStringLiteral("PostgreSQL");
}

struct Options : FleetOptions {
    int large = 0; // an idle run with this many loggers besides (0: none)
    int lanes = 0; // [Scan] Lanes (0: not written, the server's default)
    QList<Database> databases;
    bool idle = true;
    bool catchUp = true;
    bool singleLane = false;
    double windowS = 0;     // the idle window (0: two cycles of the slowest lane)
    bool collector = false; // on PostgreSQL, the server as the one collector C1
};

// A server program on a new database with the loggers registered, started.
struct LaneRun : ServerRun {
    int laneLimit = app::DefaultScanLanes;

    bool start(const Options& o, Database database, int loggers, int hours, int lanes) {
        auto server = std::make_unique<CollectorProcess>();
        if (!server->prepare())
            return false;
        if (database == Database::Postgres) {
            const QString name = QStringLiteral("vc_bench_lanes");
            if (!makePostgresDatabase(name) || !server->install.usePostgres(name))
                return false;
            if (o.collector)
                app::SettingsStore(server->install.settingsPath())
                    .WriteSetting(QLatin1String(app::key::Scan), QLatin1String(app::key::Collector),
                                  QStringLiteral("C1"));
        } else {
            db = server->install.probe();
        }
        if (lanes > 0) {
            laneLimit = lanes;
            app::SettingsStore(server->install.settingsPath())
                .WriteSetting(QLatin1String(app::key::Scan), QLatin1String(app::key::Lanes),
                              QString::number(lanes));
        }
        QElapsedTimer preparing;
        preparing.start();
        if (!fleet.prepare(loggers, SimThread::Load{0, hours, o.baud, o.rttMs}, db)) {
            out() << "cannot register the loggers\n";
            return false;
        }
        out() << "  " << loggers << " loggers ready in " << preparing.elapsed() / 1000
              << " s: " << fleet.records << " records, " << fleet.events << " events, the fullest ring "
              << fleet.maxHalfPages << " half pages" << Qt::endl;
        readLanes(laneLimit);
        names.append(QStringLiteral("the server"));
        servers.push_back(std::move(server));
        if (!servers.back()->launch()) {
            out() << "cannot start the server\n";
            return false;
        }
        clock.start();
        return true;
    }

    CollectorProcess& server() { return *servers.front(); }
    std::optional<ProcessUsage> usage() { return UsageOf(server().process.processId()); }

    // The lanes the server says it runs (its log): one when it says nothing of lanes.
    int lanesUsed() {
        static const QRegularExpression said(QStringLiteral(R"((\d+) systems on (\d+) lanes)"));
        const QRegularExpressionMatch m = said.match(log());
        return m.hasMatch() ? m.captured(2).toInt() : 1;
    }
    QString log() {
        QFile file(server().logPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // What in the log tells of trouble: its count, and the first few of those lines.
    void showTrouble() {
        static const QRegularExpression trouble(
            QStringLiteral("database:|locked|too many|cannot|offline|error|fatal|Σφάλμα"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList found;
        for (const QString& line : log().split(u'\n'))
            if (trouble.match(line).hasMatch())
                found.append(line);
        out() << "  server log: "
              << (found.isEmpty() ? QStringLiteral("nothing amiss")
                                  : QString::number(found.size()) + QStringLiteral(" lines of trouble"));
        for (const QString& line : found.mid(0, 5))
            out() << "\n    " << line.left(200);
        out() << Qt::endl;
    }
};

// The runs of the requests each logger received: each run one step of its system.
std::vector<std::pair<double, double>> runs(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::vector<std::pair<double, double>> r;
    for (double t : times) {
        if (r.empty() || t - r.back().second > StepGapS)
            r.push_back({t, t});
        else
            r.back().second = t;
    }
    return r;
}

struct Idle {
    int loggers = 0;
    int laneLimit = 0;
    int lanesUsed = 0;
    double statusLast = -1;
    double statusMax = -1;
    double wireLongest = -1; // the longest lane cycle on the wire
    double wireMean = -1;
    int wireCycles = 0;
    double revisit = -1; // the longest wait of a system between two of its steps
    qint64 steps = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    double cpuPerStepMs() const { return steps > 0 ? 1000.0 * cpuSeconds / double(steps) : -1; }
};

QString figure(double v, int decimals = 1) {
    return v < 0 ? QStringLiteral("?") : QString::number(v, 'f', decimals);
}

std::optional<Idle> idle(const Options& o, Database database, int loggers, int lanes) {
    Idle result;
    result.loggers = loggers;
    out() << "\n"
          << nameOf(database, o.collector) << ", " << loggers << " idle loggers, lane limit "
          << (lanes > 0 ? QString::number(lanes) : QStringLiteral("default")) << Qt::endl;
    LaneRun run;
    if (!run.start(o, database, loggers, 0, lanes))
        return std::nullopt;
    result.laneLimit = run.laneLimit;
    if (!simtest::waitFor([&] { return !run.alive() || run.settled(); }, 1800000) || !run.alive()) {
        out() << "  the systems did not all come online (" << run.online() << " of " << loggers << ")\n";
        run.showTrouble();
        return std::nullopt;
    }
    const double firstCycles = double(run.clock.elapsed()) / 1000.0;
    result.lanesUsed = run.lanesUsed();
    // The first cycle of a lane reads every ring of its systems from the oldest page: the window
    // opens once every lane has ended its second cycle (lanes start together and keep in step).
    const int seen = run.statusCount(0);
    if (!simtest::waitFor([&] { return !run.alive() || run.statusCount(0) >= seen + result.lanesUsed; },
                          1800000) ||
        !run.alive())
        return std::nullopt;

    // The window: two cycles of the slowest lane at least. An idle cycle of C seconds starts the next
    // 10 - whole seconds of C after its end, under 11 s after its own start; a cycle over 10 s is
    // followed by a pause of a second.
    const double cycle = ParseStatus(run.server().status()).value_or(Status{}).cycleSeconds;
    const double window = o.windowS > 0 ? o.windowS : 2 * std::max(11.0, cycle + 1.0) + 2.0;
    const std::optional<ProcessUsage> before = run.usage();
    const qsizetype messagesBefore = run.server().manager->messages.size();
    const double secondCycles = double(run.clock.elapsed()) / 1000.0;
    const double t0 = steadySeconds();
    run.fleet.sims.record(true);
    pause(int(window * 1000));
    run.fleet.sims.record(false);
    const double t1 = steadySeconds();
    const std::optional<ProcessUsage> after = run.usage();
    if (!before || !after || !run.alive())
        return std::nullopt;
    result.cpuSeconds = after->cpuSeconds - before->cpuSeconds;
    result.peakMiB = after->peakMiB;

    // The status lines of the window.
    const NotifySocket& manager = *run.server().manager;
    for (qsizetype i = messagesBefore; i < manager.messages.size(); ++i) {
        if (!manager.messages[i].startsWith(QLatin1String("STATUS=")))
            continue;
        if (const std::optional<Status> s = ParseStatus(manager.messages[i].mid(7))) {
            result.statusLast = s->cycleSeconds;
            result.statusMax = std::max(result.statusMax, s->cycleSeconds);
        }
    }

    // The steps and the lanes' cycles on the wire.
    const std::vector<std::vector<double>> requests = run.fleet.sims.takeRequests();
    const std::vector<int>& laneOf = run.laneOf;
    std::map<int, std::vector<double>> byLane;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto steps = runs(requests[i]);
        result.steps += qint64(steps.size());
        for (size_t k = 1; k < steps.size(); ++k)
            result.revisit = std::max(result.revisit, steps[k].first - steps[k - 1].first);
        auto& lane = byLane[laneOf[i]];
        lane.insert(lane.end(), requests[i].begin(), requests[i].end());
    }
    double sum = 0;
    for (const auto& [lane, times] : byLane) {
        const auto cycles = runs(times);
        for (size_t k = 0; k < cycles.size(); ++k) {
            // Only cycles seen whole: silence before and after them within the window.
            const bool whole = (k > 0 || cycles[k].first - t0 > StepGapS) &&
                               (k + 1 < cycles.size() || t1 - cycles[k].second > StepGapS);
            if (!whole)
                continue;
            const double span = cycles[k].second - cycles[k].first;
            result.wireLongest = std::max(result.wireLongest, span);
            sum += span;
            ++result.wireCycles;
        }
    }
    if (result.wireCycles > 0)
        result.wireMean = sum / result.wireCycles;

    out() << "  all online after " << seconds(firstCycles) << " s, second cycles over after "
          << seconds(secondCycles) << " s; a window of " << seconds(window) << " s" << Qt::endl;
    out() << "  lanes: limit " << result.laneLimit << ", " << result.lanesUsed << " running" << Qt::endl;
    out() << "  status line's cycle: last " << figure(result.statusLast) << " s, longest "
          << figure(result.statusMax) << " s" << Qt::endl;
    out() << "  lane cycles on the wire (first to last request): longest " << figure(result.wireLongest, 2)
          << " s, mean " << figure(result.wireMean, 2) << " s over " << result.wireCycles
          << " whole cycles; the longest wait of a system between its steps " << figure(result.revisit)
          << " s" << Qt::endl;
    out() << "  server CPU " << figure(result.cpuSeconds, 2) << " s over " << result.steps
          << " system steps = " << figure(result.cpuPerStepMs(), 2) << " ms per step; peak memory "
          << figure(result.peakMiB) << " MiB" << Qt::endl;
    run.showTrouble();
    return result;
}

struct CatchUp {
    int loggers = 0;
    int lanesUsed = 0;
    double took = -1;
    Bound bound;
    double recordsPerSecond = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

std::optional<CatchUp> catchUp(const Options& o, Database database) {
    CatchUp result;
    result.loggers = o.loggers;
    out() << "\n"
          << nameOf(database, o.collector) << ", " << o.loggers << " loggers with a " << o.hours
          << " h backlog, lane limit " << (o.lanes > 0 ? QString::number(o.lanes) : QStringLiteral("default"))
          << Qt::endl;
    LaneRun run;
    if (!run.start(o, database, o.loggers, o.hours, o.lanes))
        return std::nullopt;
    result.took = run.waitStored(6 * 3600);
    const std::optional<ProcessUsage> usage = run.usage();
    if (result.took < 0 || !usage) {
        out() << "  the backlog was not stored (" << run.count(QStringLiteral("Records")) << " of "
              << run.fleet.records << " records)\n";
        run.showTrouble();
        return std::nullopt;
    }
    result.cpuSeconds = usage->cpuSeconds;
    result.peakMiB = usage->peakMiB;
    result.lanesUsed = run.lanesUsed();
    result.recordsPerSecond = double(run.fleet.records) / result.took;
    const std::vector<int>& laneOf = run.laneOf;
    const std::map<QString, Share> shares =
        WireShares(run.fleet, [&](size_t i) { return QStringLiteral("lane %1").arg(laneOf[i]); });
    result.bound = BusiestBound(shares, run.fleet.maxHalfPages);
    ShowStored(result.took, run.fleet.records, QStringLiteral(" on %1 lanes").arg(result.lanesUsed),
               result.bound);
    out() << "  server CPU " << figure(result.cpuSeconds) << " s; peak memory " << figure(result.peakMiB)
          << " MiB" << Qt::endl;
    run.showTrouble();
    return result;
}

std::optional<Options> Parse(const QCoreApplication& app) {
    const QCommandLineOption large =
        Valued("large", "Also an idle run with this many loggers under lanes (e.g. 1000).", "n", "0");
    const QCommandLineOption lanes =
        Valued("lanes", "[Scan] Lanes of the server (default: not set, the server's own).", "n", "0");
    const QCommandLineOption window =
        Valued("window", "Idle window in seconds (default: two cycles of the slowest lane).", "s", "0");
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), QStringLiteral("On an SQLite file."));
    const QCommandLineOption postgres(QStringLiteral("postgresql"), QStringLiteral("On PostgreSQL."));
    const QCommandLineOption idleOnly(QStringLiteral("idle-only"), QStringLiteral("Only the idle runs."));
    const QCommandLineOption catchUpOnly(QStringLiteral("catch-up-only"),
                                         QStringLiteral("Only the catch-up."));
    const QCommandLineOption collector(QStringLiteral("collector"),
                                       QStringLiteral("On PostgreSQL, the server as the one collector C1."));
    const QCommandLineOption single(QStringLiteral("single-lane"),
                                    QStringLiteral("Also an idle run with Lanes=1 for comparison (its first "
                                                   "cycle alone takes a second a logger)."));
    return ParseOptions<Options>(
        app, {large, lanes, window, sqlite, postgres, idleOnly, catchUpOnly, collector, single},
        [&](const QCommandLineParser& parser, Options& o) {
            o.large = parser.value(large).toInt();
            o.lanes = parser.value(lanes).toInt();
            o.windowS = parser.value(window).toDouble();
            o.idle = !parser.isSet(catchUpOnly);
            o.catchUp = !parser.isSet(idleOnly);
            o.singleLane = parser.isSet(single);
            o.collector = parser.isSet(collector);
            if (parser.isSet(sqlite))
                o.databases.append(Database::Sqlite);
            if (parser.isSet(postgres))
                o.databases.append(Database::Postgres);
            if (o.databases.isEmpty()) {
                o.databases.append(Database::Sqlite);
                if (testenv::pgServer())
                    o.databases.append(Database::Postgres);
                else
                    out() << "no PostgreSQL server (VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT): SQLite "
                             "only\n";
            }
            return o.large >= 0 && o.lanes >= 0 && o.windowS >= 0 && (o.idle || o.catchUp);
        });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> o = Parse(app);
    if (!o)
        return 2;
    out() << "each logger on a line of its own at " << o->baud << " bit/s with a " << o->rttMs
          << " ms round trip" << Qt::endl;
    bool ok = true;
    QList<std::pair<QString, Idle>> idles;
    QList<std::pair<QString, CatchUp>> catchUps;
    for (Database d : o->databases) {
        QList<std::pair<int, int>> idleRuns; // loggers, lane limit
        if (o->idle) {
            idleRuns.append({o->loggers, o->lanes});
            if (o->singleLane)
                idleRuns.append({o->loggers, 1});
            if (o->large > 0)
                idleRuns.append({o->large, o->lanes});
        }
        for (const auto& [loggers, lanes] : idleRuns) {
            const std::optional<Idle> r = idle(*o, d, loggers, lanes);
            ok = r.has_value() && ok;
            if (r)
                idles.append({nameOf(d, o->collector), *r});
        }
        if (o->catchUp) {
            const std::optional<CatchUp> r = catchUp(*o, d);
            ok = r.has_value() && ok;
            if (r)
                catchUps.append({nameOf(d, o->collector), *r});
        }
    }

    if (!idles.isEmpty()) {
        out() << "\nidle     | database      | loggers | lanes (limit) | status cycle last/longest s | wire "
                 "cycle "
                 "longest/mean s | longest wait s | CPU per step ms | peak MiB\n";
        for (const auto& [d, r] : idles)
            out() << QStringLiteral("         | %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8\n")
                         .arg(d, -13)
                         .arg(r.loggers, 7)
                         .arg(QStringLiteral("%1 (%2)").arg(r.lanesUsed).arg(r.laneLimit), 13)
                         .arg(figure(r.statusLast) + u'/' + figure(r.statusMax), 27)
                         .arg(figure(r.wireLongest, 2) + u'/' + figure(r.wireMean, 2), 26)
                         .arg(figure(r.revisit), 14)
                         .arg(figure(r.cpuPerStepMs(), 2), 15)
                         .arg(figure(r.peakMiB), 8);
    }
    if (!catchUps.isEmpty()) {
        out()
            << "\ncatch-up | database      | loggers | lanes | stored s | bound s (wire + pacing) | ratio | "
               "records/s | CPU s | peak MiB\n";
        for (const auto& [d, r] : catchUps)
            out() << QStringLiteral("         | %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9\n")
                         .arg(d, -13)
                         .arg(r.loggers, 7)
                         .arg(r.lanesUsed, 5)
                         .arg(figure(r.took), 8)
                         .arg(QStringLiteral("%1 (%2 + %3)")
                                  .arg(seconds(r.bound.total()), seconds(r.bound.share.wire),
                                       seconds(r.bound.pacing)),
                              23)
                         .arg(QString::number(r.took / r.bound.total(), 'f', 3), 5)
                         .arg(QString::number(r.recordsPerSecond, 'f', 0), 9)
                         .arg(figure(r.cpuSeconds), 5)
                         .arg(figure(r.peakMiB), 8);
    }
    out().flush();
    return ok ? 0 : 1;
}
