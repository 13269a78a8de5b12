#include "ScanFixture.h"

#include "app/Texts.h"
#include "sim/program/RegistrySql.h"
#include "support/ShrunkTimings.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>

ScanFixture::ScanFixture(scan::ScanTimings timings)
    : window(app.services)
    , link([this](int com) { return ptyPaths.value(com, QStringLiteral("/dev/null-com%1").arg(com)); },
           shrunkTimings())
    , engine(app.db, link, window, clock, timings) {
    window.setScanControl(&engine);
    if (!app.configureFileDatabase() || !app.openDatabase())
        qFatal("cannot prepare the database");
}

ScanFixture::~ScanFixture() = default;

ScanFixture::SimLogger& ScanFixture::addLogger(const sim::LoggerSetup& setup, Transport transport,
                                               bool registerIt) {
    auto entry = std::make_unique<SimLogger>();
    entry->logger = std::make_unique<sim::Logger>(setup, clock.t);
    entry->transport = transport;
    QString error;
    entry->peer = transport::Open(transport, *entry->logger, &error);
    if (!entry->peer)
        qFatal("cannot reach the stand-in logger: %s", qPrintable(error));
    entry->tcpPort = entry->peer->tcpPort;
    if (transport == Pty) {
        entry->comPort = static_cast<int>(ptyPaths.size()) + 1;
        ptyPaths.insert(entry->comPort, entry->peer->ptyPath);
    }
    const QString aux = entry->peer->address(entry->comPort);
    if (registerIt && !registerSystem(*entry->logger, transport == Tcp ? 0 : 1, aux))
        qFatal("cannot register the logger");
    loggers.push_back(std::move(entry));
    return *loggers.back();
}

void ScanFixture::addUnreachableSystem(const QString& serial) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    app.exec(QStringLiteral(
                 "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Commport, SyI_Aux1, SyI_Used, "
                 "SyI_Online) VALUES ('%1', 'VALCORIN-2', 0, '127.0.0.1:%2-115200', 1, 0)")
                 .arg(serial)
                 .arg(port));
}

bool ScanFixture::registerSystem(const sim::Logger& logger, int commport, const QString& aux) {
    for (const QString& statement : sim::RegistryInserts(logger, commport, aux)) {
        if (!app.exec(statement))
            return false;
    }
    return true;
}

void ScanFixture::connect() {
    // As start-up leaves the window: the registered systems in the grid, the button enabled.
    window.FillSystemsGrid(app::text::GridHeaderStart, true);
    window.finishStartup();
    window.ConnectCommand();
}

void ScanFixture::cycle() {
    engine.SystemScanTick();
}

int ScanFixture::drain(int limit) {
    const auto pending = [this] {
        for (const scan::ScanSystem& s : engine.systems()) {
            if (s.MorePending)
                return true;
        }
        return false;
    };
    int cycles = 0;
    while (pending() && cycles < limit) {
        cycle();
        ++cycles;
    }
    return cycles;
}

void ScanFixture::disconnect() {
    app.windows.answers.append(ui::Answer::Yes);
    window.ConnectCommand();
}

QVariant ScanFixture::value(const QString& sql) {
    QSqlQuery query(app.db.database());
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0);
}

QString ScanFixture::onlineCell(int system) const {
    const QTableWidgetItem* item = window.grid()->item(system, 8);
    if (item == nullptr)
        return {};
    return item->text() + (item->foreground().color() == Qt::red ? QStringLiteral(" red") : QString());
}

int ScanFixture::frames(int logger, quint8 command) {
    int n = 0;
    for (const QByteArray& frame : loggers[size_t(logger)]->layer().frames())
        n += quint8(frame[0]) == command ? 1 : 0;
    return n;
}
