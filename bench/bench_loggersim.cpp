// How fast the logger simulator is: preparing a full backlog, and serving frames on loopback.
//
//   bench_loggersim [seconds]
//
// 1. Preloads all 204 pages of all 20 sensor rings of a twenty-sensor logger (about 822,000
//    samples, the newest page of each ring half full) and reports the time taken.
// 2. Starts valcorin-loggersim on a TCP port of 127.0.0.1 and, for the given seconds (default 3),
//    sends identify, live status and half-page requests one after the other, each as soon as the
//    answer to the previous one is complete; reports frames per second and the answer times.
#include "base/Clock.h"
#include "codec/Frame.h"
#include "sim/logger/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QByteArray request(quint8 command, std::initializer_list<int> parameters = {}) {
    QByteArray f(1, char(command));
    for (int p : parameters)
        f.append(char(p));
    devlink::CompleteFrame(f, int(f.size()));
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3.0;

    // 1. Backlog.
    sim::Logger logger(sim::LoggerSetup::TwentySensor(QStringLiteral("BENCH-1")), base::SystemClock().now());
    QElapsedTimer timer;
    timer.start();
    logger.preloadBacklog(204);
    const qint64 preloadMs = timer.elapsed();
    int full = 0;
    for (int c = 0; c < 20; ++c)
        full += logger.records(c).full() ? 1 : 0;
    const qint64 samples = 20 * (204 * (15 + 11 * 17) - (15 + 11 * 17) / 2);
    out << "backlog: " << full << " of 20 sensor rings full (204 pages, " << samples << " samples) in "
        << preloadMs << " ms" << Qt::endl;

    // 2. Frames on loopback.
    QProcess sim;
    sim.start(QStringLiteral(LOGGERSIM_PATH),
              {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--backlog"),
               QStringLiteral("204"), QStringLiteral("--speedup"), QStringLiteral("0")});
    QByteArray printed;
    while (!printed.contains("READY") && sim.waitForReadyRead(10000))
        printed += sim.readAllStandardOutput();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("tcp=127\\.0\\.0\\.1:(\\d+)")).match(QString::fromLatin1(printed));
    if (!m.hasMatch()) {
        out << "valcorin-loggersim did not start: " << printed << Qt::endl;
        return 1;
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m.captured(1).toInt()));
    if (!socket.waitForConnected(5000)) {
        out << "no connection" << Qt::endl;
        return 1;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const std::vector<QByteArray> frames = {request(7), request(21), request(3, {0, 0, 0, 17, 0}),
                                            request(3, {5, 8, 1, 100, 0})};
    std::vector<qint64> micros;
    QElapsedTimer total;
    total.start();
    QElapsedTimer one;
    for (size_t i = 0; total.elapsed() < qint64(seconds * 1000); ++i) {
        const QByteArray& f = frames[i % frames.size()];
        const qint64 expected = devlink::ReplyLength(quint8(f[0])) + 1;
        one.start();
        socket.write(f);
        qint64 got = 0;
        while (got < expected) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000)) {
                out << "no answer" << Qt::endl;
                return 1;
            }
            got += socket.readAll().size();
        }
        micros.push_back(one.nsecsElapsed() / 1000);
    }
    const double elapsedS = double(total.nsecsElapsed()) / 1e9;
    std::sort(micros.begin(), micros.end());
    auto percentile = [&](double p) {
        return micros[std::min(micros.size() - 1, size_t(p * double(micros.size())))];
    };
    qint64 sum = 0;
    for (qint64 us : micros)
        sum += us;
    out << "frames: " << micros.size() << " in " << elapsedS
        << " s = " << qRound(double(micros.size()) / elapsedS) << " frames/s (identify, status, half pages)"
        << Qt::endl;
    out << "answer time (us): mean " << sum / qint64(micros.size()) << ", median " << percentile(0.5)
        << ", p99 " << percentile(0.99) << ", max " << micros.back() << Qt::endl;
    socket.disconnectFromHost();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
