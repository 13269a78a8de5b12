// The web station's data endpoints under load, on SQLite and (when VALCORIN_TEST_PG_PORT names a
// server) PostgreSQL:
//   - GET /api/overview for 200 systems of 20 sensors, 50 clients at once (each with a session of
//     its own): p50 and p99;
//   - GET /api/history of a year of minutes of one sensor (525,600 rows) on a 2000-pixel plot:
//     time to the first byte;
//   - GET /api/history.csv of the same year, for machines and for spreadsheets: rows a second.
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "station/Station.h"
#include "station/accounts/Passwords.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Writes 200 systems of 20 sensors, each sensor with a live reading, then a year of minute records
// for sensor 1 of SN00001 only, all in one transaction that is committed only at the end; the
// first failed write returns false without a commit.
bool fill(db::DbConnection& c) {
    const QString sensorSql = QStringLiteral(
        "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_Sensorname, "
        "SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeI_Used) VALUES "
        "(?,?,?,?,?,?,?,?,?)");
    const QString liveSql = QStringLiteral(
        "INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber, SeCC_Currvalue, "
        "SeCC_Outofbounds, SeCC_Notpowered, SeCC_Alarmcondition) VALUES (?,?,?,?,?,?)");
    if (!c.beginTransaction())
        return false;
    for (int s = 1; s <= 200; ++s) {
        // Serials are zero-padded to five digits, so s = 7 gives "SN00007" and system 1 is
        // SN00001, the one the history requests name.
        const QString serial = QStringLiteral("SN%1").arg(s, 5, 10, QLatin1Char('0'));
        if (!c.write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                                    "SyI_Online, SyI_Used) VALUES (?,?,?,?,?)"),
                     {serial, QStringLiteral("Σύστημα %1").arg(s), QStringLiteral("VALCORIN-1F"), 1, 1}))
            return false;
        for (int n = 1; n <= 20; ++n) {
            // Each sensor has type 3 and limits 2.0 to 8.0, and its live value is n / 10 + 4, so
            // sensor 20 reads 6.0, inside its limits.
            if (!c.write(sensorSql,
                         {serial, n, 3, QStringLiteral("Θάλαμος %1").arg(n), 8.0f, 2.0f, 1, 1, 1}) ||
                !c.write(liveSql, {serial, n, float(n) / 10.0f + 4.0f, 0, 0, 0}))
                return false;
        }
    }
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    // Records go in 200 rows to a statement, each row six binds, so 1,200 binds a statement;
    // 525,600 / 200 = 2,628 statements, and the last batch is exactly full.
    constexpr int PerStatement = 200;
    QString sql =
        QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, "
                       "Rec_Value, Rec_Sensortype, Rec_SensRecSN) VALUES (?,?,?,?,?,?)");
    for (int i = 1; i < PerStatement; ++i)
        sql += QStringLiteral(",(?,?,?,?,?,?)");
    for (int i = 0; i < 525600; i += PerStatement) {
        QVariantList binds;
        // Row j is minute j after the start, numbered j + 1, with value (j × 7919) % 300 / 10,
        // between 0.0 and 29.9; for j = 1, 7919 % 300 = 119 gives 11.9.
        for (int j = i; j < i + PerStatement; ++j)
            binds << QStringLiteral("SN00001") << 1 << start.addSecs(60 * j)
                  << float((j * 7919) % 300) / 10.0f << 3 << j + 1;
        if (!c.write(sql, binds))
            return false;
    }
    return c.commit();
}

// One client on a kept-alive connection, asking again as soon as an answer is whole.
class Client : public QObject {
public:
    // Builds the request once, with the session cookie and gzip accepted; the first request is
    // sent on connection, and each answer read triggers the next until left_ reaches zero. The
    // running counter is shared by all clients and only decremented.
    Client(quint16 port, QByteArray cookie, int requests, QList<double>* latencies, int* running)
        : request_("GET /api/overview HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\nCookie: " +
                   cookie + "\r\n\r\n")
        , left_(requests)
        , latencies_(latencies)
        , running_(running) {
        connect(&socket_, &QTcpSocket::connected, this, &Client::ask);
        connect(&socket_, &QTcpSocket::readyRead, this, &Client::read);
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

private:
    // The clock restarts just before the write, so a latency runs from the request leaving until
    // its whole body has arrived.
    void ask() {
        buffer_.clear();
        clock_.start();
        socket_.write(request_);
    }
    void read() {
        buffer_ += socket_.readAll();
        // Nothing is measured until the header block has ended.
        const qsizetype head = buffer_.indexOf("\r\n\r\n");
        if (head < 0)
            return;
        // The header name is found in a lowered copy, and the value is the text after its 15
        // characters up to the line end: "Content-Length: 512" gives 512, and the answer is whole
        // once the buffer holds head + 4 + 512 bytes.
        const qsizetype at = buffer_.toLower().indexOf("content-length:");
        const qsizetype length =
            buffer_.mid(at + 15, buffer_.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        if (buffer_.size() < head + 4 + length)
            return;
        latencies_->append(double(clock_.nsecsElapsed()) / 1e6);
        // After its last answer a client counts itself out of running and sends nothing more.
        if (--left_ > 0)
            ask();
        else
            --*running_;
    }
    QTcpSocket socket_;
    QByteArray request_, buffer_;
    QElapsedTimer clock_;
    qsizetype whole_ = -1;
    int left_;

    QList<double>* latencies_;
    int* running_;
};

// Opens the database, applying the station schema for PostgreSQL, fills it, adds the user "bench",
// starts the station on loopback, then measures the overview, the history and the CSV exports. A
// failure before the station runs prints why and skips this engine; a failed station start returns
// without output.
void run(const QString& engine, const db::ConnectionParameters& p) {
    db::DbConnection c;
    if (!c.open(p) ||
        (p.kind == db::DbKind::PostgreSql &&
         !db::RunSchemaScript(c.database(), db::StationSchemaScript(db::SchemaKind::PostgreSql)))) {
        std::printf("%s: the database does not open\n", qPrintable(engine));
        return;
    }
    QElapsedTimer filling;
    filling.start();
    if (!fill(c) ||
        !c.write(
            QStringLiteral(
                "INSERT INTO Station_Users (SU_Name, SU_Role, SU_Password, SU_Disabled) VALUES (?,?,?,?)"),
            {QStringLiteral("bench"), 1, station::passwords::Hash(QStringLiteral("bench-password")), 0})) {
        std::printf("%s: filling failed: %s\n", qPrintable(engine), qPrintable(c.lastError().description));
        return;
    }
    // A year of records has long been vacuumed by the server's autovacuum (hint bits, visibility
    // map); freshly written rows would make the first reads pay for that.
    if (p.kind == db::DbKind::PostgreSql && !c.write(QStringLiteral("VACUUM ANALYZE Records"), {}))
        std::printf("%s: VACUUM failed: %s\n", qPrintable(engine), qPrintable(c.lastError().description));
    std::printf("%s: filled in %.1f s\n", qPrintable(engine), double(filling.elapsed()) / 1000);

    station::StationSettings settings;
    settings.database = p;
    settings.listenAddress = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port, read back later through station.port().
    settings.listenPort = 0;
    station::Station station(settings);
    QString error;
    if (!station.start(&error))
        return;
    QNetworkAccessManager http;
    // Runs a local event loop until the reply finishes; the isFinished check after connecting
    // keeps a reply that already finished from blocking for good.
    auto wait = [](QNetworkReply* r) {
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!r->isFinished())
            loop.exec();
    };
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(station.port());
    QNetworkRequest login(QUrl(base + QStringLiteral("/api/login")));
    login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Every client a browser of its own, with its own session.
    std::vector<QNetworkReply*> logins;
    // All 50 logins are posted at once through one manager; each session cookie is then taken from
    // the first Set-Cookie entry in its name=value form, since the clients send it by hand on raw
    // sockets.
    for (int i = 0; i < 50; ++i)
        logins.push_back(http.post(login, R"({"user":"bench","password":"bench-password"})"));
    QList<QByteArray> cookies;
    for (QNetworkReply* in : logins) {
        wait(in);
        const auto set = in->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
        cookies.append(set.value(0).toRawForm(QNetworkCookie::NameAndValueOnly));
        in->deleteLater();
    }
    // The live feed's first reading.
    QEventLoop settle;
    // Events keep being processed for 1.5 s, so the station runs meanwhile.
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    QList<double> latencies;
    // One count per client; events are processed until every client has had its 40 answers, 2,000
    // latencies in all.
    int running = 50;
    std::vector<std::unique_ptr<Client>> clients;
    QElapsedTimer load;
    load.start();
    for (int i = 0; i < 50; ++i)
        clients.push_back(std::make_unique<Client>(station.port(), cookies[i], 40, &latencies, &running));
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::sort(latencies.begin(), latencies.end());
    // With 2,000 sorted latencies, p50 is entry 1,000 and p99 is entry 1,980.
    std::printf("%s: overview, 50 clients x 40 requests in %.2f s: p50 %.2f ms, p99 %.2f ms\n",
                qPrintable(engine), double(load.elapsed()) / 1000, latencies[latencies.size() / 2],
                latencies[int(latencies.size() * 0.99)]);
    clients.clear();

    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        // Stays −1 if the header signal never fires; it is set once, on the first metaDataChanged,
        // when the answer's headers arrive.
        double firstByte = -1;
        QNetworkReply* h = http.get(QNetworkRequest(QUrl(
            base + QStringLiteral(
                       "/api/history?serial=SN00001&sensors=1&from=2023-01-01T00:00:00&to=2023-12-31T23:59:59"
                       "&width=2000"))));
        QObject::connect(h, &QNetworkReply::metaDataChanged, [&] {
            if (firstByte < 0)
                firstByte = double(t.nsecsElapsed()) / 1e6;
        });
        wait(h);
        const QJsonObject o = QJsonDocument::fromJson(h->readAll()).object();
        // The points counted are the times of the first series in the JSON answer.
        std::printf("%s: history of 525,600 rows: first byte %.0f ms, %lld points\n", qPrintable(engine),
                    firstByte, qlonglong(o[QLatin1String("series")][0][QLatin1String("t")].toArray().size()));
        h->deleteLater();
    }
    // Both forms of the export: the machine's, and the spreadsheet's (read a day at a time).
    for (const char* format : {"machine", "spreadsheet"}) {
        QElapsedTimer t;
        t.start();
        QNetworkReply* csv = http.get(QNetworkRequest(
            QUrl(base +
                 QStringLiteral("/api/history.csv?serial=SN00001&sensors=1&from=2023-01-01&to=2024-01-01"
                                "&format=") +
                 QLatin1String(format))));
        qint64 lines = 0;
        // Newlines are counted as chunks arrive, then once more after the finish for what is left;
        // the rows reported are that count less one.
        QObject::connect(csv, &QIODevice::readyRead, [&] { lines += csv->readAll().count('\n'); });
        wait(csv);
        lines += csv->readAll().count('\n');
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        std::printf("%s: %s CSV of %lld rows in %.2f s: %.0f rows/s\n", qPrintable(engine), format, lines - 1,
                    seconds, double(lines - 1) / seconds);
        csv->deleteLater();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // libsodium is initialised before any password is hashed; failure ends the program with 1.
    if (sodium_init() < 0)
        return 1;
    // The SQLite file lives in a temporary directory removed when dir goes out of scope.
    QTemporaryDir dir;
    db::ConnectionParameters sqlite;
    sqlite.file = dir.filePath(QStringLiteral("bench.db"));
    if (!db::CreateDatabaseFile(sqlite.file))
        return 1;
    run(QStringLiteral("sqlite"), sqlite);
    // PostgreSQL runs only when a server is configured and the vc_station_bench database could be
    // made.
    if (const auto server = testenv::pgServer()) {
        if (testenv::createPgDatabase(*server, QStringLiteral("vc_station_bench"))) {
            db::ConnectionParameters pg;
            pg.kind = db::DbKind::PostgreSql;
            pg.dataSource = QStringLiteral("vc_station_bench");
            pg.serverIp = server->host;
            pg.serverPort = QString::number(server->port);
            run(QStringLiteral("postgresql"), pg);
        }
    }
    return 0;
}
