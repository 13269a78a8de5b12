// The server's own time per system step of a scan with nothing new to download, for N network
// systems (N = 1, 10, 100 by default): the CPU time of the server thread per step (the loggers
// answer from another thread; link waits and the pacing between cycles are not CPU time), and the
// wall time per step including the loopback exchanges.
//
//   bench_scan [N ...]
#include "../tests/scan/ScanFixture.h"
#include "BenchWorld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTextStream out(stdout);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {1, 10, 100};

    out << "systems  cycles  server CPU per step (ms)  wall per step (ms)  statements: 4 commands per step\n";
    for (int n : sizes) {
        ScanFixture f;
        SimThread sims;
        for (int i = 0; i < n; ++i) {
            const quint16 port = sims.add(
                sim::LoggerSetup::TwentySensor(QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0'))), 0);
            f.registerSystem(sims.logger(size_t(i)), 0, QStringLiteral("127.0.0.1:%1-115200").arg(port));
        }
        f.connect();
        f.drain();
        const int cycles = std::max(5, 500 / n);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        for (int c = 0; c < cycles; ++c)
            f.cycle();
        const double cpu = threadCpuMs() - cpu0;
        const double steps = double(cycles) * n;
        int online = 0;
        for (const scan::ScanSystem& s : f.engine.systems())
            online += s.LinkState == scan::LinkState::Online ? 1 : 0;
        out << QStringLiteral("%1  %2  %3  %4  (%5 online)\n")
                   .arg(n, 7)
                   .arg(cycles, 6)
                   .arg(cpu / steps, 25, 'f', 3)
                   .arg(double(wall.elapsed()) / steps, 18, 'f', 3)
                   .arg(online);
        out.flush();
    }
    out << "peak memory: " << QString::number(peakMemoryMiB(), 'f', 1) << " MiB\n";
    return 0;
}
