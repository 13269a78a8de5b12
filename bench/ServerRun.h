#pragma once

// What the benchmarks of the server program share: stand-in loggers registered in a database, the
// server program started on it as a site runs it (a service that tells its status through the
// notify socket), what its status line says, what the process spends, and the bound that the
// loggers' wire and the scan's pacing set on working off a backlog.
#include "BenchWorld.h"
#include "db/Schema.h"
#include "devlink/LoggerAddress.h"
#include "scan/Lanes.h"
#include "scan/ScanTimings.h"
#include "sim/SimTestSupport.h"
#include "sim/program/RegistrySql.h"
#include "support/AppFixture.h"
#include "support/CollectorProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <optional>

#include <unistd.h>

inline QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

inline QString seconds(double s) {
    return QString::number(s, 'f', 1);
}

// An option with a value, and its value when not given.
inline QCommandLineOption Valued(const char* name, const char* what, const char* value,
                                 const char* fallback) {
    return QCommandLineOption(QLatin1String(name), QLatin1String(what), QLatin1String(value),
                              QLatin1String(fallback));
}

// The options of every bench of the server program: the loggers, their backlog, their line.
struct FleetOptions {
    int loggers = 200;
    int hours = 48;
    int baud = 115200;
    int rttMs = 20;
};

// The fleet's options and the bench's own (`read` takes these; false when they are not valid).
template <typename Options>
std::optional<Options> ParseOptions(const QCoreApplication& app, const QList<QCommandLineOption>& own,
                                    const std::function<bool(const QCommandLineParser&, Options&)>& read) {
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption loggers = Valued("loggers", "Loggers (default 200).", "n", "200");
    const QCommandLineOption hours = Valued("hours", "Backlog in hours (default 48).", "h", "48");
    const QCommandLineOption baud = Valued("baud", "Line speed (default 115200).", "bps", "115200");
    const QCommandLineOption rtt = Valued("rtt", "Device server round trip (default 20).", "ms", "20");
    parser.addOptions({loggers, hours, baud, rtt});
    parser.addOptions(own);
    parser.process(app);
    Options o;
    o.loggers = parser.value(loggers).toInt();
    o.hours = parser.value(hours).toInt();
    o.baud = parser.value(baud).toInt();
    o.rttMs = parser.value(rtt).toInt();
    if (!(o.loggers > 0 && o.hours > 0 && o.baud > 0 && o.rttMs >= 0 && read(parser, o))) {
        out() << "invalid options\n";
        return std::nullopt;
    }
    return o;
}

// What a server's status line says.
struct Status {
    int online = 0;
    int systems = 0;
    qint64 pages = 0;
    double cycleSeconds = 0;
};
inline std::optional<Status> ParseStatus(const QString& line) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d+)/(\d+) systems online, (\d+) pages to download(?:, \d+ systems not read yet)?, )"
        R"(cycle ([0-9.]+) s)"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return Status{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toLongLong(),
                  m.captured(4).toDouble()};
}

// Lets the event loop run for ms milliseconds (the servers' status messages come in).
inline void pause(int ms) {
    simtest::waitFor([] { return false; }, ms);
}

// Half pages a ring holds: the reads one channel needs, one per visit of its system.
inline int HalfPagesHeld(const sim::MemoryRing& ring) {
    const sim::MemoryPointer& p = ring.pointer();
    const int pages = (p.currentPage - p.oldestPage + ring.pages()) % ring.pages() + 1;
    return 2 * (pages - 1) + (p.bytesInPage + 263) / 264;
}

// The stand-in loggers, each on a device server port of its own, registered in a database, and
// what they hold.
struct Fleet {
    SimThread sims;
    SimThread::Load load;
    QStringList serials;
    qint64 records = 0;
    qint64 events = 0;
    int maxHalfPages = 0;

    bool prepare(int loggers, const SimThread::Load& line, QSqlDatabase db) {
        load = line;
        db.transaction();
        for (int i = 0; i < loggers; ++i) {
            const QString serial = QStringLiteral("BC-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            const quint16 port = sims.add(sim::LoggerSetup::TwentySensor(serial), load);
            const sim::Logger& logger = sims.logger(size_t(i));
            for (const QString& statement :
                 sim::RegistryInserts(logger, 0, QStringLiteral("127.0.0.1:%1-115200").arg(port)))
                if (!QSqlQuery(db).exec(statement)) {
                    db.rollback();
                    return false;
                }
            serials.append(serial);
            for (int j = 0; j < logger.sensorCount(); ++j) {
                records += simtest::heldSamples(logger.records(j)).size();
                maxHalfPages = std::max(maxHalfPages, HalfPagesHeld(logger.records(j)));
            }
            events += simtest::eventLogSlots(logger.eventLog()).size();
            maxHalfPages = std::max(maxHalfPages, HalfPagesHeld(logger.eventLog()));
        }
        return db.commit();
    }

    // Seconds the wire took for logger i: ten bits a byte both ways, a round trip per answer.
    double wireSeconds(size_t i) {
        const SimThread::Wire w = sims.wire(i);
        return double(w.bytesIn + w.bytesOut) * 10.0 / load.baud + double(w.answers) * load.rttMs / 1000.0;
    }
};

// The loggers of one group (a collector's, a lane's) and the seconds their wire took.
struct Share {
    int systems = 0;
    double wire = 0;
};
// The groups of the loggers, by name.
inline std::map<QString, Share> WireShares(Fleet& fleet, const std::function<QString(size_t)>& groupOf) {
    std::map<QString, Share> shares;
    for (size_t i = 0; i < fleet.sims.size(); ++i) {
        Share& s = shares[groupOf(i)];
        s.systems += 1;
        s.wire += fleet.wireSeconds(i);
    }
    return shares;
}

// The least time a group's backlog takes: the busiest group's wire time, and the pause after each of
// its cycles, one cycle for each half page of the fullest ring.
struct Bound {
    QString busiest;
    Share share;
    double pacing = 0;
    double total() const { return share.wire + pacing; }
};
inline Bound BusiestBound(const std::map<QString, Share>& shares, int maxHalfPages) {
    Bound b;
    for (const auto& [who, s] : shares) {
        if (s.wire > b.share.wire) {
            b.busiest = who;
            b.share = s;
        }
    }
    b.pacing = (maxHalfPages - 1) * scan::ScanTimings{}.pendingIntervalMs / 1000.0;
    return b;
}

// The line that tells how long the backlog took, beside the bound; `where` says on what.
inline void ShowStored(double took, qint64 records, const QString& where, const Bound& b) {
    out() << "  backlog stored in " << seconds(took) << " s ("
          << QString::number(double(records) / took, 'f', 0) << " records/s)" << where << "; bound "
          << seconds(b.total()) << " s = the busiest lane's wire (" << b.busiest << ", " << b.share.systems
          << " systems) " << seconds(b.share.wire) << " s + pacing " << seconds(b.pacing) << " s; ratio "
          << QString::number(took / b.total(), 'f', 3) << Qt::endl;
}

// What a process has spent so far: CPU time (user and system, every thread) and its peak resident
// memory, from /proc; nullopt once it is gone.
struct ProcessUsage {
    double cpuSeconds = 0;
    double peakMiB = 0;
};
inline std::optional<ProcessUsage> UsageOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command name (which may hold blanks): state is the third, utime the 14th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    ProcessUsage u;
    u.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmHWM:"))
            u.peakMiB = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return u;
}

// The server programs of a run, the loggers they serve, and the bench's own connection to their
// database.
struct ServerRun {
    std::unique_ptr<AppFixture> postgres; // the PostgreSQL database of the run, if it has one
    Fleet fleet;
    std::vector<std::unique_ptr<CollectorProcess>> servers;
    QStringList names;
    QSqlDatabase db;
    QElapsedTimer clock;
    std::vector<int> laneOf; // each logger's lane in a server (readLanes)

    ServerRun() = default;
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;
    ~ServerRun() {
        for (auto& s : servers)
            if (s)
                s->stop(SIGTERM);
        db = QSqlDatabase();
    }

    // A new database `name` on the test's PostgreSQL server, for the run; false without a server.
    bool makePostgresDatabase(const QString& name) {
        postgres = std::make_unique<AppFixture>();
        if (!postgres->configurePostgresDatabase(name) || !postgres->openDatabase()) {
            out() << "no PostgreSQL server (set VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT)\n";
            return false;
        }
        db = postgres->db.database();
        return true;
    }

    // Each logger's lane, as a server with this lane limit makes them at its connect: the
    // Systems_Info rows in the order it reads them, every line to a lane of its own up to the limit.
    // Read before a server writes to the rows: on PostgreSQL an update moves a row, and with it the
    // order a later read finds the rows in.
    void readLanes(int laneLimit) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM ") + QLatin1String(db::table::SystemsInfo) +
               QStringLiteral(" WHERE SyI_Used=1"));
        QStringList serials;
        std::vector<QString> lines;
        while (q.next()) {
            const QSqlRecord r = q.record();
            serials.append(r.value(QLatin1String(db::column::SyI_Serialnumber)).toString());
            lines.push_back(scan::LineOf(
                devlink::ParseSystemAddress(r.value(QLatin1String(db::column::SyI_Commport)).toInt(),
                                            r.value(QLatin1String(db::column::SyI_Aux1)).toString())));
        }
        const std::vector<int> assigned = scan::AssignLanes(lines, laneLimit);
        laneOf.assign(size_t(fleet.serials.size()), -1);
        for (qsizetype i = 0; i < serials.size(); ++i) {
            const qsizetype logger = fleet.serials.indexOf(serials[i]);
            if (logger >= 0)
                laneOf[size_t(logger)] = assigned[size_t(i)];
        }
    }

    qint64 count(const QString& table) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT count(*) FROM ") + table) && q.next() ? q.value(0).toLongLong()
                                                                                   : -1;
    }
    bool stored() {
        return count(QStringLiteral("Records")) == fleet.records &&
               count(QStringLiteral("Events_1")) == fleet.events;
    }

    // Every server still runs; otherwise its log is shown.
    bool alive() {
        for (size_t c = 0; c < servers.size(); ++c)
            if (servers[c] && servers[c]->process.state() == QProcess::NotRunning) {
                QFile log(servers[c]->logPath());
                log.open(QIODevice::ReadOnly);
                out() << names.value(int(c)) << " ended:\n" << QString::fromUtf8(log.readAll().right(4000));
                return false;
            }
        return true;
    }
    // Systems online by the last status of every server still running; -1 before all reported.
    int online(qint64* pages = nullptr) {
        int n = 0;
        for (const auto& s : servers) {
            if (!s)
                continue;
            const std::optional<Status> status = ParseStatus(s->status());
            if (!status)
                return -1;
            n += status->online;
            if (pages)
                *pages += status->pages;
        }
        return n;
    }
    // Every system online and nothing left to download, by the servers' last status.
    bool settled() {
        qint64 pages = 0;
        return online(&pages) == int(fleet.serials.size()) && pages == 0;
    }
    int statusCount(size_t c) const {
        return int(std::count_if(servers[c]->manager->messages.begin(), servers[c]->manager->messages.end(),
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
            const bool due = clock.elapsed() - lastCount > 20000;
            if (stopAtRecords >= 0 && clock.elapsed() - lastCount > 2000) {
                lastCount = clock.elapsed();
                if (count(QStringLiteral("Records")) >= stopAtRecords)
                    return double(clock.elapsed()) / 1000.0;
                continue;
            }
            if (settled() || due) {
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
