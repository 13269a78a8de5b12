/*
 * Runs the station's data endpoints over real HTTP on loopback, once on an SQLite file and once on
 * PostgreSQL, with the test writing rows directly into the shared database in the server's place.
 * For each test function, init makes a fresh database, stores one hashed account and calls
 * startStation, which builds the station with short cadences, logs in and keeps the session cookie
 * and CSRF token for call. Each test then seeds rows through write or addSystem, calls endpoints
 * through call or a raw reply, and checks JSON, CSV, PDF text or Audit_Trail rows read back
 * through rows and trail. cleanup destroys the station before its database connection.
 */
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
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <sodium.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// One HTTP reply reduced to its status and raw body; json() parses the body on demand, and a body
// that is not a JSON object yields an empty object, so later key lookups give undefined values
// rather than failing.
struct Answer {
    // Stays 0 when the reply carries no HTTP status, such as when call gives up waiting before the
    // station answers.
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
    // The test's own connection to the station's database, used to seed and read rows in the
    // server's place; opened in init and released in cleanup only after the station.
    std::unique_ptr<db::DbConnection> db_;
    // Kept from init so startStation can restart a station on the same database, as auditVerdict
    // does.
    db::ConnectionParameters parameters_;
    // The station under test; replaced by startStation and reset first in cleanup so it stops
    // before the database connection goes.
    std::unique_ptr<station::Station> station_;
    // One manager for every request; its cookie jar is swapped for a new one at each start and in
    // cleanup so no session leaks between tests.
    QNetworkAccessManager http_;
    // Session cookie as name=value and the CSRF token from the latest login; call sends both on
    // every request, including GETs.
    QByteArray cookie_, csrf_;
    // Numbers the SQLite files site1.db, site2.db and so on, so each test function run gets an
    // empty database of its own.
    int counter_ = 0;

    // Returns false on a failed statement after logging the SQL and the driver's error text, so
    // the caller's QVERIFY fails with the cause in the log.
    bool write(const QString& sql, const QVariantList& binds) {
        if (db_->write(sql, binds))
            return true;
        qWarning() << sql << db_->lastError().description;
        return false;
    }
    // Reads every row of a query; on failure it only logs, so callers using .value(0).value(0) get
    // a default QVariant (count 0) from an empty list instead of an out-of-range access.
    QList<QVariantList> rows(const QString& sql, const QVariantList& binds = {}) {
        // Column names are filled by read but not used by any caller.
        QStringList columns;
        QList<QVariantList> out;
        if (!db_->read(sql, binds, &columns, &out))
            qWarning() << sql << db_->lastError().description;
        return out;
    }

    // Seeds one system with three sensors and one power channel; online defaults to 1, and used
    // decides whether the station shows the system at all.
    void addSystem(const QString& serial, const QString& name, int used, int online = 1) {
        // Every system gets the same model string; tests only vary serial, name, online and used.
        QVERIFY(write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                                     "SyI_Online, SyI_Used) VALUES (?, ?, ?, ?, ?)"),
                      {serial, name, QStringLiteral("VALCORIN-1F"), online, used}));
        // Sensors 1 to 3, all of database type 3, upper limit 8.5 in use and lower limit -2.5 not;
        // sensor 3 is stored as not in use, which is why overviews list two sensors and a request
        // to sensor 3 gets 404.
        for (int n = 1; n <= 3; ++n)
            QVERIFY(write(
                QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                               "SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, "
                               "SeI_Maxlimitused, SeI_Minlimitused, SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                {serial, n, 3, QStringLiteral("Ψυγείο %1").arg(n), 8.5f, -2.5f, 1, 0, n == 3 ? 0 : 1}));
        // A single in-use power channel with an empty name; the overview test expects exactly one
        // power entry from it.
        QVERIFY(
            write(QStringLiteral("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, "
                                 "PmI_Powername, PmI_Used) VALUES (?, ?, ?, ?)"),
                  {serial, 1, QString(), 1}));
    }

    // Sends any method with an optional JSON body to the station's loopback port and waits at most
    // 20 seconds for the whole reply.
    Answer call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(station_->port()).arg(path)));
        // The cookie and token go in by hand on every call, so a request made right after
        // startStation carries the new session.
        request.setRawHeader("Cookie", cookie_);
        request.setRawHeader("X-CSRF-Token", csrf_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // sendCustomRequest lets one helper send GET without a body and POST with one.
        QNetworkReply* reply = http_.sendCustomRequest(request, method, body);
        // The spy must exist before the wait so a finished signal emitted during the event loop is
        // counted; a reply already finished skips the wait.
        QSignalSpy done(reply, &QNetworkReply::finished);
        // On a 20-second timeout nothing fails here; the status then reads 0 and the body holds
        // whatever arrived, so the caller's comparison reports it.
        if (!reply->isFinished())
            done.wait(20000);
        // A missing status attribute converts to 0, which no expected status in these tests
        // matches.
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        // deleteLater rather than delete, since the reply may still be referenced by pending
        // events of the manager.
        reply->deleteLater();
        return a;
    }

    // Compact JSON for request bodies built from QJsonObject, as in eventsFilterAndAck and
    // auditEntries.
    static QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    // A station on the test's database with shrunk cadences, and maria logged in to it.
    void startStation(std::chrono::milliseconds auditVerdictKept = std::chrono::hours(1)) {
        // The old station goes first, so only one station at a time runs on the database when
        // auditVerdict restarts it.
        station_.reset();
        // A new jar drops the previous session's cookie; parenting it to http_ ties its lifetime
        // to the manager.
        http_.setCookieJar(new QNetworkCookieJar(&http_));
        station::StationSettings settings;
        settings.database = parameters_;
        settings.listenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system choose a free port; station_->port() then reports the chosen one
        // to call and to the raw requests.
        settings.listenPort = 0;
        // A one-second ping time-out lets livenessFollowsThePingRow reach silent within its
        // 5-second wait.
        settings.pingTimeoutSeconds = 1;
        // Longest period the history and report endpoints accept; the badInput rows over the limit
        // ask for 425 days and expect 400.
        settings.maxHistoryDays = 400;
        station::StationTimings timings;
        // Polls of 50 ms let rows the test writes show up in overview, liveness and requests well
        // within the QTRY time-outs.
        timings.data.livePoll = 50ms;
        timings.data.pingPause = 50ms;
        timings.data.requestPoll = 50ms;
        // A request with no reply after 300 ms is given up as unanswered;
        // requestsReachTheServerAndTheirReplyComesBack waits for that state on its alarm request.
        timings.data.requestUnanswered = 300ms;
        // How long an audit verdict is answered again without checking; one hour by default, so
        // auditVerdict sees the old verdict after tampering until it restarts with 0 ms.
        timings.data.auditVerdictKept = auditVerdictKept;
        station_ = std::make_unique<station::Station>(settings, timings);
        QString error;
        // start reports its reason through error, shown as the failure message.
        QVERIFY2(station_->start(&error), qPrintable(error));

        // Logs in with the password whose hash init stored; the reply sets the session cookie in
        // http_'s jar.
        const Answer login =
            call("POST", QStringLiteral("/api/login"), R"({"user":"maria","password":"correct horse"})");
        QCOMPARE(login.status, 200);
        // The token comes back in the login body and is sent as Latin-1 bytes in the X-CSRF-Token
        // header.
        csrf_ = login.json()[QLatin1String("csrf")].toString().toLatin1();
        // The cookie the station set, as the browser sends it back.
        QNetworkRequest probe(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(station_->port())));
        // The jar holds what the login reply's Set-Cookie gave for this host and port.
        const auto cookies = http_.cookieJar()->cookiesForUrl(probe.url());
        QVERIFY(!cookies.isEmpty());
        // Only the first cookie is kept, in name=value form without path or expiry, which is what
        // call then puts in its Cookie header.
        cookie_ = cookies.first().toRawForm(QNetworkCookie::NameAndValueOnly);
    }

    // The entries of the audit trail of some actions, in their order: action, person, serial, sensor
    // (-1 for none) and details.
    QList<QVariantList> trail(const QStringList& actions) {
        // Keeps the order of AT_Seq and reshapes each entry so a whole list can be compared with
        // QCOMPARE: a null sensor becomes -1 and the details text becomes a QJsonObject.
        QList<QVariantList> entries;
        for (const QVariantList& r : rows(QStringLiteral(
                 "SELECT AT_Action, AT_Person, AT_Serial, AT_Sensor, AT_Details FROM Audit_Trail "
                 "ORDER BY AT_Seq"))) {
            // Entries of other actions, such as the station's start and the login, are skipped
            // here rather than in SQL.
            if (actions.contains(r[0].toString()))
                entries.append({r[0], r[1], r[2], r[3].isNull() ? -1 : r[3].toInt(),
                                QJsonDocument::fromJson(r[4].toString().toUtf8()).object()});
        }
        return entries;
    }

private Q_SLOTS:
    // Global data: every test function runs once per row, SQLite first, then PostgreSQL; init
    // reads the row with QFETCH_GLOBAL.
    void initTestCase_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // Password hashing needs libsodium initialised; sodium_init returns 1 when already done and -1
    // on failure, so >= 0 accepts both successes.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Builds a fresh, empty database for the current engine, stores the login account and starts a
    // station on it.
    void init() {
        QFETCH_GLOBAL(QString, engine);
        db::ConnectionParameters p;
        if (engine == u"sqlite") {
            // A new file name each run, created with the station's schema before anything opens
            // it.
            p.file = dir_.filePath(QStringLiteral("site%1.db").arg(++counter_));
            QVERIFY(db::CreateDatabaseFile(p.file));
        } else {
            // Without a reachable server the PostgreSQL row is skipped, unless the environment
            // demands PostgreSQL, in which case it fails.
            const auto server = testenv::pgServer();
            if (!server) {
                if (testenv::pgRequired())
                    QFAIL("no PostgreSQL server");
                QSKIP("no PostgreSQL server");
            }
            // Every PostgreSQL run uses the same database name, made ready by the test environment
            // before the connection opens.
            QVERIFY(testenv::createPgDatabase(*server, QStringLiteral("vc_station_data")));
            p.kind = db::DbKind::PostgreSql;
            p.dataSource = QStringLiteral("vc_station_data");
            p.serverIp = server->host;
            p.serverPort = QString::number(server->port);
        }
        // The test opens its own connection before the station exists, so the account row is in
        // place when startStation logs in.
        db_ = std::make_unique<db::DbConnection>();
        QVERIFY(db_->open(p));
        parameters_ = p;
        // Role 2, not disabled, password stored as the station's own hash, so the login in
        // startStation goes through the real password check.
        QVERIFY(write(
            QStringLiteral("INSERT INTO Station_Users (SU_Name, SU_Role, SU_Password, SU_Disabled) "
                           "VALUES (?, ?, ?, ?)"),
            {QStringLiteral("maria"), 2, station::passwords::Hash(QStringLiteral("correct horse")), 0}));
        // Starting last means the station sees the account and an otherwise empty database.
        startStation();
    }

    // Station before connection; the new jar leaves no cookie for the next run, whose startStation
    // swaps the jar again anyway.
    void cleanup() {
        station_.reset();
        db_.reset();
        http_.setCookieJar(new QNetworkCookieJar(&http_));
    }

    // Only systems, sensors and channels in use; live fields null where the server wrote no row; a
    // name that looks like markup comes back as that text.
    void overviewShowsTheSystemsInUse() {
        // S1 carries a name that looks like markup to check it comes back as plain text; S0 is
        // stored as not in use and must appear nowhere.
        addSystem(QStringLiteral("S1"), QStringLiteral("<script>"), 1);
        addSystem(QStringLiteral("S0"), QStringLiteral("removed"), 0);
        // A live row for sensor 1 only, with alarm 1; sensor 2 has none, so its live fields must
        // come back null.
        QVERIFY(write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                     "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                     "SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?)"),
                      {QStringLiteral("S1"), 1, 21.3f, 0, 0, 1}));
        // Two fault rows for S1 in one statement; the second, type 1 with info "2", is expected to
        // be rendered with sensor 2's number and name.
        QVERIFY(write(
            QStringLiteral("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, "
                           "SyF_Faultinfo) VALUES (?, ?, ?), (?, ?, ?)"),
            {QStringLiteral("S1"), 0, QStringLiteral("4"), QStringLiteral("S1"), 1, QStringLiteral("2")}));
        // A reading may fall between the test's inserts: wait for one that holds them all.
        QJsonObject overview;
        // The assignment inside the condition keeps the last overview read, so the checks below
        // run on the reading that satisfied the wait; it retries for up to 5 seconds until sensor
        // 1 has a value and S1 counts two faults.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(overview = call("GET", QStringLiteral("/api/overview")).json())[QLatin1String(
                "systems")][0][QLatin1String("sensors")][0][QLatin1String("value")]
                    .isNull() &&
                overview[QLatin1String("systems")][0][QLatin1String("faults")].toInt() == 2,
            5000);
        // The overview also reports the state of the station's database connection.
        QCOMPARE(overview[QLatin1String("database")].toString(), QStringLiteral("ok"));
        const QJsonArray systems = overview[QLatin1String("systems")].toArray();
        // S0 is in the database but not in use, so only S1 is listed.
        QCOMPARE(systems.size(), 1);
        const QJsonObject s1 = systems[0].toObject();
        QCOMPARE(s1[QLatin1String("name")].toString(), QStringLiteral("<script>"));
        QCOMPARE(s1[QLatin1String("faults")].toInt(), 2);
        // The system-level alarm stays null even though sensor 1's row carries alarm 1.
        QVERIFY(s1[QLatin1String("alarm")].isNull());
        const QJsonArray sensors = s1[QLatin1String("sensors")].toArray();
        // Sensor 3 is stored as not in use and is left out.
        QCOMPARE(sensors.size(), 2);
        // 21.3f widened to double is not exactly 21.3; QCOMPARE on doubles compares fuzzily, so
        // this passes.
        QCOMPARE(sensors[0][QLatin1String("value")].toDouble(), 21.3);
        QCOMPARE(sensors[0][QLatin1String("alarm")].toInt(), 1);
        QCOMPARE(sensors[0][QLatin1String("max")].toDouble(), 8.5);
        // Database sensor type 3: a measure in bar; the value as the pages show it.
        QCOMPARE(sensors[0][QLatin1String("kind")].toString(), QStringLiteral("measure"));
        QCOMPARE(sensors[0][QLatin1String("unit")].toString(), QStringLiteral("bar"));
        // The display text uses a decimal comma and the unit of type 3.
        QCOMPARE(sensors[0][QLatin1String("valueText")].toString(), QStringLiteral("21,3 bar"));
        QVERIFY(sensors[1][QLatin1String("value")].isNull());
        // A sensor with no live row gets a dash as its text.
        QCOMPARE(sensors[1][QLatin1String("valueText")].toString(), QStringLiteral("—"));
        QCOMPARE(s1[QLatin1String("power")].toArray().size(), 1);
        // The single-system endpoint returns the same unescaped name.
        QCOMPARE(call("GET", QStringLiteral("/api/systems/S1")).json()[QLatin1String("name")].toString(),
                 QStringLiteral("<script>"));
        // A system not in use is unknown to this endpoint.
        QCOMPARE(call("GET", QStringLiteral("/api/systems/S0")).status, 404);

        const QJsonObject faults = call("GET", QStringLiteral("/api/faults")).json();
        QCOMPARE(faults[QLatin1String("faults")].toArray().size(), 2);
        // Faults keep insertion order; the second one names sensor 2 as "2." followed by its
        // stored name.
        QCOMPARE(faults[QLatin1String("faults")][1][QLatin1String("text")].toString(),
                 QStringLiteral("Βλάβη αισθητήρα: 2. Ψυγείο 2"));
    }

    // Values with their units, contacts in words; systems by the number the site gave them, then by
    // name; a system off line stale since the logger's clock at the last reading.
    void overviewInWords() {
        // Three systems in use, S2 off line; names are chosen so that name order alone would put
        // S3 first.
        addSystem(QStringLiteral("S1"), QStringLiteral("Β"), 1);
        addSystem(QStringLiteral("S2"), QStringLiteral("Γ"), 1, 0);
        addSystem(QStringLiteral("S3"), QStringLiteral("Α"), 1);
        // S1 gets number 7 and S2 number 3; S3 has none, and the expected order S2, S1, S3 shows
        // numbered systems coming before unnumbered ones.
        QVERIFY(write(QStringLiteral("UPDATE Systems_Info SET SyI_Locationnumber=? WHERE SyI_Serialnumber=?"),
                      {7, QStringLiteral("S1")}));
        QVERIFY(write(QStringLiteral("UPDATE Systems_Info SET SyI_Locationnumber=? WHERE SyI_Serialnumber=?"),
                      {3, QStringLiteral("S2")}));
        // S1's sensor 2 becomes database type 2, which the overview shows as a contact with no
        // unit.
        QVERIFY(
            write(QStringLiteral("UPDATE Sensors_Info SET SeI_Sensortype=? WHERE SeI_SyI_Serialnumber=? AND "
                                 "SeI_Sensornumber=?"),
                  {2, QStringLiteral("S1"), 2}));
        // 1006 for sensor 1 must print without decimals as "1006 bar"; 1.0 for the contact must
        // print as a word instead of a number.
        QVERIFY(write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                     "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                     "SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)"),
                      {QStringLiteral("S1"), 1, 1006.0f, 0, 0, 0, QStringLiteral("S1"), 2, 1.0f, 0, 0, 0}));
        // The logger's clock for S2; an off-line system reports this as its since time.
        QVERIFY(
            write(QStringLiteral("INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber, SyCC_Rtc) "
                                 "VALUES (?, ?)"),
                  {QStringLiteral("S2"), QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC)}));
        QJsonArray systems;
        // Retries until all three systems are listed, S1's contact (systems[1] in the expected
        // order) has a value and S2 (systems[0]) has its since time.
        QTRY_VERIFY_WITH_TIMEOUT(
            (systems =
                 call("GET", QStringLiteral("/api/overview")).json()[QLatin1String("systems")].toArray())
                        .size() == 3 &&
                !systems[1][QLatin1String("sensors")][1][QLatin1String("value")].isNull() &&
                !systems[0][QLatin1String("since")].isNull(),
            5000);
        QStringList order;
        for (const QJsonValue& system : systems)
            order << system[QLatin1String("serial")].toString();
        // Numbers ascending (3, then 7), then the system without a number.
        QCOMPARE(order, QStringList({"S2", "S1", "S3"}));
        const QJsonArray sensors = systems[1][QLatin1String("sensors")].toArray();
        QCOMPARE(sensors[0][QLatin1String("unit")].toString(), QStringLiteral("bar"));
        QCOMPARE(sensors[0][QLatin1String("kind")].toString(), QStringLiteral("measure"));
        QCOMPARE(sensors[0][QLatin1String("valueText")].toString(), QStringLiteral("1006 bar"));
        QCOMPARE(sensors[1][QLatin1String("kind")].toString(), QStringLiteral("contact"));
        QCOMPARE(sensors[1][QLatin1String("unit")].toString(), QString());
        QCOMPARE(sensors[1][QLatin1String("valueText")].toString(), QStringLiteral("Ανοιχτή"));
        QCOMPARE(systems[1][QLatin1String("number")].toInt(), 7);
        // An on-line system is not stale and has no since time.
        QCOMPARE(systems[1][QLatin1String("stale")].toBool(), false);
        QVERIFY(systems[1][QLatin1String("since")].isNull());
        QCOMPARE(systems[0][QLatin1String("stale")].toBool(), true);
        // The logger's clock comes back as local-style ISO text without zone or milliseconds.
        QCOMPARE(systems[0][QLatin1String("since")].toString(), QStringLiteral("2026-03-01T09:30:00"));
    }

    // The live stream tells of the overview at once and of a change within the poll; the overview
    // then holds the change.
    void liveStreamPushesChanges() {
        // S1 with its two in-use sensors, so an overview with its name can be waited for.
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/live").arg(station_->port())));
        request.setRawHeader("Cookie", cookie_);
        // A raw get, since the stream never finishes and call would wait 20 seconds; no CSRF token
        // is sent for this GET.
        QNetworkReply* live = http_.get(request);
        QByteArray stream;
        // The lambda captures stream and live by reference; the reply is aborted before this
        // function returns and those locals go away.
        connect(live, &QIODevice::readyRead, this, [&] { stream += live->readAll(); });
        // The first overview event arrives as soon as the stream opens, before any change.
        QTRY_VERIFY_WITH_TIMEOUT(stream.contains("event: overview\ndata: {\"version\":"), 5000);
        // Waiting until the overview holds S1 means the stream has already reported the system, so
        // the count taken next is a baseline for the change alone.
        QTRY_VERIFY_WITH_TIMEOUT(call("GET", QStringLiteral("/api/overview")).body.contains("\"Α\""), 5000);
        // Overview events received so far; a later larger count shows a push caused by the new
        // reading.
        const qsizetype versions = stream.count("event: overview");
        // A first live reading for sensor 2, written as the server would.
        QVERIFY(write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                     "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
                                     "SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?)"),
                      {QStringLiteral("S1"), 2, -17.25f, 0, 0, 0}));
        // -17.25 is exact in float, so it appears verbatim in the JSON once the poll has read it.
        QTRY_VERIFY_WITH_TIMEOUT(call("GET", QStringLiteral("/api/overview")).body.contains("-17.25"), 2000);
        // The stream must push a further overview after the change, within 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(stream.count("event: overview") > versions, 2000);
        // Liveness events are interleaved on the same stream.
        QVERIFY(stream.contains("event: liveness\ndata: {"));
        // Abort ends the open stream before the reply is deleted and before the captured locals
        // go.
        live->abort();
        live->deleteLater();
    }

    // The station keeps a ping row pending; served, the server is alive; unserved past the time-out,
    // silent.
    void livenessFollowsThePingRow() {
        // Within 5 seconds the station places exactly one unserved ping row.
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(QStringLiteral("SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served=?"), {0})
                .value(0)
                .value(0)
                .toInt(),
            1, 5000);
        // Before any ping is served the server's state is unknown.
        QCOMPARE(call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("server")].toString(),
                 QStringLiteral("unknown"));
        // The test plays the server by marking every ping row served.
        QVERIFY(write(QStringLiteral("UPDATE Terminal_Ping_Requests SET TrmPingReq_Served=?"), {1}));
        // A served ping makes the server alive once the station polls the row.
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/liveness")).json()[QLatin1String("server")].toString(),
            QStringLiteral("alive"), 5000);
        // lastServed is filled once a ping has been served.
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
        // After going silent there is exactly one pending ping row, the one left waiting.
        QCOMPARE(
            rows(QStringLiteral("SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served=?"), {0})
                .value(0)
                .value(0)
                .toInt(),
            1);
    }

    // The period report as a download: the PDF the command line writes, made by the account.
    void reportDownload() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Ψυκτικός θάλαμος"), 1);
        QVERIFY(
            write(QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                                 "SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, "
                                 "SeI_Maxlimitused, SeI_Minlimitused, SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                  {QStringLiteral("S1"), 1, 3, QStringLiteral("ΘΑΛΑΜΟΣ"), 8.0, 2.0, 1, 1, 1}));
        // Six readings ten minutes apart; the report must show the highest (11.5) and lowest (1.5)
        // of them.
        const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
        const QList<float> values{4.0f, 9.5f, 11.5f, 5.0f, 1.5f, 4.5f};
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(write(QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                                         "Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN) VALUES "
                                         "(?,?,?,?,?,?)"),
                          {QStringLiteral("S1"), 1, start.addSecs(600 * i), values[i], 3, i + 1}));
        // from includes a time with its colon percent-encoded; to is a date only, on the same day.
        QNetworkRequest request(QUrl(
            QStringLiteral("http://127.0.0.1:%1/api/systems/S1/report?from=2024-03-01T00%3A00&to=2024-03-01")
                .arg(station_->port())));
        // Only the cookie is sent; this GET goes without a CSRF token.
        request.setRawHeader("Cookie", cookie_);
        QNetworkReply* reply = http_.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        // Up to 60 seconds, since the PDF is made before the reply is sent.
        QVERIFY(reply->isFinished() || done.wait(60000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("application/pdf"));
        // The download name joins the serial and both days as yyyyMMdd.
        QCOMPARE(reply->rawHeader("Content-Disposition"),
                 QByteArray("attachment; filename=\"report-S1-20240301-20240301.pdf\""));
        const QByteArray pdf = reply->readAll();
        reply->deleteLater();
        // Every PDF file begins with %PDF-.
        QVERIFY(pdf.startsWith("%PDF-"));
        QProcess text;
        // pdftotext reads the PDF from stdin and writes text to stdout (both given as "-"); the
        // tool must be installed for this test.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-"), QStringLiteral("-")});
        QVERIFY(text.waitForStarted(10000));
        text.write(pdf);
        text.closeWriteChannel();
        QVERIFY(text.waitForFinished(30000));
        // simplified collapses line breaks and runs of spaces, so text spread over lines still
        // matches.
        const QString extracted = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        // The system, the account that made it, and the figures: the highest and lowest value, in
        // the sensor's unit (type 3: bar).
        for (const QString& expected : {QStringLiteral("S1"), QStringLiteral("maria"),
                                        QStringLiteral("11,5 bar"), QStringLiteral("1,5 bar")})
            QVERIFY2(extracted.contains(expected), qPrintable(expected + QStringLiteral(" in ") + extracted));
    }

    // A week of minutes with one excursion, on a 100-pixel plot: reduced, and the excursion kept.
    void historyKeepsExcursions() {
        // One sensor, a week of one reading per minute, and a history request narrower than the
        // data.
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        const QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
        // One transaction around the 1008 ten-row inserts keeps seeding fast and all-or-nothing.
        QVERIFY(db_->beginTransaction());
        // 7 × 1440 = 10080 minutes, written ten rows per statement.
        for (int i = 0; i < 7 * 1440; i += 10) {
            QString sql = QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                                         "Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN) VALUES ");
            QVariantList binds;
            // Row j is minute j with value 4.0 + (j % 10) / 10, from 4.0 to 4.9, except minute
            // 5000 which holds the excursion 99.5.
            for (int j = i; j < i + 10; ++j) {
                sql += j > i ? QStringLiteral(",(?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?)");
                // Rec_SensRecSN runs 1 to 10080 in time order, which the CSV check below orders
                // by.
                binds << QStringLiteral("S1") << 1 << start.addSecs(60 * j)
                      << (j == 5000 ? 99.5f : float(j % 10) / 10.0f + 4.0f) << 3 << j + 1;
            }
            QVERIFY(write(sql, binds));
        }
        QVERIFY(db_->commit());
        // Sensor 2 has no records and must give an empty series; width 100 is the plot's pixel
        // count.
        const Answer a =
            call("GET", QStringLiteral("/api/history?serial=S1&sensors=1,2&from=2024-03-01T00:00:00"
                                       "&to=2024-03-08T00:00:00&width=100"));
        QCOMPARE(a.status, 200);
        const QJsonObject h = a.json();
        // 10080 points on 100 pixels must be reduced.
        QVERIFY(h[QLatin1String("reduced")].toBool());
        const QJsonObject s = h[QLatin1String("series")][0].toObject();
        const QJsonArray t = s[QLatin1String("t")].toArray(), v = s[QLatin1String("v")].toArray();
        // The reduced series holds more than one and at most two points per pixel, so between 101
        // and 200.
        QVERIFY(t.size() <= 200 && t.size() > 100);
        QCOMPARE(t.size(), v.size());
        double top = 0;
        qint64 topAt = 0;
        // Finds the largest value and its time while checking the times never go back.
        for (int i = 0; i < v.size(); ++i) {
            if (v[i].toDouble() > top) {
                top = v[i].toDouble();
                topAt = qint64(t[i].toDouble());
            }
            QVERIFY(i == 0 || t[i].toDouble() >= t[i - 1].toDouble());
        }
        // The single 99.5 reading survives the reduction at its own time, minute 5000.
        QCOMPARE(top, 99.5);
        QCOMPARE(topAt, start.addSecs(60 * 5000).toSecsSinceEpoch());
        // maxUsed mirrors the upper limit that addSystem marks in use.
        QCOMPARE(s[QLatin1String("maxUsed")].toBool(), true);
        // Sensor 2 has no records, so its series has no times.
        QCOMPARE(h[QLatin1String("series")][1][QLatin1String("t")].toArray().size(), 0);

        // An hour holds 61 rows with both its ends (and one in its middle, where the period is cut
        // for reading in parts): they come back as they are, each once.
        const QJsonObject hour =
            call("GET", QStringLiteral("/api/history?serial=S1&sensors=1&from=2024-03-01T00:00:00"
                                       "&to=2024-03-01T01:00:00&width=100"))
                .json();
        // 61 points fit in 100 pixels, so nothing is reduced.
        QVERIFY(!hour[QLatin1String("reduced")].toBool());
        const QJsonArray hourT = hour[QLatin1String("series")][0][QLatin1String("t")].toArray();
        // Both ends of the hour count: minutes 0 to 60 give 61 points, the middle one returned
        // only once.
        QCOMPARE(hourT.size(), 61);
        for (int i = 0; i < hourT.size(); ++i)
            QCOMPARE(qint64(hourT[i].toDouble()), start.addSecs(60 * i).toSecsSinceEpoch());
        // Minute 7 holds 4.0 + 7 / 10 = 4.7.
        QCOMPARE(hour[QLatin1String("series")][0][QLatin1String("v")][7].toDouble(), 4.7);

        // The export: every row, in order, the values as the database holds them.
        const Answer csv = call("GET", QStringLiteral("/api/history.csv?serial=S1&sensors=1&from=2024-03-01"
                                                      "&to=2024-03-08T00:00:00"));
        // The plain export is not reduced: one line per record.
        QCOMPARE(csv.status, 200);
        // The body ends in a newline, so split leaves an empty last element; each line keeps its
        // \r from the CRLF ending.
        QList<QByteArray> lines = csv.body.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        // A fixed header naming the six columns.
        QCOMPARE(lines.takeFirst(), QByteArray("serial,sensor,time,value,sensortype,number\r"));
        // The expected lines come from the database itself, with time and value cast to text, so
        // each engine's own text form is what the export must match.
        const auto expected =
            rows(QStringLiteral("SELECT Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, CAST(Rec_Datetime AS "
                                "TEXT), CAST(Rec_Value AS TEXT), "
                                "Rec_Sensortype, Rec_SensRecSN FROM Records ORDER BY Rec_SensRecSN"));
        // 10080 data lines, one per record.
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QStringList fields;
            for (const QVariant& f : expected[i])
                fields << f.toString();
            // Each line is the database's fields joined with commas, then \r.
            QCOMPARE(QString::fromUtf8(lines[i]), fields.join(u',') + u'\r');
        }

        // For spreadsheets: a line per time, the week read a day at a time with every record once.
        const Answer sheet =
            call("GET", QStringLiteral("/api/history.csv?serial=S1&sensors=1,2&from=2024-03-01"
                                       "&to=2024-03-08T00:00:00&format=spreadsheet"));
        // The spreadsheet form joins all requested sensors on one line per time.
        QCOMPARE(sheet.status, 200);
        lines = sheet.body.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        // A UTF-8 byte order mark, then semicolon-separated columns whose titles carry each
        // sensor's number, name and unit.
        QCOMPARE(lines.takeFirst(),
                 "\xEF\xBB\xBF" +
                     QStringLiteral("Ημερομηνία και ώρα;1. Ψυγείο 1 (bar);2. Ψυγείο 2 (bar)\r").toUtf8());
        // One line per minute; sensor 2 adds no times, so the count equals sensor 1's records.
        QCOMPARE(lines.size(), expected.size());
        // 4.0 prints as "4", the date is day/month/year, and sensor 2's column is empty.
        QCOMPARE(lines[0], QByteArray("01/03/2024 00:00:00;4;\r"));
        QCOMPARE(lines[7], QByteArray("01/03/2024 00:07:00;4,7;\r"));
        QCOMPARE(lines[5000], QByteArray("04/03/2024 11:20:00;99,5;\r"));
        // The last minute, 10079, has 10079 % 10 = 9, so 4.0 + 0.9 = 4.9.
        QCOMPARE(lines.last(), QByteArray("07/03/2024 23:59:00;4,9;\r"));
        // Type 3 gives the series the unit bar.
        QCOMPARE(h[QLatin1String("series")][0][QLatin1String("unit")].toString(), QStringLiteral("bar"));
    }

    // Each row is one request the station must refuse, with the status it must answer; every row
    // runs against the same seeded systems.
    void badInput_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // A history query filled by the lambda below from five text arguments.
        const QString h = QStringLiteral("/api/history?serial=%1&sensors=%2&from=%3&to=%4&width=%5");
        auto history = [&](const char* serial, const char* sensors, const char* from, const char* to,
                           const char* width) {
            return h.arg(QLatin1String(serial), QLatin1String(sensors), QLatin1String(from),
                         QLatin1String(to), QLatin1String(width));
        };
        // From after to must be refused.
        QTest::newRow("reversed period")
            << QByteArray("GET") << history("S1", "1", "2024-03-02", "2024-03-01", "500") << QByteArray()
            << 400;
        // A period of zero length is refused too.
        QTest::newRow("empty period")
            << QByteArray("GET") << history("S1", "1", "2024-03-02", "2024-03-02", "500") << QByteArray()
            << 400;
        // 425 days exceeds maxHistoryDays of 400.
        QTest::newRow("period over the limit")
            << QByteArray("GET") << history("S1", "1", "2023-01-01", "2024-03-01", "500") << QByteArray()
            << 400;
        // Sensor numbers start at 1.
        QTest::newRow("sensor 0") << QByteArray("GET")
                                  << history("S1", "0", "2024-03-01", "2024-03-02", "500") << QByteArray()
                                  << 400;
        // Sensors must be comma-separated; a semicolon makes the list unreadable.
        QTest::newRow("sensors not a list")
            << QByteArray("GET") << history("S1", "1;2", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 400;
        // 99 is refused while 100, used in historyKeepsExcursions, is accepted.
        QTest::newRow("width too small")
            << QByteArray("GET") << history("S1", "1", "2024-03-01", "2024-03-02", "99") << QByteArray()
            << 400;
        // Well-formed queries on an unknown system or sensor get 404, not 400.
        QTest::newRow("unknown system")
            << QByteArray("GET") << history("S9", "1", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 404;
        // Only sensors 1 to 3 exist for S1.
        QTest::newRow("unknown sensor")
            << QByteArray("GET") << history("S1", "7", "2024-03-01", "2024-03-02", "500") << QByteArray()
            << 404;
        // The CSV export checks the system as well.
        QTest::newRow("csv of an unknown system")
            << QByteArray("GET")
            << QStringLiteral("/api/history.csv?serial=S9&sensors=1&from=2024-03-01&to=2024-03-02")
            << QByteArray() << 404;
        const QString report = QStringLiteral("/api/systems/%1/report?from=%2&to=%3");
        // The report endpoint applies the same period rules as history.
        QTest::newRow("report reversed")
            << QByteArray("GET")
            << report.arg(QLatin1String("S1"), QLatin1String("2024-03-02"), QLatin1String("2024-03-01"))
            << QByteArray() << 400;
        // Month 13 makes the date unreadable.
        QTest::newRow("report date unreadable")
            << QByteArray("GET")
            << report.arg(QLatin1String("S1"), QLatin1String("2024-13-01"), QLatin1String("2024-03-01"))
            << QByteArray() << 400;
        // from is required.
        QTest::newRow("report without from")
            << QByteArray("GET") << QStringLiteral("/api/systems/S1/report?to=2024-03-01") << QByteArray()
            << 400;
        // 425 days, over the 400-day limit.
        QTest::newRow("report over the limit")
            << QByteArray("GET")
            << report.arg(QLatin1String("S1"), QLatin1String("2023-01-01"), QLatin1String("2024-03-01"))
            << QByteArray() << 400;
        QTest::newRow("report of an unknown system")
            << QByteArray("GET")
            << report.arg(QLatin1String("S9"), QLatin1String("2024-03-01"), QLatin1String("2024-03-02"))
            << QByteArray() << 404;
        // 1001 is over the largest page of events.
        QTest::newRow("events limit")
            << QByteArray("GET") << QStringLiteral("/api/events?limit=1001") << QByteArray() << 400;
        // A body that is not JSON.
        QTest::newRow("ack not JSON")
            << QByteArray("POST") << QStringLiteral("/api/events/ack") << QByteArray("events") << 400;
        // 20000 bytes of spaces are refused as too large (413) before any parsing.
        QTest::newRow("ack too large")
            << QByteArray("POST") << QStringLiteral("/api/events/ack") << QByteArray(20000, ' ') << 413;
        const QByteArray ack = R"({"events":[{"serial":"S1","number":1}],"note":%1})";
        // A note of 501 characters, one past the limit.
        QTest::newRow("ack note over 500 characters")
            << QByteArray("POST") << QStringLiteral("/api/events/ack")
            << QByteArray(ack).replace("%1", '"' + QByteArray(501, 'a') + '"') << 400;
        // The JSON escape puts a real tab character into the note, which is refused.
        QTest::newRow("ack note with a tab") << QByteArray("POST") << QStringLiteral("/api/events/ack")
                                             << QByteArray(ack).replace("%1", R"("a\tb")") << 400;
        // The note must be a string.
        QTest::newRow("ack note as a number") << QByteArray("POST") << QStringLiteral("/api/events/ack")
                                              << QByteArray(ack).replace("%1", "5") << 400;
        // A page of zero entries is refused.
        QTest::newRow("audit entries limit")
            << QByteArray("GET") << QStringLiteral("/api/audit/entries?limit=0") << QByteArray() << 400;
        // from must be a date and time, not a word.
        QTest::newRow("audit entries from")
            << QByteArray("GET") << QStringLiteral("/api/audit/entries?from=yesterday") << QByteArray()
            << 400;
        // A 3-digit code is refused while 4 and 5 digits are accepted elsewhere in these tests.
        QTest::newRow("code of 3 digits")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S1","type":2,"code":"123","on":true})") << 400;
        QTest::newRow("request to an unknown system")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S9","type":2,"code":"1234","on":true})") << 404;
        // S0 exists in the database but is not in use, and is treated as unknown.
        QTest::newRow("request to a removed system")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S0","type":2,"code":"1234","on":true})") << 404;
        // Sensor 3 of S1 is stored as not in use by addSystem.
        QTest::newRow("request to a sensor not in use")
            << QByteArray("POST") << QStringLiteral("/api/requests")
            << QByteArray(R"({"serial":"S1","type":3,"code":"1234","sensor":3,"on":true})") << 404;
        // An id the station never issued.
        QTest::newRow("unknown request id")
            << QByteArray("GET") << QStringLiteral("/api/requests/abc") << QByteArray() << 404;
    }
    // Sends one refused request against S1 in use and S0 not in use.
    void badInput() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        addSystem(QStringLiteral("S0"), QStringLiteral("Β"), 0);
        const Answer a = call(method, path, body);
        QCOMPARE(a.status, status);
        // Every refusal carries a non-empty error text in its JSON body.
        QVERIFY(!a.json()[QLatin1String("error")].toString().isEmpty());
        // No refused request may leave a row for the server in Terminal_Requests.
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Terminal_Requests")).value(0).value(0).toInt(), 0);
    }

    // Event paging, filters and acknowledgement, with the audit entries that acknowledgement
    // leaves.
    void eventsFilterAndAck() {
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        addSystem(QStringLiteral("S2"), QStringLiteral("Β"), 1);
        const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
        // Events 1 to 5 per system, one minute apart, all from source 4 with value 25.4 and type
        // 3; only event 1 of each system is stored as acknowledged.
        for (int i = 1; i <= 5; ++i)
            for (const char* serial : {"S1", "S2"})
                QVERIFY(write(
                    QStringLiteral("INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_EventSource, "
                                   "Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, "
                                   "Event_Ack, Event_SystemEventSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {QLatin1String(serial), 4, start.addSecs(60 * i), 25.4f, 1, 3, i == 1 ? 1 : 0, i}));
        // S1's unacknowledged events are 2 to 5; a page of 3 gives 5, 4, 3, newest first, and says
        // there are more.
        QJsonObject page = call("GET", QStringLiteral("/api/events?serial=S1&ack=0&limit=3")).json();
        QJsonArray events = page[QLatin1String("events")].toArray();
        QCOMPARE(events.size(), 3);
        QVERIFY(page[QLatin1String("more")].toBool());
        QCOMPARE(events[0][QLatin1String("number")].toInt(), 5);
        // Event times come back as ISO text without zone.
        QCOMPARE(events[0][QLatin1String("time")].toString(), QStringLiteral("2024-05-01T08:05:00"));
        // Sensor 4 has no row in Sensors_Info: its number alone; the type the event kept gives the unit.
        QCOMPARE(events[0][QLatin1String("text")].toString(),
                 QStringLiteral("Αισθητήρας 4: Εκτός ορίων, 25,4 bar"));
        QCOMPARE(events[0][QLatin1String("sourceText")].toString(), QStringLiteral("Αισθητήρας 4"));
        QCOMPARE(events[0][QLatin1String("what")].toString(), QStringLiteral("Εκτός ορίων"));
        QCOMPARE(events[0][QLatin1String("valueText")].toString(), QStringLiteral("25,4 bar"));
        QCOMPARE(call("GET", QStringLiteral("/api/events?serial=S9")).status, 404);
        // before=3 asks for numbers below 3: only event 2 remains, and no more.
        page = call("GET", QStringLiteral("/api/events?serial=S1&ack=0&limit=3&before=3")).json();
        QCOMPARE(page[QLatin1String("events")].toArray().size(), 1);
        QVERIFY(!page[QLatin1String("more")].toBool());
        // ack=1 over all systems: event 1 of S1 and of S2.
        QCOMPARE(
            call("GET", QStringLiteral("/api/events?ack=1")).json()[QLatin1String("events")].toArray().size(),
            2);

        // Event 1 of each system was acknowledged before (by another terminal); the note goes with
        // every event acknowledged now.
        const QString note = QStringLiteral("Πόρτα ανοιχτή.\n\"Έλεγχος\" <b>");
        // Asks for S1's 4, S1's 1 (already acknowledged) and S2's 4, with a note holding a line
        // break, quotes and markup.
        const QByteArray ack = json({{QStringLiteral("events"),
                                      QJsonArray{QJsonObject{{QStringLiteral("serial"), QStringLiteral("S1")},
                                                             {QStringLiteral("number"), 4}},
                                                 QJsonObject{{QStringLiteral("serial"), QStringLiteral("S1")},
                                                             {QStringLiteral("number"), 1}},
                                                 QJsonObject{{QStringLiteral("serial"), QStringLiteral("S2")},
                                                             {QStringLiteral("number"), 4}}}},
                                     {QStringLiteral("note"), note}});
        Answer a = call("POST", QStringLiteral("/api/events/ack"), ack);
        QCOMPARE(a.status, 200);
        // Only the two events not yet acknowledged count.
        QCOMPARE(a.json()[QLatin1String("acknowledged")].toInt(), 2);
        // Four acknowledged in all: the two stored so and the two just done.
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM Events_1 WHERE Event_Ack=?"), {1})
                     .value(0)
                     .value(0)
                     .toInt(),
                 4);
        // The entry expected per acknowledgement: the account, the serial, no sensor, and details
        // with the event number, the note and the caller's loopback address.
        const auto acked = [&](const char* serial) {
            return QVariantList{QStringLiteral("ack"), QStringLiteral("maria"), QLatin1String(serial), -1,
                                QJsonObject{{QStringLiteral("number"), 4},
                                            {QStringLiteral("note"), note},
                                            {QStringLiteral("address"), QStringLiteral("127.0.0.1")}}};
        };
        // One entry for each newly acknowledged event, none for S1's event 1.
        QCOMPARE(trail({QStringLiteral("ack")}), (QList<QVariantList>{acked("S1"), acked("S2")}));
        // Sending the same request again acknowledges nothing and adds no entries.
        QCOMPARE(call("POST", QStringLiteral("/api/events/ack"), ack)
                     .json()[QLatin1String("acknowledged")]
                     .toInt(),
                 0);
        QCOMPARE(trail({QStringLiteral("ack")}).size(), 2);

        // The list tells who acknowledged, when and with what note; of event 1 nothing is known.
        events = call("GET", QStringLiteral("/api/events?serial=S1&ack=1"))
                     .json()[QLatin1String("events")]
                     .toArray();
        // S1's acknowledged events, newest first: 4, then 1.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0][QLatin1String("ackBy")].toString(), QStringLiteral("maria"));
        QCOMPARE(events[0][QLatin1String("ackNote")].toString(), note);
        // The acknowledgement time is local ISO text within a minute of now.
        const QDateTime ackTime =
            QDateTime::fromString(events[0][QLatin1String("ackTime")].toString(), Qt::ISODate);
        QVERIFY2(qAbs(ackTime.secsTo(QDateTime::currentDateTime())) < 60,
                 qPrintable(events[0][QLatin1String("ackTime")].toString()));
        // Event 1 was stored as acknowledged with no record of by whom, so all three fields are
        // null.
        for (const char* field : {"ackBy", "ackTime", "ackNote"})
            QVERIFY2(events[1][QLatin1String(field)].isNull(), field);

        // Without a note: the entry says none.
        a = call("POST", QStringLiteral("/api/events/ack"),
                 R"({"events":[{"serial":"S2","number":5}],"note":"  "})");
        // A note of only spaces counts as none, but the event is still acknowledged.
        QCOMPARE(a.json()[QLatin1String("acknowledged")].toInt(), 1);
        // The trail entry for it carries a null note.
        QVERIFY(trail({QStringLiteral("ack")}).last()[4].toJsonObject()[QLatin1String("note")].isNull());
        events = call("GET", QStringLiteral("/api/events?serial=S2&ack=1&limit=1"))
                     .json()[QLatin1String("events")]
                     .toArray();
        // The newest acknowledged event of S2 is 5, just done.
        QCOMPARE(events[0][QLatin1String("ackBy")].toString(), QStringLiteral("maria"));
        QVERIFY(events[0][QLatin1String("ackNote")].isNull());
    }

    // The row carries exactly what the server parses; the test completes it as the server would, and
    // the station reads the reply, removes its row and keeps the code out of its log.
    void requestsReachTheServerAndTheirReplyComesBack() {
        // Three requests, one of each type, each checked from the row it places to its audit
        // entries.
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        // Each body with the attributes text its row must carry: code and state for type 1, code
        // and 1 or 0 for on, and code, sensor and 1 or 0 for type 3.
        const QList<QPair<QByteArray, QString>> asked{
            {R"({"serial":"S1","type":1,"code":"90817","state":7})", QStringLiteral("90817;7")},
            {R"({"serial":"S1","type":2,"code":"90817","on":true})", QStringLiteral("90817;1")},
            {R"({"serial":"S1","type":3,"code":"90817","sensor":2,"on":false})", QStringLiteral("90817;2;0")},
        };
        QStringList ids;
        for (const auto& [body, attributes] : asked) {
            // Accepted with 202 and an id; the reply body must never echo the code.
            const Answer a = call("POST", QStringLiteral("/api/requests"), body);
            QCOMPARE(a.status, 202);
            ids << a.json()[QLatin1String("id")].toString();
            QVERIFY(a.body.indexOf("90817") < 0);
        }
        // Ordered by type, so row i holds type i + 1.
        const auto placed = rows(
            QStringLiteral("SELECT TrmReq_SyI_Serialnumber, TrmReq_Requesttype, TrmReq_Attributes, "
                           "TrmReq_Requestcompleted FROM Terminal_Requests ORDER BY TrmReq_Requesttype"));
        QCOMPARE(placed.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(placed[i], (QVariantList{QStringLiteral("S1"), i + 1, asked[i].second, 0}));
        // No reply written yet, so the first request is pending.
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
        // The assignment keeps the reading that reached answered for the checks below.
        QTRY_COMPARE_WITH_TIMEOUT(
            (relay = call("GET", QStringLiteral("/api/requests/") + ids[1]).json())[QLatin1String("state")]
                .toString(),
            QStringLiteral("answered"), 5000);
        QCOMPARE(relay[QLatin1String("reply")].toInt(), 1);
        QCOMPARE(relay[QLatin1String("text")].toString(), QStringLiteral("Η εντολή εκτελέστηκε."));
        // The sensor request's reply comes back as written.
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/requests/") + ids[2]).json()[QLatin1String("reply")].toInt(), 2,
            5000);
        // The alarm request, left without reply past 300 ms, becomes unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(
            call("GET", QStringLiteral("/api/requests/") + ids[0]).json()[QLatin1String("state")].toString(),
            QStringLiteral("unanswered"), 5000);
        // Answered rows are removed; only the unanswered alarm row stays.
        QCOMPARE(rows(QStringLiteral("SELECT TrmReq_Requesttype FROM Terminal_Requests")),
                 (QList<QVariantList>{{1}}));

        // The trail: each request by maria with what was asked, and its reply, or that none came in
        // time; the code nowhere.
        const auto with = [](QJsonObject details) {
            details.insert(QStringLiteral("address"), QStringLiteral("127.0.0.1"));
            return details;
        };
        // One request entry each, in order, holding what was asked but not the code; only type 3
        // fills the sensor column.
        QCOMPARE(
            trail({QStringLiteral("request")}),
            (QList<QVariantList>{{QStringLiteral("request"), QStringLiteral("maria"), QStringLiteral("S1"),
                                  -1, with({{QStringLiteral("type"), 1}, {QStringLiteral("state"), 7}})},
                                 {QStringLiteral("request"), QStringLiteral("maria"), QStringLiteral("S1"),
                                  -1, with({{QStringLiteral("type"), 2}, {QStringLiteral("on"), true}})},
                                 {QStringLiteral("request"), QStringLiteral("maria"), QStringLiteral("S1"), 2,
                                  with({{QStringLiteral("type"), 3}, {QStringLiteral("on"), false}})}}));
        // Reply entries are written as each reply is read or given up, so their order is not fixed
        // and they are keyed by type.
        QTRY_COMPARE_WITH_TIMEOUT(trail({QStringLiteral("reply")}).size(), 3, 5000);
        QMap<int, QVariantList> replies;
        for (const QVariantList& entry : trail({QStringLiteral("reply")}))
            replies.insert(entry[4].toJsonObject()[QLatin1String("type")].toInt(), entry);
        // The unanswered one has a null reply and the text "unanswered".
        QCOMPARE(replies.value(1),
                 (QVariantList{QStringLiteral("reply"), QStringLiteral("maria"), QStringLiteral("S1"), -1,
                               with({{QStringLiteral("type"), 1},
                                     {QStringLiteral("reply"), QJsonValue()},
                                     {QStringLiteral("text"), QStringLiteral("unanswered")}})}));
        QCOMPARE(replies.value(2),
                 (QVariantList{QStringLiteral("reply"), QStringLiteral("maria"), QStringLiteral("S1"), -1,
                               with({{QStringLiteral("type"), 2},
                                     {QStringLiteral("reply"), 1},
                                     {QStringLiteral("text"), QStringLiteral("Η εντολή εκτελέστηκε.")}})}));
        // The sensor's reply entry keeps its sensor number and the reply 2.
        QCOMPARE(replies.value(3)[3].toInt(), 2);
        QCOMPARE(replies.value(3)[4].toJsonObject()[QLatin1String("reply")].toInt(), 2);
        // Every field but the hashes, whose hexadecimal digits may hold any five by chance.
        for (const QVariantList& row :
             rows(QStringLiteral("SELECT AT_Time, AT_Host, AT_Program, AT_Person, "
                                 "AT_Action, AT_Serial, AT_Details FROM Audit_Trail")))
            for (const QVariant& field : row)
                QVERIFY2(!field.toString().contains(u"90817"), qPrintable(field.toString()));
    }

    // The verdict on the chain: intact; after an entry is changed or removed in SQL, the first entry
    // that does not hold. A verdict is answered again until it is older than the time it is kept.
    void auditVerdict_data() {
        // Each row tampers with entry 2 by SQL and names the fault the verdict must report.
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QString>("fault");
        // Changes who made entry 2.
        QTest::newRow("changed") << "UPDATE Audit_Trail SET AT_Person=? WHERE AT_Seq=?"
                                 << QVariantList{QStringLiteral("mallory"), 2} << "changed";
        // Removes entry 2.
        QTest::newRow("removed") << "DELETE FROM Audit_Trail WHERE AT_Seq=?" << QVariantList{2} << "missing";
    }
    // Checks an intact verdict, that it is kept after tampering, and that a fresh check finds
    // entry 2.
    void auditVerdict() {
        QFETCH(QString, tamper);
        QFETCH(QVariantList, binds);
        QFETCH(QString, fault);
        // Start, log-in, and one more.
        call("POST", QStringLiteral("/api/login"), R"({"user":"maria","password":"wrong"})");
        // QTRY_COMPARE waits up to its default 5 seconds for the entry to be written.
        QTRY_COMPARE(rows(QStringLiteral("SELECT count(*) FROM Audit_Trail")).value(0).value(0).toInt(), 3);
        const QJsonObject intact = call("GET", QStringLiteral("/api/audit")).json();
        QCOMPARE(intact[QLatin1String("intact")].toBool(), true);
        QCOMPARE(intact[QLatin1String("entries")].toInt(), 3);
        // An intact chain has no position and no fault.
        QVERIFY(intact[QLatin1String("at")].isNull());
        QVERIFY(intact[QLatin1String("fault")].isNull());
        QVERIFY2(intact[QLatin1String("text")].toString().startsWith(u"Ίχνος ελέγχου ακέραιο: 3 εγγραφές"),
                 qPrintable(intact[QLatin1String("text")].toString()));
        QVERIFY(!intact[QLatin1String("checked")].isNull());

        // Tampering through the test's connection, behind the station's back.
        QVERIFY(write(tamper, binds));
        // Within the hour the station keeps a verdict, it answers the same object, its checked
        // time included.
        QCOMPARE(call("GET", QStringLiteral("/api/audit")).json(), intact); // kept

        // A restart with a 0 ms keep makes the next request check again; the chain is broken at
        // entry 2 whatever the new start adds.
        startStation(0ms);
        const QJsonObject broken = call("GET", QStringLiteral("/api/audit")).json();
        QCOMPARE(broken[QLatin1String("intact")].toBool(), false);
        // The first entry that does not hold is 2 in both cases.
        QCOMPARE(broken[QLatin1String("at")].toInt(), 2);
        QCOMPARE(broken[QLatin1String("fault")].toString(), fault);
        QVERIFY2(broken[QLatin1String("text")].toString().contains(u"παραβιασμένο στην εγγραφή 2"),
                 qPrintable(broken[QLatin1String("text")].toString()));
    }

    // A database from before the trail: the verdict says so and how to add it; the station works on.
    void auditTrailMissing() {
        // The trail table goes away while the station runs.
        QVERIFY(write(QStringLiteral("DROP TABLE Audit_Trail"), {}));
        const QJsonObject verdict = call("GET", QStringLiteral("/api/audit")).json();
        // The verdict reports the table missing, and its text gives the command that adds it.
        QCOMPARE(verdict[QLatin1String("missing")].toBool(), true);
        QVERIFY2(verdict[QLatin1String("text")].toString().contains(u"valcorin-web --upgrade-database"),
                 qPrintable(verdict[QLatin1String("text")].toString()));
        // The entries endpoint reports the same.
        QCOMPARE(call("GET", QStringLiteral("/api/audit/entries")).json()[QLatin1String("missing")].toBool(),
                 true);

        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        // An event with only source, time and number set; acknowledging it must still work.
        QVERIFY(
            write(QStringLiteral("INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_EventSource, "
                                 "Event_Datetime, Event_Ack, Event_SystemEventSN) VALUES (?, ?, ?, ?, ?)"),
                  {QStringLiteral("S1"), 21, QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC), 0, 1}));
        const Answer a = call("POST", QStringLiteral("/api/events/ack"),
                              R"({"events":[{"serial":"S1","number":1}],"note":"x"})");
        // Acknowledgement works without the trail.
        QCOMPARE(a.json()[QLatin1String("acknowledged")].toInt(), 1);
        const QJsonArray events =
            call("GET", QStringLiteral("/api/events?ack=1")).json()[QLatin1String("events")].toArray();
        QCOMPARE(events.size(), 1);
        // Who acknowledged is not known without the trail, so ackBy is null.
        QVERIFY(events[0][QLatin1String("ackBy")].isNull());
        const QByteArray relay = R"({"serial":"S1","type":2,"code":"1234","on":true})";
        // Requests are still accepted.
        QCOMPARE(call("POST", QStringLiteral("/api/requests"), relay).status, 202);
    }

    // The latest entries first, a page at a time, of one system or of all, within a period.
    void auditEntries() {
        // Two systems, one relay request each, so entries can be filtered by system.
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"), 1);
        addSystem(QStringLiteral("S2"), QStringLiteral("Β"), 1);
        // Both requests must be accepted for the four entries below to exist.
        for (const char* serial : {"S1", "S2"}) {
            const QByteArray relay = json({{QStringLiteral("serial"), QLatin1String(serial)},
                                           {QStringLiteral("type"), 2},
                                           {QStringLiteral("code"), QStringLiteral("1234")},
                                           {QStringLiteral("on"), true}});
            QCOMPARE(call("POST", QStringLiteral("/api/requests"), relay).status, 202);
        }
        // The station's start, maria's log-in, the two requests.
        QTRY_COMPARE(rows(QStringLiteral("SELECT count(*) FROM Audit_Trail")).value(0).value(0).toInt(), 4);
        // Newest first: entry 4 is S2's request, with the system's name joined in.
        const QJsonObject all = call("GET", QStringLiteral("/api/audit/entries")).json();
        QJsonArray entries = all[QLatin1String("entries")].toArray();
        QCOMPARE(entries.size(), 4);
        QVERIFY(!all[QLatin1String("more")].toBool());
        QCOMPARE(entries[0][QLatin1String("seq")].toInt(), 4);
        QCOMPARE(entries[0][QLatin1String("serial")].toString(), QStringLiteral("S2"));
        QCOMPARE(entries[0][QLatin1String("system")].toString(), QStringLiteral("Β"));

        // Filtering by S1 leaves only its request; start and login entries have no serial.
        const QJsonObject one = call("GET", QStringLiteral("/api/audit/entries?serial=S1")).json();
        QCOMPARE(one[QLatin1String("entries")].toArray().size(), 1);
        const QJsonObject request = one[QLatin1String("entries")][0].toObject();
        QCOMPARE(request[QLatin1String("action")].toString(), QStringLiteral("request"));
        QCOMPARE(request[QLatin1String("person")].toString(), QStringLiteral("maria"));
        QCOMPARE(request[QLatin1String("program")].toString(), QStringLiteral("station"));
        QCOMPARE(request[QLatin1String("system")].toString(), QStringLiteral("Α"));
        QCOMPARE(request[QLatin1String("details")][QLatin1String("on")].toBool(), true);
        // A relay request has no sensor.
        QVERIFY(request[QLatin1String("sensor")].isNull());
        // In words, as the page shows it: one line, and the details by name.
        QCOMPARE(request[QLatin1String("programText")].toString(), QStringLiteral("σταθμός web"));
        QCOMPARE(request[QLatin1String("actionText")].toString(), QStringLiteral("Αίτηση προς σύστημα"));
        QCOMPARE(request[QLatin1String("summary")].toString(),
                 QStringLiteral("Αίτηση προς σύστημα: ρελέ B ενεργοποίηση"));
        // On failure the message prints the lines array as JSON.
        QVERIFY2(request[QLatin1String("lines")].toArray().contains(
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("Είδος αίτησης")},
                                 {QStringLiteral("value"), QStringLiteral("ρελέ B")}}),
                 QJsonDocument(request[QLatin1String("lines")].toArray()).toJson().constData());
        // Entry times are local ISO text, within a minute of now.
        const QDateTime time = QDateTime::fromString(request[QLatin1String("time")].toString(), Qt::ISODate);
        QVERIFY2(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60,
                 qPrintable(request[QLatin1String("time")].toString()));

        // Follows the pages with before set to the last seq seen while more is true; with limit 3
        // that is 4, 3, 2 and then 1.
        QStringList seqs;
        QString path = QStringLiteral("/api/audit/entries?limit=3");
        for (QJsonObject page; path.size();) {
            page = call("GET", path).json();
            for (const QJsonValue& e : page[QLatin1String("entries")].toArray())
                seqs.append(QString::number(e[QLatin1String("seq")].toInt()));
            path = page[QLatin1String("more")].toBool()
                       ? QStringLiteral("/api/audit/entries?limit=3&before=") + seqs.last()
                       : QString();
        }
        QCOMPARE(seqs, QStringList({"4", "3", "2", "1"}));

        // Local times in the same ISO form the endpoint takes, an hour either side of now.
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const QString hourAgo =
            QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const QString hourOn =
            QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const auto count = [&](const QString& query) {
            return call("GET", QStringLiteral("/api/audit/entries?") + query)
                .json()[QLatin1String("entries")]
                .toArray()
                .size();
        };
        // All four entries fall between an hour ago and now.
        QCOMPARE(count(QStringLiteral("from=") + hourAgo + QStringLiteral("&to=") + now), 4);
        // None starts after an hour from now.
        QCOMPARE(count(QStringLiteral("from=") + hourOn), 0);
        // None ends before an hour ago.
        QCOMPARE(count(QStringLiteral("to=") + hourAgo), 0);
        // By action and by person, as the page's filters ask; the actions with their words.
        QCOMPARE(count(QStringLiteral("action=request")), 2);
        // The account made three: its login and two requests; the station's start is not counted.
        QCOMPARE(count(QStringLiteral("person=maria")), 3);
        // Both filters together leave the one login.
        QCOMPARE(count(QStringLiteral("action=login&person=maria")), 1);
        QCOMPARE(count(QStringLiteral("person=nobody")), 0);
        // The list of actions carries each action's display text, settings among them.
        QVERIFY(call("GET", QStringLiteral("/api/audit/actions"))
                    .json()[QLatin1String("actions")]
                    .toArray()
                    .contains(QJsonObject{{QStringLiteral("action"), QStringLiteral("settings")},
                                          {QStringLiteral("text"), QStringLiteral("Αλλαγή ρυθμίσεων")}}));
        // An unknown serial is 404 here as well.
        QCOMPARE(call("GET", QStringLiteral("/api/audit/entries?serial=S9")).status, 404);
    }
};

// A GUI application (offscreen): a report is painted with its fonts.
QTEST_MAIN(TestStationDataApi)
#include "test_station_data_api.moc"
