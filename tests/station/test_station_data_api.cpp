#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "station/Station.h"
#include "station/accounts/Passwords.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <sodium.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

} // namespace

// The data endpoints over real HTTP, against a real station on SQLite and on PostgreSQL, with a
// database the test fills and where it plays the server's part.
class TestStationDataApi : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<db::DbConnection> db_;
    std::unique_ptr<station::Station> station_;
    QNetworkAccessManager http_;
    QByteArray cookie_, csrf_;
    int counter_ = 0;

    bool write(const QString& sql, const QVariantList& binds) {
        if (db_->write(sql, binds))
            return true;
        qWarning() << sql << db_->lastError().description;
        return false;
    }
    QList<QVariantList> rows(const QString& sql, const QVariantList& binds = {}) {
        QStringList columns;
        QList<QVariantList> out;
        if (!db_->read(sql, binds, &columns, &out))
            qWarning() << sql << db_->lastError().description;
        return out;
    }

    void addSystem(const QString& serial, const QString& name, int used) {
        QVERIFY(write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                                     "SyI_Online, SyI_Used) VALUES (?, ?, ?, ?, ?)"),
                      {serial, name, QStringLiteral("VALCORIN-1F"), 1, used}));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(write(
                QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                               "SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, "
                               "SeI_Maxlimitused, SeI_Minlimitused, SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                {serial, n, 3, QStringLiteral("Ψυγείο %1").arg(n), 8.5f, -2.5f, 1, 0, n == 3 ? 0 : 1}));
        QVERIFY(
            write(QStringLiteral("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, "
                                 "PmI_Powername, PmI_Used) VALUES (?, ?, ?, ?)"),
                  {serial, 1, QString(), 1}));
    }

    Answer call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(station_->port()).arg(path)));
        request.setRawHeader("Cookie", cookie_);
        request.setRawHeader("X-CSRF-Token", csrf_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = http_.sendCustomRequest(request, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(20000);
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return a;
    }

    static QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

private Q_SLOTS:
    void initTestCase_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void init() {
        QFETCH_GLOBAL(QString, engine);
        db::ConnectionParameters p;
        if (engine == u"sqlite") {
            p.file = dir_.filePath(QStringLiteral("site%1.db").arg(++counter_));
            QVERIFY(db::CreateDatabaseFile(p.file));
        } else {
            const auto server = testenv::pgServer();
            if (!server) {
                if (testenv::pgRequired())
                    QFAIL("no PostgreSQL server");
                QSKIP("no PostgreSQL server");
            }
            QVERIFY(testenv::createPgDatabase(*server, QStringLiteral("vc_station_data")));
            p.kind = db::DbKind::PostgreSql;
            p.dataSource = QStringLiteral("vc_station_data");
            p.serverIp = server->host;
            p.serverPort = QString::number(server->port);
        }
        db_ = std::make_unique<db::DbConnection>();
        QVERIFY(db_->open(p));
        if (engine != u"sqlite")
            QVERIFY(
                db::RunSchemaScript(db_->database(), db::StationSchemaScript(db::SchemaKind::PostgreSql)));
        QVERIFY(write(
            QStringLiteral("INSERT INTO Station_Users (SU_Name, SU_Role, SU_Password, SU_Disabled) "
                           "VALUES (?, ?, ?, ?)"),
            {QStringLiteral("maria"), 2, station::passwords::Hash(QStringLiteral("correct horse")), 0}));

        station::StationSettings settings;
        settings.database = p;
        settings.listenAddress = QHostAddress::LocalHost;
        settings.listenPort = 0;
        settings.pingTimeoutSeconds = 1;
        settings.maxHistoryDays = 400;
        station::StationTimings timings;
        timings.data.livePoll = 50ms;
        timings.data.pingPause = 50ms;
        timings.data.requestPoll = 50ms;
        timings.data.requestUnanswered = 300ms;
        station_ = std::make_unique<station::Station>(settings, timings);
        QString error;
        QVERIFY2(station_->start(&error), qPrintable(error));

        const Answer login =
            call("POST", QStringLiteral("/api/login"), R"({"user":"maria","password":"correct horse"})");
        QCOMPARE(login.status, 200);
        csrf_ = login.json()[QLatin1String("csrf")].toString().toLatin1();
        // The cookie the station set, as the browser sends it back.
        QNetworkRequest probe(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(station_->port())));
        const auto cookies = http_.cookieJar()->cookiesForUrl(probe.url());
        QVERIFY(!cookies.isEmpty());
        cookie_ = cookies.first().toRawForm(QNetworkCookie::NameAndValueOnly);
    }

    void cleanup() {
        station_.reset();
        db_.reset();
        http_.setCookieJar(new QNetworkCookieJar(&http_));
    }

    // Only systems, sensors and channels in use; live fields null where the server wrote no row; a
    // name that looks like markup comes back as that text.
    void overviewShowsTheSystemsInUse() {
        addSystem(QStringLiteral("S1"), QStringLiteral("<script>"), 1);
        addSystem(QStringLiteral("S0"), QStringLiteral("removed"), 0);
        QVERIFY(write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                     "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                     "SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?)"),
                      {QStringLiteral("S1"), 1, 21.3f, 0, 0, 1}));
        QVERIFY(write(
            QStringLiteral("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, "
                           "SyF_Faultinfo) VALUES (?, ?, ?), (?, ?, ?)"),
            {QStringLiteral("S1"), 0, QStringLiteral("4"), QStringLiteral("S1"), 1, QStringLiteral("2")}));
        // A reading may fall between the test's inserts: wait for one that holds them all.
        QJsonObject overview;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(overview = call("GET", QStringLiteral("/api/overview")).json())[QLatin1String(
                "systems")][0][QLatin1String("sensors")][0][QLatin1String("value")]
                    .isNull() &&
                overview[QLatin1String("systems")][0][QLatin1String("faults")].toInt() == 2,
            5000);
        QCOMPARE(overview[QLatin1String("database")].toString(), QStringLiteral("ok"));
        const QJsonArray systems = overview[QLatin1String("systems")].toArray();
        QCOMPARE(systems.size(), 1);
        const QJsonObject s1 = systems[0].toObject();
        QCOMPARE(s1[QLatin1String("name")].toString(), QStringLiteral("<script>"));
        QCOMPARE(s1[QLatin1String("faults")].toInt(), 2);
        QVERIFY(s1[QLatin1String("alarm")].isNull());
        const QJsonArray sensors = s1[QLatin1String("sensors")].toArray();
        QCOMPARE(sensors.size(), 2);
        QCOMPARE(sensors[0][QLatin1String("value")].toDouble(), 21.3);
        QCOMPARE(sensors[0][QLatin1String("alarm")].toInt(), 1);
        QCOMPARE(sensors[0][QLatin1String("max")].toDouble(), 8.5);
        QVERIFY(sensors[1][QLatin1String("value")].isNull());
        QCOMPARE(s1[QLatin1String("power")].toArray().size(), 1);
        QCOMPARE(call("GET", QStringLiteral("/api/systems/S1")).json()[QLatin1String("name")].toString(),
                 QStringLiteral("<script>"));
        QCOMPARE(call("GET", QStringLiteral("/api/systems/S0")).status, 404);

        const QJsonObject faults = call("GET", QStringLiteral("/api/faults")).json();
        QCOMPARE(faults[QLatin1String("faults")].toArray().size(), 2);
        QCOMPARE(faults[QLatin1String("faults")][1][QLatin1String("text")].toString(),
                 QStringLiteral("Βλάβη αισθητήρα 2"));
    }

    // The live stream tells of the overview at once and of a change within the poll; the overview
    // then holds the change.
    void liveStreamPushesChanges() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/live").arg(station_->port())));
        request.setRawHeader("Cookie", cookie_);
        QNetworkReply* live = http_.get(request);
        QByteArray stream;
        connect(live, &QIODevice::readyRead, this, [&] { stream += live->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(stream.contains("event: overview\ndata: {\"version\":"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(call("GET", QStringLiteral("/api/overview")).body.contains("\"Α\""), 5000);
        const qsizetype versions = stream.count("event: overview");
        QVERIFY(write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                     "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                     "SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?)"),
                      {QStringLiteral("S1"), 2, -17.25f, 0, 0, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(call("GET", QStringLiteral("/api/overview")).body.contains("-17.25"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(stream.count("event: overview") > versions, 2000);
        QVERIFY(stream.contains("event: liveness\ndata: {"));
        live->abort();
        live->deleteLater();
    }

    // The station keeps a ping row pending; served, the server is alive; unserved past the time-out,
    // silent.
    void livenessFollowsThePingRow() {
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(QStringLiteral("SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served=?"), {0})
                .value(0)
                .value(0)
                .toInt(),
            1, 5000);
        QCOMPARE(call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("server")].toString(),
                 QStringLiteral("unknown"));
        QVERIFY(write(QStringLiteral("UPDATE Terminal_Ping_Requests SET TrmPingReq_Served=?"), {1}));
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("server")].toString(),
            QStringLiteral("alive"), 5000);
        QVERIFY(!call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("lastServed")].isNull());
        // The served row is taken away where it can be found again (an SQLite row keeps its place; a
        // PostgreSQL row served has moved and stays until the server's next start).
        if (db_->kind() == db::DbKind::File)
            QTRY_COMPARE_WITH_TIMEOUT(
                rows(QStringLiteral("SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served=?"),
                     {1})
                    .value(0)
                    .value(0)
                    .toInt(),
                0, 5000);
        // The next row, placed after the pause, is left waiting.
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("server")].toString(),
            QStringLiteral("silent"), 5000);
        QCOMPARE(
            rows(QStringLiteral("SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served=?"), {0})
                .value(0)
                .value(0)
                .toInt(),
            1);
    }

    // A week of minutes with one excursion, on a 100-pixel plot: reduced, and the excursion kept.
    void historyKeepsExcursions() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        const QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
        QVERIFY(db_->beginTransaction());
        for (int i = 0; i < 7 * 1440; i += 10) {
            QString sql = QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                                         "Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN) VALUES ");
            QVariantList binds;
            for (int j = i; j < i + 10; ++j) {
                sql += j > i ? QStringLiteral(",(?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?)");
                binds << QStringLiteral("S1") << 1 << start.addSecs(60 * j)
                      << (j == 5000 ? 99.5f : float(j % 10) / 10.0f + 4.0f) << 3 << j + 1;
            }
            QVERIFY(write(sql, binds));
        }
        QVERIFY(db_->commit());
        const Answer a =
            call("GET", QStringLiteral("/api/history?serial=S1&sensors=1,2&from=2024-03-01T00:00:00"
                                       "&to=2024-03-08T00:00:00&width=100"));
        QCOMPARE(a.status, 200);
        const QJsonObject h = a.json();
        QVERIFY(h[QLatin1String("reduced")].toBool());
        const QJsonObject s = h[QLatin1String("series")][0].toObject();
        const QJsonArray t = s[QLatin1String("t")].toArray(), v = s[QLatin1String("v")].toArray();
        QVERIFY(t.size() <= 200 && t.size() > 100);
        QCOMPARE(t.size(), v.size());
        double top = 0;
        qint64 topAt = 0;
        for (int i = 0; i < v.size(); ++i) {
            if (v[i].toDouble() > top) {
                top = v[i].toDouble();
                topAt = qint64(t[i].toDouble());
            }
            QVERIFY(i == 0 || t[i].toDouble() >= t[i - 1].toDouble());
        }
        QCOMPARE(top, 99.5);
        QCOMPARE(topAt, start.addSecs(60 * 5000).toSecsSinceEpoch());
        QCOMPARE(s[QLatin1String("maxUsed")].toBool(), true);
        QCOMPARE(h[QLatin1String("series")][1][QLatin1String("t")].toArray().size(), 0);

        // An hour holds 61 rows with both its ends (and one in its middle, where the period is cut
        // for reading in parts): they come back as they are, each once.
        const QJsonObject hour =
            call("GET", QStringLiteral("/api/history?serial=S1&sensors=1&from=2024-03-01T00:00:00"
                                       "&to=2024-03-01T01:00:00&width=100"))
                .json();
        QVERIFY(!hour[QLatin1String("reduced")].toBool());
        const QJsonArray hourT = hour[QLatin1String("series")][0][QLatin1String("t")].toArray();
        QCOMPARE(hourT.size(), 61);
        for (int i = 0; i < hourT.size(); ++i)
            QCOMPARE(qint64(hourT[i].toDouble()), start.addSecs(60 * i).toSecsSinceEpoch());
        QCOMPARE(hour[QLatin1String("series")][0][QLatin1String("v")][7].toDouble(), 4.7);

        // The export: every row, in order, the values as the database holds them.
        const Answer csv = call("GET", QStringLiteral("/api/history.csv?serial=S1&sensors=1&from=2024-03-01"
                                                      "&to=2024-03-08T00:00:00"));
        QCOMPARE(csv.status, 200);
        QList<QByteArray> lines = csv.body.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.takeFirst(), QByteArray("serial,sensor,time,value,sensortype,number\r"));
        const auto expected =
            rows(QStringLiteral("SELECT Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, CAST(Rec_Datetime AS "
                                "TEXT), CAST(Rec_Value AS TEXT), "
                                "Rec_Sensortype, Rec_SensRecSN FROM Records ORDER BY Rec_SensRecSN"));
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QStringList fields;
            for (const QVariant& f : expected[i])
                fields << f.toString();
            QCOMPARE(QString::fromUtf8(lines[i]), fields.join(u',') + u'\r');
        }
    }

    void badInput_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString h = QStringLiteral("/api/history?serial=%1&sensors=%2&from=%3&to=%4&width=%5");
        auto history = [&](const char* serial, const char* sensors, const char* from, const char* to,
                           const char* width) {
            return h.arg(QLatin1String(serial), QLatin1String(sensors), QLatin1String(from),
                         QLatin1String(to), QLatin1String(width));
        };
        QTest::newRow("reversed period")
            << QByteArray("GET") << history("S1", "1", "2024-03-02", "2024-03-01", "500") << QByteArray()
            << 400;
        QTest::newRow("empty period")
            << QByteArray("GET") << history("S1", "1", "2024-03-02", "2024-03-02", "500") << QByteArray()
            << 400;
        QTest::newRow("period over the limit")
            << QByteArray("GET") << history("S1", "1", "2023-01-01", "2024-03-01", "500") << QByteArray()
            << 400;
        QTest::newRow("sensor 0") << QByteArray("GET")
                                  << history("S1", "0", "2024-03-01", "2024-03-02", "500") << QByteArray()
                                  << 400;
        QTest::newRow("sensors not a list")
            << QByteArray("GET") << history("S1", "1;2", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 400;
        QTest::newRow("width too small")
            << QByteArray("GET") << history("S1", "1", "2024-03-01", "2024-03-02", "99") << QByteArray()
            << 400;
        QTest::newRow("unknown system")
            << QByteArray("GET") << history("S9", "1", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 404;
        QTest::newRow("unknown sensor")
            << QByteArray("GET") << history("S1", "7", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 404;
        QTest::newRow("csv of an unknown system")
            << QByteArray("GET")
            << QStringLiteral("/api/history.csv?serial=S9&sensors=1&from=2024-03-01&to=2024-03-02")
            << QByteArray() << 404;
        QTest::newRow("events limit")
            << QByteArray("GET") << QStringLiteral("/api/events?limit=1001") << QByteArray() << 400;
        QTest::newRow("ack not JSON")
            << QByteArray("POST") << QStringLiteral("/api/events/ack") << QByteArray("events") << 400;
        QTest::newRow("ack too large")
            << QByteArray("POST") << QStringLiteral("/api/events/ack") << QByteArray(20000, ' ') << 413;
        QTest::newRow("code of 3 digits")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S1","type":2,"code":"123","on":true})") << 400;
        QTest::newRow("request to an unknown system")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S9","type":2,"code":"1234","on":true})") << 404;
        QTest::newRow("request to a removed system")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S0","type":2,"code":"1234","on":true})") << 404;
        QTest::newRow("request to a sensor not in use")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S1","type":3,"code":"1234","sensor":3,"on":true})") << 404;
        QTest::newRow("unknown request id")
            << QByteArray("GET") << QStringLiteral("/api/requests/abc") << QByteArray() << 404;
    }
    void badInput() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        addSystem(QStringLiteral("S0"), QStringLiteral("Β"), 0);
        const Answer a = call(method, path, body);
        QCOMPARE(a.status, status);
        QVERIFY(!a.json()[QLatin1String("error")].toString().isEmpty());
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Terminal_Requests")).value(0).value(0).toInt(), 0);
    }

    void eventsFilterAndAck() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        addSystem(QStringLiteral("S2"), QStringLiteral("Β"), 1);
        const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
        for (int i = 1; i <= 5; ++i)
            for (const char* serial : {"S1", "S2"})
                QVERIFY(write(
                    QStringLiteral("INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_EventSource, "
                                   "Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, "
                                   "Event_Ack, Event_SystemEventSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {QLatin1String(serial), 4, start.addSecs(60 * i), 25.4f, 1, 3, i == 1 ? 1 : 0, i}));
        QJsonObject page = call("GET", QStringLiteral("/api/events?serial=S1&ack=0&limit=3")).json();
        QJsonArray events = page[QLatin1String("events")].toArray();
        QCOMPARE(events.size(), 3);
        QVERIFY(page[QLatin1String("more")].toBool());
        QCOMPARE(events[0][QLatin1String("number")].toInt(), 5);
        QCOMPARE(events[0][QLatin1String("time")].toString(), QStringLiteral("2024-05-01T08:05:00"));
        QCOMPARE(events[0][QLatin1String("text")].toString(),
                 QStringLiteral("Αισθητήρας 4: συναγερμός, τιμή 25.4"));
        page = call("GET", QStringLiteral("/api/events?serial=S1&ack=0&limit=3&before=3")).json();
        QCOMPARE(page[QLatin1String("events")].toArray().size(), 1);
        QVERIFY(!page[QLatin1String("more")].toBool());
        QCOMPARE(
            call("GET", QStringLiteral("/api/events?ack=1")).json()[QLatin1String("events")].toArray().size(),
            2);

        const QByteArray ack =
            R"({"events":[{"serial":"S1","number":4},{"serial":"S1","number":1},{"serial":"S2","number":4}]})";
        Answer a = call("POST", QStringLiteral("/api/events/ack"), ack);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()[QLatin1String("acknowledged")].toInt(), 2);
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Events_1 WHERE Event_Ack=?"), {1})
                     .value(0)
                     .value(0)
                     .toInt(),
                 4);
        QCOMPARE(
            rows(QStringLiteral("SELECT SL_User, SL_Serial, SL_Details FROM Station_Log WHERE SL_Action=? "
                                "ORDER BY SL_Serial"),
                 {QStringLiteral("ack")}),
            (QList<QVariantList>{{QStringLiteral("maria"), QStringLiteral("S1"), QStringLiteral("4")},
                                 {QStringLiteral("maria"), QStringLiteral("S2"), QStringLiteral("4")}}));
        QCOMPARE(call("POST", QStringLiteral("/api/events/ack"), ack)
                     .json()[QLatin1String("acknowledged")]
                     .toInt(),
                 0);
    }

    // The row carries exactly what the server parses; the test completes it as the server would, and
    // the station reads the reply, removes its row and keeps the code out of its log.
    void requestsReachTheServerAndTheirReplyComesBack() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        const QList<QPair<QByteArray, QString>> asked{
            {R"({"serial":"S1","type":1,"code":"90817","state":7})", QStringLiteral("90817;7")},
            {R"({"serial":"S1","type":2,"code":"90817","on":true})", QStringLiteral("90817;1")},
            {R"({"serial":"S1","type":3,"code":"90817","sensor":2,"on":false})", QStringLiteral("90817;2;0")},
        };
        QStringList ids;
        for (const auto& [body, attributes] : asked) {
            const Answer a = call("POST", QStringLiteral("/api/requests"), body);
            QCOMPARE(a.status, 202);
            ids << a.json()[QLatin1String("id")].toString();
            QVERIFY(a.body.indexOf("90817") < 0);
        }
        const auto placed = rows(
            QStringLiteral("SELECT TrmReq_SyI_Serialnumber, TrmReq_Requesttype, TrmReq_Attributes, "
                           "TrmReq_Requestcompleted FROM Terminal_Requests ORDER BY TrmReq_Requesttype"));
        QCOMPARE(placed.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(placed[i], (QVariantList{QStringLiteral("S1"), i + 1, asked[i].second, 0}));
        QCOMPARE(
            call("GET", QStringLiteral("/api/requests/") + ids[0]).json()[QLatin1String("state")].toString(),
            QStringLiteral("pending"));

        // The server answers the relay and the sensor; the alarm stays unanswered.
        QVERIFY(write(
            QStringLiteral("UPDATE Terminal_Requests SET TrmReq_Requestreply=?, TrmReq_Requestcompleted=? "
                           "WHERE TrmReq_Requesttype=?"),
            {1, 1, 2}));
        QVERIFY(write(
            QStringLiteral("UPDATE Terminal_Requests SET TrmReq_Requestreply=?, TrmReq_Requestcompleted=? "
                           "WHERE TrmReq_Requesttype=?"),
            {2, 1, 3}));
        QJsonObject relay;
        QTRY_COMPARE_WITH_TIMEOUT(
            (relay = call("GET", QStringLiteral("/api/requests/") + ids[1]).json())[QLatin1String("state")]
                .toString(),
            QStringLiteral("answered"), 5000);
        QCOMPARE(relay[QLatin1String("reply")].toInt(), 1);
        QCOMPARE(relay[QLatin1String("text")].toString(), QStringLiteral("Η εντολή εκτελέστηκε."));
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/requests/") + ids[2]).json()[QLatin1String("reply")].toInt(), 2,
            5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/requests/") + ids[0]).json()[QLatin1String("state")].toString(),
            QStringLiteral("unanswered"), 5000);
        QCOMPARE(rows(QStringLiteral("SELECT TrmReq_Requesttype FROM Terminal_Requests")),
                 (QList<QVariantList>{{1}}));

        const auto log = rows(QStringLiteral("SELECT SL_Action, SL_Serial, SL_Details FROM Station_Log WHERE "
                                             "SL_Action<>? ORDER BY SL_Action, SL_Details"),
                              {QStringLiteral("login")});
        QCOMPARE(log.size(), 5);
        for (const QVariantList& line : log)
            QVERIFY2(!line[2].toString().contains(u"90817"), qPrintable(line[2].toString()));
        QCOMPARE(log[0][2].toString(), QStringLiteral("reply 1"));
        QCOMPARE(log[1][2].toString(), QStringLiteral("reply 2"));
    }
};

QTEST_GUILESS_MAIN(TestStationDataApi)
#include "test_station_data_api.moc"
