#pragma once

#include "app/window/Mainfrm.h"
#include "devlink/DeviceLink.h"
#include "scan/ScanEngine.h"
#include "sim/logger/Logger.h"
#include "support/AppFixture.h"
#include "support/TransportFixture.h"

#include <QMap>

#include <memory>
#include <vector>

// The clock of the tests: it stands still unless a test moves it.
struct FakeClock final : base::Clock {
    QDateTime t = base::naive(QDate(2026, 5, 4), QTime(10, 0));
    QDateTime now() const override { return t; }
};

// The real scan of the server: main window, device link and scan engine on a private database,
// with stand-in loggers on TCP listeners and pseudo-terminals.
struct ScanFixture {
    using Transport = transport::Kind;
    static constexpr Transport Tcp = transport::Tcp;
    static constexpr Transport Pty = transport::Pty;

    // A stand-in logger and its way in.
    struct SimLogger {
        std::unique_ptr<sim::Logger> logger;
        std::unique_ptr<transport::Endpoint> peer;
        Transport transport = Tcp;
        int comPort = 0;     // serial: the COM number it answers on
        quint16 tcpPort = 0; // network: the device server port
        sim::FrameLayer& layer() { return peer->layer(); }
        sim::FrameEndpoint& endpoint() { return *peer->endpoint; }
    };

    explicit ScanFixture(scan::ScanTimings timings = {});
    ~ScanFixture();

    // A logger on a new TCP listener or pseudo-terminal, registered in Systems_Info,
    // Sensors_Info and Powermonitoring_Info like the registration would. False on failure.
    SimLogger& addLogger(const sim::LoggerSetup& setup, Transport transport, bool registerIt = true);
    // A registered system that nobody answers for (a device server port where nothing listens).
    void addUnreachableSystem(const QString& serial);
    bool registerSystem(const sim::Logger& logger, int commport, const QString& aux);

    // Presses Connect (the first cycle runs inside) / runs one more cycle as the SystemScan tick does.
    void connect();
    void cycle();
    // Runs cycles until no system has memory pages left to read (at most `limit`); the count.
    int drain(int limit = 2000);
    // Presses Disconnect and confirms it.
    void disconnect();

    int count(const QString& tableAndCondition) { return app.count(tableAndCondition); }
    QVariant value(const QString& sql);
    QString onlineCell(int system) const;
    int frames(int logger, quint8 command);

    AppFixture app;
    FakeClock clock;
    app::Mainfrm window;
    devlink::DeviceLink link;
    scan::ScanEngine engine;
    std::vector<std::unique_ptr<SimLogger>> loggers;
    QMap<int, QString> ptyPaths; // COM n -> device path
};

// Every command a logger answers during a scan.
inline constexpr quint8 ScanCommands[] = {7, 21, 22, 23, 24, 25, 3};
// The logger answers every scan command, but delayMs late.
void answerLate(sim::FrameLayer& layer, int delayMs);

// What the database holds of a logger's history, against what the logger holds.
namespace history {

struct StoredRecord {
    QDateTime time;
    float value = 0;
    int type = 0;
    int number = 0;
};
QList<StoredRecord> stored(ScanFixture& f, const QString& serial, int sensor);

// The Records rows of every active sensor equal, row for row, what the logger holds; the running
// numbers go 1, 2, 3, … without a gap. With rolledOut, the logger may since have overwritten pages
// that were read: those rows come first.
void compareRecords(ScanFixture& f, const sim::Logger& logger, bool rolledOut = false);
// No row of the live, fault, record or event tables names the serial number.
void nothingStored(ScanFixture& f, const QString& serial);
// The Events_1 rows equal the logger's event log, numbered 1, 2, 3, ….
void compareEvents(ScanFixture& f, const sim::Logger& logger);

} // namespace history
