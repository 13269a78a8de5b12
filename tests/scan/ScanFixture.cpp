#include "ScanFixture.h"

#include "registry/SettingsImageLayout.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>

devlink::LinkTimings fastLink() {
    devlink::LinkTimings t;
    t.replyTimeoutMs = 150;
    t.replyTimeoutCommand3Ms = 300;
    t.ackTimeoutMs = 150;
    t.byteReplyTimeoutMs = 150;
    t.byteReplyTimeoutCommand3Ms = 300;
    t.blockRetryWaitMs = 10;
    t.byteRetryWaitMs = 10;
    t.connectAttemptMs = 150;
    return t;
}

ScanFixture::ScanFixture(scan::ScanTimings timings)
    : window(app.services)
    , link(
          app.windows,
          [this](int com) { return ptyPaths.value(com, QStringLiteral("/dev/null-com%1").arg(com)); },
          fastLink())
    , engine(app.db, link, window, clock, timings) {
    window.setScanControl(&engine);
    window.finishStartup();
    if (!app.configureFileDatabase() || !app.openDatabase())
        qFatal("cannot prepare the database");
}

ScanFixture::~ScanFixture() = default;

ScanFixture::SimLogger& ScanFixture::addLogger(const sim::LoggerSetup& setup, Transport transport,
                                               bool registerIt) {
    auto entry = std::make_unique<SimLogger>();
    entry->logger = std::make_unique<sim::Logger>(setup, clock.t);
    entry->transport = transport;
    QString aux;
    if (transport == Tcp) {
        auto server = std::make_unique<sim::TcpFrameServer>(*entry->logger);
        if (!server->listen())
            qFatal("cannot listen");
        entry->tcpPort = server->port();
        aux = QStringLiteral("127.0.0.1:%1-115200").arg(entry->tcpPort);
        entry->endpoint = std::move(server);
    } else {
        auto pty = std::make_unique<sim::PtyFrameEndpoint>(*entry->logger);
        QString error;
        if (!pty->open(&error))
            qFatal("cannot open a pseudo-terminal: %s", qPrintable(error));
        entry->comPort = static_cast<int>(ptyPaths.size()) + 1;
        ptyPaths.insert(entry->comPort, pty->devicePath());
        aux = QStringLiteral("%1-115200").arg(entry->comPort);
        entry->endpoint = std::move(pty);
    }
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
    const sim::LoggerSetup& s = logger.setup();
    bool ok = db::execute(
        app.db,
        QStringLiteral(
            "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, "
            "SyI_Commport, SyI_Aux1, SyI_Baudrate, SyI_Locationnumber, SyI_Systemname, SyI_Online, "
            "SyI_Used, SyI_SecurityPIN, SyI_EventsTable_Lastpagesn, "
            "SyI_EventsTable_Pagebyteswritt, SyI_EventsTable_LastrecSN) "
            "VALUES (?, ?, ?, ?, ?, ?, 0, ?, '', 0, 1, ?, 0, 0, 0)"),
        {s.serialNumber, s.model, s.softwareVersion, s.hardwareVersion, commport, aux, s.systemNumber,
         s.securityCode});
    const sim::SettingsMemory& settings = logger.settings();
    for (int j = 0; ok && j < logger.sensorCount(); ++j) {
        ok = db::execute(
            app.db,
            QStringLiteral(
                "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, "
                "SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeI_Used, "
                "SeI_RecordsTable_Lastpagesn, SeI_RecordsTable_Pagebyteswrit, SeI_RecordsTable_LastrecSN) "
                "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, 0, 0, 0)"),
            {s.serialNumber, j + 1, int(registry::DbSensorType(settings.sensorType(j))),
             QVariant(settings.maxLimit(j)), QVariant(settings.minLimit(j)), settings.flag(j, 1) ? 1 : 0,
             settings.flag(j, 2) ? 1 : 0, settings.sensorActive(j) ? 1 : 0});
    }
    for (int p = 1; ok && p <= logger.powerChannels(); ++p) {
        ok = db::execute(
            app.db,
            QStringLiteral(
                "INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername, "
                "PmI_Used) VALUES (?, ?, '', ?)"),
            {s.serialNumber, p, p == 1 || settings.powerMode() >= p - 1 ? 1 : 0});
    }
    return ok;
}

void ScanFixture::connect() {
    window.ConnectCommand();
}

void ScanFixture::cycle() {
    engine.SystemScan.stop();
    engine.NewTrmReqCheck.stop();
    engine.RunScanCycle();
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
