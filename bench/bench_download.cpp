// A full twenty-sensor backlog (all 204 pages of all 20 sensors) downloaded from a stand-in logger
// over loopback into SQLite, or into PostgreSQL with --postgresql (the server of
// VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh starts it). Cycles run
// back to back: the 500 ms pacing is left out. Reports records per second, the server thread's
// CPU time per system step (20 half pages read, their rows committed), and the peak memory.
//
//   bench_download [--postgresql] [pages]
#include "../tests/scan/ScanFixture.h"
#include "BenchWorld.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList args = QApplication::arguments().mid(1);
    const bool postgres = args.contains(QStringLiteral("--postgresql"));
    int pages = 204;
    for (const QString& a : args)
        pages = a.toInt() > 0 ? a.toInt() : pages;

    ScanFixture f;
    if (postgres) {
        f.app.db.close();
        if (!f.app.configurePostgresDatabase(QStringLiteral("vc_bench")) || !f.app.openDatabase()) {
            out << "no PostgreSQL server (set VALCORIN_TEST_PG_PORT)\n";
            return 1;
        }
    }
    SimThread sims;
    QElapsedTimer preload;
    preload.start();
    const quint16 port = sims.add(sim::LoggerSetup::TwentySensor(QStringLiteral("FULL-1")), pages);
    out << "backlog prepared in " << preload.elapsed() << " ms\n";
    f.registerSystem(sims.logger(0), 0, QStringLiteral("127.0.0.1:%1-115200").arg(port));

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
    const int records = f.count(QStringLiteral("Records"));
    const int events = f.count(QStringLiteral("Events_1"));
    std::vector<double> sorted(cpu.begin(), cpu.end());
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double c : cpu)
        total += c;
    out << (postgres ? "PostgreSQL" : "SQLite") << ": " << records << " records and " << events
        << " events in " << QString::number(seconds, 'f', 1)
        << " s = " << QString::number(records / seconds, 'f', 0) << " records/s over " << cpu.size()
        << " steps\n";
    out << "server CPU per step (ms): mean " << QString::number(total / cpu.size(), 'f', 2) << ", median "
        << QString::number(sorted[sorted.size() / 2], 'f', 2) << ", 95th "
        << QString::number(sorted[sorted.size() * 95 / 100], 'f', 2) << ", max "
        << QString::number(sorted.back(), 'f', 2) << "\n";
    out << "wall per step (ms): " << QString::number(1000.0 * seconds / cpu.size(), 'f', 2) << "\n";
    out << "peak memory of the process (server and simulator): " << QString::number(peakMemoryMiB(), 'f', 1)
        << " MiB\n";
    return 0;
}
