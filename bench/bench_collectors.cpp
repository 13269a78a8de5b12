// Several collectors (the server program in --service mode, each with a collector name) on one
// PostgreSQL database (VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh
// starts it), against stand-in loggers on TCP ports whose answers take the time of a serial line
// behind a device server. Reports:
//  - the time K collectors take to work off every logger's backlog, beside the bound the wire and
//    the scan's pacing set: the busiest collector's wire time (the bytes each logger actually
//    moved, ten bits a byte at the line's speed, plus a round trip per answer) plus the half second
//    between cycles, one cycle for each half page of the fullest memory ring;
//  - each collector's cycle time once nothing is left to download;
//  - the time from SIGKILL of one of three collectors until the others report all systems online,
//    with the loggers idle and in the middle of a catch-up.
//
//   bench_collectors [--loggers 200] [--hours 48] [--baud 115200] [--rtt 20] [--collectors 1,2,4]
//                    [--failover 3] [--no-catch-up] [--no-failover]
#include "BenchWorld.h"
#include "scan/Collectors.h"
#include "scan/ScanTimings.h"
#include "sim/SimTestSupport.h"
#include "sim/program/RegistrySql.h"
#include "support/AppFixture.h"
#include "support/CollectorProcess.h"
#include "support/TestEnv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

const QString Database = QStringLiteral("vc_bench_collectors");

struct Options {
    int loggers = 200;
    int hours = 48;
    int baud = 115200;
    int rttMs = 20;
    QList<int> collectors{1, 2, 4};
    int failoverCollectors = 3;
    bool catchUp = true;
    bool failover = true;
};

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// What a collector's status line says.
struct Status {
    int online = 0;
    int systems = 0;
    qint64 pages = 0;
    double cycleSeconds = 0;
};
std::optional<Status> ParseStatus(const QString& line) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d+)/(\d+) systems online, (\d+) pages to download, cycle ([0-9.]+) s)"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return Status{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toLongLong(),
                  m.captured(4).toDouble()};
}

// Lets the event loop run for ms milliseconds (the collectors' status messages come in).
void pause(int ms) {
    simtest::waitFor([] { return false; }, ms);
}

// Half pages a ring holds: the reads one channel needs, one per visit of its system.
int HalfPagesHeld(const sim::MemoryRing& ring) {
    const sim::MemoryPointer& p = ring.pointer();
    const int pages = (p.currentPage - p.oldestPage + ring.pages()) % ring.pages() + 1;
    return 2 * (pages - 1) + (p.bytesInPage + 263) / 264;
}

// The stand-in loggers, registered in a new database, and what they hold.
struct Fleet {
    SimThread sims;
    QStringList serials;
    qint64 records = 0;
    qint64 events = 0;
    int maxHalfPages = 0;

    bool prepare(const Options& o, int hours, AppFixture& probe) {
        const SimThread::Load load{0, hours, o.baud, o.rttMs};
        for (int i = 0; i < o.loggers; ++i) {
            const QString serial = QStringLiteral("BC-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            const quint16 port = sims.add(sim::LoggerSetup::TwentySensor(serial), load);
            const sim::Logger& logger = sims.logger(size_t(i));
            for (const QString& statement :
                 sim::RegistryInserts(logger, 0, QStringLiteral("127.0.0.1:%1-115200").arg(port)))
                if (!probe.exec(statement))
                    return false;
            serials.append(serial);
            for (int j = 0; j < logger.sensorCount(); ++j) {
                records += simtest::heldSamples(logger.records(j)).size();
                maxHalfPages = std::max(maxHalfPages, HalfPagesHeld(logger.records(j)));
            }
            events += simtest::eventLogSlots(logger.eventLog()).size();
            maxHalfPages = std::max(maxHalfPages, HalfPagesHeld(logger.eventLog()));
        }
        return true;
    }

    // Seconds the wire took for logger i: ten bits a byte both ways, a round trip per answer.
    double wireSeconds(size_t i, const Options& o) {
        const SimThread::Wire w = sims.wire(i);
        return double(w.bytesIn + w.bytesOut) * 10.0 / o.baud + double(w.answers) * o.rttMs / 1000.0;
    }
};

// A run: a new database, the loggers, K collectors started together.
struct Run {
    AppFixture probe;
    Fleet fleet;
    std::vector<std::unique_ptr<CollectorProcess>> collectors;
    QElapsedTimer clock;

    bool start(const Options& o, int hours, int k) {
        probe.db.close();
        if (!probe.configurePostgresDatabase(Database) || !probe.openDatabase()) {
            out() << "no PostgreSQL server (set VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT)\n";
            return false;
        }
        QElapsedTimer preparing;
        preparing.start();
        if (!fleet.prepare(o, hours, probe)) {
            out() << "cannot register the loggers\n";
            return false;
        }
        out() << "  " << o.loggers << " loggers ready in " << preparing.elapsed() / 1000
              << " s: " << fleet.records << " records, " << fleet.events << " events, the fullest ring "
              << fleet.maxHalfPages << " half pages" << Qt::endl;
        for (int c = 0; c < k; ++c) {
            collectors.push_back(std::make_unique<CollectorProcess>());
            if (!collectors.back()->start(name(c), Database)) {
                out() << "cannot start collector " << name(c) << "\n";
                return false;
            }
        }
        clock.start();
        return true;
    }
    ~Run() {
        for (auto& c : collectors)
            if (c)
                c->stop(SIGTERM);
    }

    static QString name(int c) { return QStringLiteral("C%1").arg(c + 1); }

    qint64 count(const QString& table) {
        QSqlQuery q(probe.db.database());
        return q.exec(QStringLiteral("SELECT count(*) FROM ") + table) && q.next() ? q.value(0).toLongLong()
                                                                                   : -1;
    }
    bool stored() {
        return count(QStringLiteral("Records")) == fleet.records &&
               count(QStringLiteral("Events_1")) == fleet.events;
    }

    // Every collector still runs; otherwise its log is shown.
    bool alive() {
        for (size_t c = 0; c < collectors.size(); ++c)
            if (collectors[c] && collectors[c]->process.state() == QProcess::NotRunning) {
                QFile log(collectors[c]->logPath());
                log.open(QIODevice::ReadOnly);
                out() << "collector " << name(int(c)) << " ended:\n"
                      << QString::fromUtf8(log.readAll().right(4000));
                return false;
            }
        return true;
    }
    // Systems online by the last status of every collector still running; -1 before all reported.
    int online(qint64* pages = nullptr) {
        int n = 0;
        for (const auto& c : collectors) {
            if (!c)
                continue;
            const std::optional<Status> s = ParseStatus(c->status());
            if (!s)
                return -1;
            n += s->online;
            if (pages)
                *pages += s->pages;
        }
        return n;
    }
    int statusCount(size_t c) const {
        return int(std::count_if(collectors[c]->manager->messages.begin(),
                                 collectors[c]->manager->messages.end(),
                                 [](const QString& m) { return m.startsWith(QLatin1String("STATUS=")); }));
    }

    // Waits until the records and events are all stored; the seconds since the start, or -1.
    double waitStored(int timeoutS, qint64 stopAtRecords = -1) {
        qint64 lastCount = 0;
        qint64 lastReport = 0;
        while (clock.elapsed() < qint64(timeoutS) * 1000) {
            pause(250);
            if (!alive())
                return -1;
            qint64 pages = 0;
            const bool settled = online(&pages) == int(fleet.serials.size()) && pages == 0;
            const bool due = clock.elapsed() - lastCount > 20000;
            if (stopAtRecords >= 0 && clock.elapsed() - lastCount > 2000) {
                lastCount = clock.elapsed();
                if (count(QStringLiteral("Records")) >= stopAtRecords)
                    return double(clock.elapsed()) / 1000.0;
                continue;
            }
            if (settled || due) {
                lastCount = clock.elapsed();
                if (stored())
                    return double(clock.elapsed()) / 1000.0;
            }
            if (clock.elapsed() - lastReport >= 60000) {
                lastReport = clock.elapsed();
                out() << "    " << lastReport / 1000 << " s: " << count(QStringLiteral("Records")) << " of "
                      << fleet.records << " records" << Qt::endl;
            }
        }
        return -1;
    }
};

QString seconds(double s) {
    return QString::number(s, 'f', 1);
}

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
    // The bound: the busiest collector's wire time, and the pause after each cycle.
    QList<scan::Collector> live;
    for (int c = 0; c < k; ++c)
        live.append(scan::Collector{Run::name(c), 0, {}, 0});
    std::map<QString, double> wire;
    std::map<QString, int> systems;
    double totalWire = 0;
    for (size_t i = 0; i < run.fleet.sims.size(); ++i) {
        const QString who =
            scan::ChooseCollector(run.fleet.serials[int(i)], false, 0, live).value_or(QString());
        const double w = run.fleet.wireSeconds(i, o);
        wire[who] += w;
        systems[who] += 1;
        totalWire += w;
    }
    double busiest = 0;
    for (const auto& [who, w] : wire)
        busiest = std::max(busiest, w);
    const double pacing = (run.fleet.maxHalfPages - 1) * scan::ScanTimings{}.pendingIntervalMs / 1000.0;
    const double bound = busiest + pacing;
    out() << "  backlog stored in " << seconds(took) << " s ("
          << QString::number(double(run.fleet.records) / took, 'f', 0) << " records/s); bound "
          << seconds(bound) << " s = wire " << seconds(busiest) << " s + pacing " << seconds(pacing)
          << " s; ratio " << QString::number(took / bound, 'f', 3) << Qt::endl;
    out() << "  wire per collector (systems, s):";
    for (const auto& [who, w] : wire)
        out() << " " << who << " " << systems[who] << " " << seconds(w);
    out() << "; all loggers " << seconds(totalWire) << " s" << Qt::endl;

    // Idle: two more cycles of every collector, then their last cycle's time.
    std::vector<int> seen;
    for (size_t c = 0; c < run.collectors.size(); ++c)
        seen.push_back(run.statusCount(c));
    const bool idle = simtest::waitFor(
        [&] {
            for (size_t c = 0; c < run.collectors.size(); ++c)
                if (run.statusCount(c) < seen[c] + 2)
                    return false;
            return true;
        },
        120000);
    out() << "  idle cycle:";
    for (size_t c = 0; c < run.collectors.size(); ++c) {
        const std::optional<Status> s = ParseStatus(run.collectors[c]->status());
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
    } else if (!simtest::waitFor(
                   [&] {
                       qint64 pages = 0;
                       return !run.alive() || (run.online(&pages) == all && pages == 0);
                   },
                   600000)) {
        out() << "  the systems did not all come online (" << run.online() << " of " << all << ")\n";
        return false;
    }
    const size_t victim = 1;
    const int held = ParseStatus(run.collectors[victim]->status()).value_or(Status{}).online;
    QElapsedTimer since;
    since.start();
    run.collectors[victim]->stop(SIGKILL);
    run.collectors[victim].reset();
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
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption loggers(QStringLiteral("loggers"), QStringLiteral("Loggers (default 200)."),
                                     QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption hours(QStringLiteral("hours"), QStringLiteral("Backlog in hours (default 48)."),
                                   QStringLiteral("h"), QStringLiteral("48"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line speed (default 115200)."),
                                  QStringLiteral("bps"), QStringLiteral("115200"));
    const QCommandLineOption rtt(QStringLiteral("rtt"),
                                 QStringLiteral("Device server round trip (default 20)."),
                                 QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption collectors(
        QStringLiteral("collectors"),
        QStringLiteral("Collector counts of the catch-up runs (default 1,2,4)."), QStringLiteral("list"),
        QStringLiteral("1,2,4"));
    const QCommandLineOption failoverK(QStringLiteral("failover"),
                                       QStringLiteral("Collectors of the failover runs (default 3)."),
                                       QStringLiteral("k"), QStringLiteral("3"));
    const QCommandLineOption noCatchUp(QStringLiteral("no-catch-up"),
                                       QStringLiteral("Skips the catch-up runs."));
    const QCommandLineOption noFailover(QStringLiteral("no-failover"),
                                        QStringLiteral("Skips the failover runs."));
    parser.addOptions({loggers, hours, baud, rtt, collectors, failoverK, noCatchUp, noFailover});
    parser.process(app);
    Options o;
    o.loggers = parser.value(loggers).toInt();
    o.hours = parser.value(hours).toInt();
    o.baud = parser.value(baud).toInt();
    o.rttMs = parser.value(rtt).toInt();
    o.collectors.clear();
    for (const QString& k : parser.value(collectors).split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.collectors.append(k.toInt());
    o.failoverCollectors = parser.value(failoverK).toInt();
    o.catchUp = !parser.isSet(noCatchUp);
    o.failover = !parser.isSet(noFailover);
    const bool valid = o.loggers > 0 && o.hours > 0 && o.baud > 0 && o.rttMs >= 0 &&
                       o.failoverCollectors >= 2 &&
                       std::all_of(o.collectors.begin(), o.collectors.end(), [](int k) { return k > 0; });
    if (!valid) {
        out() << "invalid options\n";
        return std::nullopt;
    }
    return o;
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
