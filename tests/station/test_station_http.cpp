// The station over real HTTP on loopback, in-process, on SQLite and on PostgreSQL: log-in and
// sessions, the names' lock-out and the addresses' slowing, CSRF and roles, the user endpoints, the
// security headers, the size cap, slow clients, paths and queries, TLS, a request's code gone from
// the files, and a database that is not there.

#include "StationFixture.h"

#include "station/Station.h"
#include "station/Texts.h"
#include "station/accounts/Sessions.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <sodium.h>

using namespace stationtest;
using station::Role;

namespace {

// The three users added in init log in with these passwords; tests that want a refusal use other
// strings.
const QString AdminPassword = QStringLiteral("admin-pass-1");
const QString OperatorPassword = QStringLiteral("oper-pass-1");
const QString ViewerPassword = QStringLiteral("view-pass-1");

// Every answer must carry these headers with exactly these values, whatever its status or path;
// securityHeaders compares them byte for byte, and slowClientClosed checks one of them on a 408.
const QList<QPair<QByteArray, QByteArray>> SecurityHeaders = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

} // namespace

// Qt test object for one database engine; main builds one per engine. Each test function gets a
// fresh database with three users from init and starts its own station through start, after
// adjusting settings_ or timings. Checks go over real sockets and then read the database's tables
// and trail directly.
class TestStationHttp : public QObject {
    Q_OBJECT

public:
    // The engine stays fixed for the object's lifetime, so every slot of one run uses the same
    // kind of database.
    explicit TestStationHttp(Engine engine)
        : engine_(engine) {}

private:
    Engine engine_;
    // Made anew by init for each test function and each data row, and dropped in cleanup only
    // after the station that uses it.
    std::unique_ptr<TestDatabase> db_;
    // Cleared and pointed at the test database by init; a test may change it (proxy, certificate,
    // session times) before calling start, and behindProxy, tls and lockOutOfOneName rely on that.
    station::StationSettings settings_;
    // At most one station per test is kept here; lockOutOfOneName and tls build further stations
    // as locals on the same settings.
    std::unique_ptr<station::Station> station_;

    // A station on the test's database, listening on a free loopback port.
    void start(station::StationTimings timings = {}) {
        // Drops any station this object still holds before building the next, so the new one is
        // the only one start leaves in station_.
        station_.reset();
        settings_.listenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port, so parallel runs do not clash; port() then
        // reads the one actually taken.
        settings_.listenPort = 0;
        settings_.databaseConnections = 2;
        station_ = std::make_unique<station::Station>(settings_, timings);
        QString error;
        // A station that fails to start prints the reason start gave instead of a bare failed
        // check.
        QVERIFY2(station_->start(&error), qPrintable(error));
    }
    quint16 port() const { return station_->port(); }
    // A system in use with one sensor in use.
    void addSystem(const QString& serial) {
        // The system is marked online and in use. Its Greek name puts non-ASCII text through the
        // database and the JSON answers.
        QVERIFY(db_->write(
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Online, "
                           "SyI_Used) VALUES (?, ?, ?, ?)"),
            {serial, QStringLiteral("Θάλαμος"), 1, 1}));
        // Sensor number 1 of the system; queryPlusIsBlank asks for sensors=1, so this row is what
        // the history request finds.
        QVERIFY(db_->write(QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                                          "SeI_Sensortype, SeI_Sensorname, SeI_Used) VALUES (?, ?, ?, ?, ?)"),
                           {serial, 1, 3, QStringLiteral("Αισθητήρας"), 1}));
    }
    // The files of a folder whose bytes hold a text.
    static QStringList filesHolding(const QString& folder, const QByteArray& text) {
        QStringList holding;
        // Hidden and System are included so no file of the folder is passed over, whatever the
        // database's side files are called.
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile f(file.filePath());
            // A file that cannot be opened counts as holding the text, so an unreadable file can
            // never make the code look gone.
            if (!f.open(QIODevice::ReadOnly) || f.readAll().contains(text))
                holding.append(file.fileName());
        }
        return holding;
    }
    // Who did the station's entries of an action, in their order.
    QStringList persons(const QString& action) {
        QStringList names;
        // Only the person of each entry is kept, in the order stationEntries returns them; the
        // details are dropped.
        for (const auto& [person, details] : db_->stationEntries(action))
            names.append(person);
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        // sodium_init returns 0 on the first call and 1 when already done, -1 only on failure, so
        // both runs of main pass here.
        QVERIFY(sodium_init() >= 0);
        qInfo() << "engine:" << engineName(engine_);
        // Without a PostgreSQL server that run is skipped, unless the environment demands the
        // server, in which case the missing server fails the run.
        if (engine_ == Engine::PostgreSql && !testenv::pgServer()) {
            if (testenv::pgRequired())
                QFAIL("no PostgreSQL server for the tests");
            QSKIP("no PostgreSQL server for the tests");
        }
    }

    // Runs before each test function and each data row, so no test sees users, sessions, locks or
    // trail entries of another.
    void init() {
        station_.reset();
        db_ = std::make_unique<TestDatabase>();
        QString why;
        bool skip = false;
        // create may ask to skip rather than fail, and only then is the test skipped with the
        // reason it gave.
        if (!db_->create(engine_, QStringLiteral("vcw_http"), &why, &skip)) {
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        // One user per role: admin is the only administrator, which lastAdministrator depends on,
        // and roles expects exactly three rows in Station_Users.
        QVERIFY(db_->addUser(QStringLiteral("admin"), Role::Administrator, AdminPassword));
        QVERIFY(db_->addUser(QStringLiteral("oper"), Role::Operator, OperatorPassword));
        QVERIFY(db_->addUser(QStringLiteral("view"), Role::Viewer, ViewerPassword));
        // Clearing settings_ drops what an earlier test set, such as a certificate, a proxy or
        // session times, before the database parameters go in.
        settings_ = {};
        settings_.database = db_->parameters();
    }

    void cleanup() {
        // The station goes first because it holds connections to the database that is dropped
        // next.
        station_.reset();
        db_.reset();
    }

    void loginSessionLogout() {
        start();
        HttpClient client(port());
        // Before any log-in the session endpoint refuses, so the 200 later is owed to the cookie
        // alone.
        QCOMPARE(client.get(QStringLiteral("/api/session")).status, 401);

        const HttpAnswer in = client.login(QStringLiteral("oper"), OperatorPassword);
        QCOMPARE(in.status, 200);
        QCOMPARE(in.json().value(QStringLiteral("user")).toString(), QStringLiteral("oper"));
        QCOMPARE(in.json().value(QStringLiteral("role")).toString(), QStringLiteral("operator"));
        QCOMPARE(client.csrf.size(), 43); // 32 random bytes
        const QByteArray setCookie = in.header("Set-Cookie");
        // Each attribute is checked on its own, so their order in the header does not matter.
        for (const char* part : {"vcw_session=", "; Path=/", "; HttpOnly", "; SameSite=Strict"})
            QVERIFY2(setCookie.contains(part), setCookie.constData());
        // Over plain HTTP the cookie has no Secure flag; tls and behindProxy check that it gains
        // one there.
        QVERIFY(!setCookie.contains("Secure"));

        // The database keeps the SHA-256 of the cookie, never the cookie.
        const QByteArray cookie = client.cookie("vcw_session");
        const auto sessions =
            db_->rows(QStringLiteral("SELECT SS_Token, SS_User, SS_Csrf, SS_Address FROM Station_Sessions"));
        QCOMPARE(sessions.size(), 1);
        // The stored token is compared with TokenHash of the cookie and, on the next check, with
        // the raw cookie, so a table that kept the cookie itself fails.
        QCOMPARE(sessions[0][0].toString(), station::Sessions::TokenHash(cookie));
        QVERIFY(sessions[0][0].toString() != QString::fromLatin1(cookie));
        QCOMPARE(sessions[0][1].toString(), QStringLiteral("oper"));
        QCOMPARE(sessions[0][2].toString().toLatin1(), client.csrf);
        // The session keeps the address the log-in came from; behindProxy checks the address taken
        // from the proxy header instead.
        QCOMPARE(sessions[0][3].toString(), QStringLiteral("127.0.0.1"));

        const HttpAnswer session = client.get(QStringLiteral("/api/session"));
        QCOMPARE(session.status, 200);
        // The session endpoint hands back the same CSRF token the log-in gave, as the table holds
        // it.
        QCOMPARE(session.json().value(QStringLiteral("csrf")).toString().toLatin1(), client.csrf);

        const HttpAnswer out = client.post(QStringLiteral("/api/logout"));
        QCOMPARE(out.status, 204);
        // Max-Age=0 tells the browser to drop the cookie, and the session row goes too, so the
        // log-out holds even if the browser ignores it.
        QVERIFY(out.header("Set-Cookie").contains("Max-Age=0"));
        QVERIFY(db_->rows(QStringLiteral("SELECT SS_Token FROM Station_Sessions")).isEmpty());
        // The old cookie opens nothing any more, even when a browser kept it.
        HttpClient replay(port());
        QCOMPARE(replay.send("GET", QStringLiteral("/api/session"), {}, {{"Cookie", "vcw_session=" + cookie}})
                     .status,
                 401);
        // In the trail, with the browser's address.
        for (const QString& action : {QStringLiteral("login"), QStringLiteral("logout")}) {
            // Exactly one entry of each kind, by the user who logged in, with the loopback address
            // as the only detail.
            const auto entries = db_->stationEntries(action);
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].first, QStringLiteral("oper"));
            QCOMPARE(entries[0].second,
                     QJsonObject({{QStringLiteral("address"), QStringLiteral("127.0.0.1")}}));
        }
    }

    // A wrong password, an unknown name and a disabled account read the same.
    void refusedLoginsLookAlike() {
        // The viewer is disabled before the station starts, so its right password must still be
        // refused.
        QVERIFY(db_->write(QStringLiteral("UPDATE Station_Users SET SU_Disabled = 1 WHERE SU_Name = ?"),
                           {QStringLiteral("view")}));
        start();
        HttpClient client(port());
        QByteArray first;
        // The four cases are a wrong password, an unknown name, a disabled account with its right
        // password, and a 70-character name.
        for (const auto& [user, password] :
             {std::pair{QStringLiteral("oper"), QStringLiteral("wrong-password")},
              std::pair{QStringLiteral("nobody"), QStringLiteral("wrong-password")},
              std::pair{QStringLiteral("view"), ViewerPassword},
              std::pair{QString(70, u'x'), QStringLiteral("wrong-password")}}) {
            const HttpAnswer answer = client.login(user, password);
            QCOMPARE(answer.status, 401);
            // No cookie is set on any refusal, so a refused log-in opens no session at all.
            QVERIFY(answer.header("Set-Cookie").isEmpty());
            QCOMPARE(answer.json().value(QStringLiteral("error")).toString(), station::text::BadLogin);
            if (first.isEmpty())
                first = answer.body;
            // The first body is kept and every later one must equal it byte for byte, so the
            // answer gives no hint of which case it was.
            QCOMPARE(answer.body, first);
        }
        // The trail tells why; a name typed is kept up to the longest a name can be.
        QStringList refusals;
        for (const auto& [person, details] : db_->stationEntries(QStringLiteral("login-failed")))
            refusals.append(person + u' ' + details.value(QStringLiteral("reason")).toString() + u' ' +
                            details.value(QStringLiteral("address")).toString());
        // The 70-character name is logged as 64 x characters, the longest a name can be kept,
        // followed by its reason and address.
        QCOMPARE(refusals, QStringList({"oper wrong password 127.0.0.1", "nobody unknown user 127.0.0.1",
                                        "view user disabled 127.0.0.1",
                                        QString(64, u'x') + QStringLiteral(" unknown user 127.0.0.1")}));
        // A user that is a number, not a string, is a malformed request and gets 400, not the 401
        // of a refused log-in.
        const HttpAnswer malformed = client.send("POST", QStringLiteral("/api/login"), "{\"user\": 1}");
        QCOMPARE(malformed.status, 400);
    }

    // Two rows: a 2-second idle time with an hour's lifetime, and an hour's idle time with a
    // 3-second lifetime, so each row tests one limit alone.
    void sessionExpiry_data() {
        QTest::addColumn<int>("idleSeconds");
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::newRow("idle") << 2 << 3600;
        QTest::newRow("absolute, though in use") << 3600 << 3;
    }
    void sessionExpiry() {
        QFETCH(int, idleSeconds);
        QFETCH(int, lifetimeSeconds);
        settings_.sessionIdle = std::chrono::seconds(idleSeconds);
        settings_.sessionLifetime = std::chrono::seconds(lifetimeSeconds);
        start();
        HttpClient client(port());
        QCOMPARE(client.login(QStringLiteral("view"), ViewerPassword).status, 200);
        QCOMPARE(client.get(QStringLiteral("/api/session")).status, 200);
        // The lower of the two limits picks the branch: in the first row idle (2) is less than
        // lifetime (3600).
        if (idleSeconds < lifetimeSeconds) {
            // Untouched, the session ends after its idle time.
            QElapsedTimer idle;
            idle.start();
            // Waits 2.5 s without a request, half a second past the 2 s idle time, while QTRY
            // keeps the event loop turning so the in-process station goes on running.
            QTRY_VERIFY_WITH_TIMEOUT(idle.elapsed() > 2500, 5000);
            QCOMPARE(client.get(QStringLiteral("/api/session")).status, 401);
        } else {
            // In use all along, it still ends at its lifetime.
            QTRY_COMPARE_WITH_TIMEOUT(client.get(QStringLiteral("/api/session")).status, 401, 8000);
        }
        // An ended session also loses its row, not just its validity.
        QVERIFY(db_->rows(QStringLiteral("SELECT SS_Token FROM Station_Sessions")).isEmpty());
    }

    // One name's wrong passwords lock that name, on every station of the database, and nobody
    // else: another user from the same address gets in. The refusal says how long; an
    // administrator lifts the lock, and the trail tells of the lock, the refusals and the lift.
    void lockOutOfOneName() {
        // A second administrator, so someone who is not locked can read the lock and lift it.
        QVERIFY(db_->addUser(QStringLiteral("chief"), Role::Administrator, AdminPassword));
        station::StationTimings timings;
        // Slow after 2 failures, lock at the 4th, 400 ms delay; the address threshold of 100 is
        // set high so the address's own slowing cannot blur the timings.
        timings.throttle.slowAfter = 2;
        timings.throttle.lockAfter = 4;
        timings.throttle.delay = std::chrono::milliseconds(400);
        timings.throttle.addressSlowAfter = 100;
        start(timings);
        HttpClient client(port());
        QElapsedTimer timer;
        for (int i = 0; i < 3; ++i) {
            timer.start();
            // Failures 1 and 2 answer at once; the 3rd, past slowAfter, must take at least 400 ms,
            // so i >= 2 decides the expected result.
            QCOMPARE(client.login(QStringLiteral("admin"), QStringLiteral("guess-guess")).status, 401);
            // Under suspicion after two failures: answers come late.
            QCOMPARE(timer.elapsed() >= 400, i >= 2);
        }
        // The fourth failure locks the name, and says so at once.
        const HttpAnswer locking = client.login(QStringLiteral("admin"), QStringLiteral("guess-guess"));
        // The failure that reaches lockAfter is answered 429 itself, at once, not 401 and then a
        // lock.
        QCOMPARE(locking.status, 429);
        const HttpAnswer locked = client.login(QStringLiteral("admin"), AdminPassword);
        // Once locked, even the right password is refused.
        QCOMPARE(locked.status, 429);
        const int retryAfter = locked.header("Retry-After").toInt();
        // The lock here is 900 seconds; a second or more may pass before this answer, so anything
        // from 891 to 900 is taken.
        QVERIFY2(retryAfter > 890 && retryAfter <= 900, locked.header("Retry-After").constData());
        QCOMPARE(locked.json().value(QStringLiteral("retryAfter")).toInt(), retryAfter);
        // 900 seconds read as fifteen minutes in the Greek message.
        QCOMPARE(locked.json().value(QStringLiteral("error")).toString(),
                 station::text::Throttled.arg(QStringLiteral("15 λεπτά")));
        // The lock is the name's, whatever its case, not the address's.
        QCOMPARE(client.login(QStringLiteral(" ADMIN "), AdminPassword).status, 429);
        HttpClient chief(port());
        // Same address, another name, right password: the address is not locked.
        QCOMPARE(chief.login(QStringLiteral("chief"), AdminPassword).status, 200);
        // Another station of the database refuses the name too.
        station::Station other(settings_);
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
        QCOMPARE(HttpClient(other.port()).login(QStringLiteral("admin"), AdminPassword).status, 429);

        // The administrators see until when, and lift it.
        const auto lockedUntil = [&] {
            QHash<QString, QJsonValue> until;
            for (const QJsonValue& u : chief.get(QStringLiteral("/api/users")).json()[u"users"].toArray())
                until.insert(u[u"name"].toString(), u[u"lockedUntil"]);
            return until;
        };
        const QHash<QString, QJsonValue> until = lockedUntil();
        QVERIFY(until.value(QStringLiteral("oper")).isNull());
        const QDateTime end =
            QDateTime::fromString(until.value(QStringLiteral("admin")).toString(), Qt::ISODate);
        // The end time must lie within 5 seconds of 900 seconds from now.
        QVERIFY2(qAbs(QDateTime::currentDateTime().secsTo(end) - 900) <= 5,
                 qPrintable(until.value(QStringLiteral("admin")).toString()));
        // oper has no lock to lift, so 404.
        QCOMPARE(chief.remove(QStringLiteral("/api/users/oper/lock")).status, 404);
        // send adds no CSRF header, so the lift is refused 403; the next call through remove
        // succeeds where this one was refused.
        QCOMPARE(chief.send("DELETE", QStringLiteral("/api/users/admin/lock")).status, 403); // no CSRF token
        QCOMPARE(chief.remove(QStringLiteral("/api/users/admin/lock")).status, 204);
        // A second lift of the same lock finds none and says so with NotLocked.
        const HttpAnswer again = chief.remove(QStringLiteral("/api/users/admin/lock"));
        QCOMPARE(again.status, 404);
        QCOMPARE(again.json().value(QStringLiteral("error")).toString(), station::text::NotLocked);
        QVERIFY(lockedUntil().value(QStringLiteral("admin")).isNull());
        // Once the lock is lifted, the right password gets in again.
        QCOMPARE(client.login(QStringLiteral("admin"), AdminPassword).status, 200);

        QStringList refusals;
        for (const auto& [person, details] : db_->stationEntries(QStringLiteral("login-failed")))
            refusals.append(person + u' ' + details.value(QStringLiteral("reason")).toString());
        // Four wrong passwords, then three tries refused for the lock: the right password here,
        // the name typed as " ADMIN ", kept as typed, and the other station.
        QCOMPARE(refusals,
                 QStringList({"admin wrong password", "admin wrong password", "admin wrong password",
                              "admin wrong password", "admin locked", " ADMIN  locked", "admin locked"}));
        const auto locks = db_->stationEntries(QStringLiteral("login-locked"));
        QCOMPARE(locks.size(), 1);
        QCOMPARE(locks[0].first, QStringLiteral("admin"));
        // One lock entry, with the failure count that caused it and the same until time the users
        // list shows.
        QCOMPARE(locks[0].second.value(QStringLiteral("failures")).toInt(), 4);
        QCOMPARE(locks[0].second.value(QStringLiteral("until")), until.value(QStringLiteral("admin")));
        QCOMPARE(locks[0].second.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
        // The lift is recorded as done by chief, naming the user whose lock went.
        QCOMPARE(db_->stationEntries(QStringLiteral("unlock")),
                 (QList<QPair<QString, QJsonObject>>{
                     {QStringLiteral("chief"),
                      QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                  {QStringLiteral("address"), QStringLiteral("127.0.0.1")}}}}));
    }

    // A lock ends by itself; the right password then forgets the name's failures, and the rows of
    // names nobody tried again within the window go too.
    void lockEnds() {
        station::StationTimings timings;
        // A lock after 2 failures, lasting 2 seconds, with a 2-second window for keeping failures.
        timings.throttle.lockAfter = 2;
        timings.throttle.lock = std::chrono::seconds(2);
        timings.throttle.window = std::chrono::seconds(2);
        start(timings);
        HttpClient client(port());
        // The unknown name gets one failure, below the lock; its row can only go when the window
        // ends.
        QCOMPARE(client.login(QStringLiteral("nobody"), QStringLiteral("guess-guess")).status, 401);
        QCOMPARE(client.login(QStringLiteral("view"), QStringLiteral("guess-guess")).status, 401);
        // The second failure of view reaches lockAfter and is refused 429.
        const HttpAnswer locked = client.login(QStringLiteral("view"), QStringLiteral("guess-guess"));
        QCOMPARE(locked.status, 429);
        QCOMPARE(locked.json().value(QStringLiteral("error")).toString(),
                 station::text::Throttled.arg(QStringLiteral("1 λεπτό")));
        // Retried until the lock ends by itself, within 5 seconds, with no administrator involved.
        QTRY_COMPARE_WITH_TIMEOUT(client.login(QStringLiteral("view"), ViewerPassword).status, 200, 5000);
        // The table is empty: the right password cleared view's row, and the window's end cleared
        // the unknown name's.
        QVERIFY(db_->rows(QStringLiteral("SELECT SLL_Name FROM Station_Login_Locks")).isEmpty());
    }

    // Guesses spread over many names from one address slow that address down, up to a cap; a user
    // with her right password still gets in from it.
    void addressSlowedNeverLocked() {
        station::StationTimings timings;
        // Slow the address after 3 failures, by 200 ms steps, never more than 500 ms; name locks
        // keep their defaults.
        timings.throttle.addressSlowAfter = 3;
        timings.throttle.addressStep = std::chrono::milliseconds(200);
        timings.throttle.addressCap = std::chrono::milliseconds(500);
        start(timings);
        HttpClient client(port());
        // Twelve names with one failure each, so no name comes near its own lock while the address
        // passes its threshold.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(client.login(QStringLiteral("guess%1").arg(i), QStringLiteral("guess-guess")).status,
                     401);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(client.login(QStringLiteral("oper"), OperatorPassword).status, 200);
        // The right password still gets in but waits at least the 500 ms cap, so the address is
        // slowed, never locked.
        QVERIFY2(timer.elapsed() >= 500, qPrintable(QString::number(timer.elapsed())));
        // Each name keeps its failure for the window, the one who got in none.
        QCOMPARE(
            db_->rows(QStringLiteral("SELECT count(*) FROM Station_Login_Locks")).value(0).value(0).toInt(),
            12);
    }

    void csrf_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // An empty optional means the session's own token, an empty array means no header at all,
        // and any other array is sent as it is.
        QTest::addColumn<std::optional<QByteArray>>("token"); // nothing: the session's own
        QTest::addColumn<int>("status");
        QTest::newRow("logout without token")
            << QByteArray("POST") << "/api/logout" << std::optional(QByteArray()) << 403;
        QTest::newRow("logout with a wrong token")
            << QByteArray("POST") << "/api/logout" << std::optional(QByteArray(43, 'A')) << 403;
        QTest::newRow("logout with a short token")
            << QByteArray("POST") << "/api/logout" << std::optional(QByteArray("A")) << 403;
        QTest::newRow("logout with the token")
            << QByteArray("POST") << "/api/logout" << std::optional<QByteArray>() << 204;
        QTest::newRow("remove without token")
            << QByteArray("DELETE") << "/api/users/view" << std::optional(QByteArray()) << 403;
        QTest::newRow("remove with the token")
            << QByteArray("DELETE") << "/api/users/view" << std::optional<QByteArray>() << 204;
        QTest::newRow("reading needs none")
            << QByteArray("GET") << "/api/users" << std::optional(QByteArray()) << 200;
    }
    void csrf() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(std::optional<QByteArray>, token);
        QFETCH(int, status);
        start();
        HttpClient client(port());
        QCOMPARE(client.login(QStringLiteral("admin"), AdminPassword).status, 200);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token)
            headers.append({"X-CSRF-Token", client.csrf});
        else if (!token->isEmpty())
            headers.append({"X-CSRF-Token", *token});
        const HttpAnswer answer = client.send(method, path, {}, headers);
        QCOMPARE(answer.status, status);
        if (status == 403)
            QCOMPARE(answer.json().value(QStringLiteral("error")).toString(), station::text::CsrfFailed);
    }

    void roles_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // An empty user means no log-in at all; those rows expect 401 rather than 403.
        QTest::newRow("nobody, session") << QString() << QByteArray("GET") << "/api/session" << 401;
        QTest::newRow("nobody, users") << QString() << QByteArray("GET") << "/api/users" << 401;
        QTest::newRow("viewer, session") << "view" << QByteArray("GET") << "/api/session" << 200;
        QTest::newRow("viewer, users") << "view" << QByteArray("GET") << "/api/users" << 403;
        QTest::newRow("viewer, add user") << "view" << QByteArray("POST") << "/api/users" << 403;
        QTest::newRow("operator, users") << "oper" << QByteArray("GET") << "/api/users" << 403;
        QTest::newRow("operator, remove user") << "oper" << QByteArray("DELETE") << "/api/users/view" << 403;
        QTest::newRow("administrator, users") << "admin" << QByteArray("GET") << "/api/users" << 200;
        QTest::newRow("viewer, audit") << "view" << QByteArray("GET") << "/api/audit" << 403;
        QTest::newRow("viewer, audit entries") << "view" << QByteArray("GET") << "/api/audit/entries" << 403;
        // An operator may read the audit while a viewer may not, so audit sits between viewer and
        // administrator.
        QTest::newRow("operator, audit") << "oper" << QByteArray("GET") << "/api/audit" << 200;
    }
    void roles() {
        QFETCH(QString, user);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        start();
        HttpClient client(port());
        const QHash<QString, QString> passwords = {{QStringLiteral("view"), ViewerPassword},
                                                   {QStringLiteral("oper"), OperatorPassword},
                                                   {QStringLiteral("admin"), AdminPassword}};
        // passwords.value returns the right password for each of the three names; the no-log-in
        // rows skip this.
        if (!user.isEmpty())
            QCOMPARE(client.login(user, passwords.value(user)).status, 200);
        const QJsonObject body{{QStringLiteral("name"), QStringLiteral("new")},
                               {QStringLiteral("role"), QStringLiteral("viewer")},
                               {QStringLiteral("password"), QStringLiteral("new-pass-1")}};
        // A body goes only with POST; the CSRF token is always sent so only the role decides a
        // refusal.
        const HttpAnswer answer =
            client.send(method, path, method == "POST" ? QJsonDocument(body).toJson() : QByteArray(),
                        {{"X-CSRF-Token", client.csrf}});
        QCOMPARE(answer.status, status);
        if (status == 403)
            QCOMPARE(answer.json().value(QStringLiteral("error")).toString(), station::text::RoleTooLow);
        // Three users remain in every row: the refused POST added no one and the refused DELETE
        // removed no one.
        QCOMPARE(db_->rows(QStringLiteral("SELECT SU_Name FROM Station_Users")).size(),
                 3); // nothing added, nothing removed
    }

    void users() {
        start();
        HttpClient admin(port());
        QCOMPARE(admin.login(QStringLiteral("admin"), AdminPassword).status, 200);
        const auto user = [](const QString& name, const QString& role, const QString& password) {
            return QJsonObject{{QStringLiteral("name"), name},
                               {QStringLiteral("role"), role},
                               {QStringLiteral("password"), password}};
        };
        // In order: a new user, the same name again, then refusals of a short password, an unknown
        // role and a name with a leading blank.
        const struct {
            const char* name;
            const char* role;
            const char* password;
            int status;
        } adds[] = {
            {"anna", "operator", "anna-pass-1", 201}, {"anna", "viewer", "anna-pass-2", 409},
            {"bob", "viewer", "short", 400},          {"bob", "chief", "bob-pass-1", 400},
            {" bob", "viewer", "bob-pass-1", 400},
        };
        // The order matters: anna is added first, so the second anna meets an existing name and
        // gets 409.
        for (const auto& add : adds)
            QCOMPARE(admin
                         .post(QStringLiteral("/api/users"),
                               user(QString::fromUtf8(add.name), QString::fromUtf8(add.role),
                                    QString::fromUtf8(add.password)))
                         .status,
                     add.status);

        const HttpAnswer list = admin.get(QStringLiteral("/api/users"));
        QCOMPARE(list.status, 200);
        QStringList names;
        // A ":disabled" suffix would mark disabled users; none are expected here.
        for (const QJsonValue& u : list.json().value(QStringLiteral("users")).toArray())
            names.append(u[QStringLiteral("name")].toString() + u':' + u[QStringLiteral("role")].toString() +
                         (u[QStringLiteral("disabled")].toBool() ? QStringLiteral(":disabled") : QString()));
        // The expected list is in name order, and none of the refused bob variants was added.
        QCOMPARE(names,
                 QStringList({"admin:administrator", "anna:operator", "oper:operator", "view:viewer"}));

        // A changed password, and a disabled account, end the sessions the user has.
        HttpClient anna(port());
        QCOMPARE(anna.login(QStringLiteral("anna"), QStringLiteral("anna-pass-1")).status, 200);
        // A new password for anna ends her open session; the old password then fails and the new
        // one works.
        QCOMPARE(admin
                     .post(QStringLiteral("/api/users/anna"),
                           {{QStringLiteral("password"), QStringLiteral("anna-pass-9")}})
                     .status,
                 204);
        QCOMPARE(anna.get(QStringLiteral("/api/session")).status, 401);
        QCOMPARE(anna.login(QStringLiteral("anna"), QStringLiteral("anna-pass-1")).status, 401);
        QCOMPARE(anna.login(QStringLiteral("anna"), QStringLiteral("anna-pass-9")).status, 200);
        // Disabling her ends the session made with the new password, and her log-in is refused
        // from then on.
        QCOMPARE(admin.post(QStringLiteral("/api/users/anna"), {{QStringLiteral("disabled"), true}}).status,
                 204);
        QCOMPARE(anna.get(QStringLiteral("/api/session")).status, 401);
        QCOMPARE(anna.login(QStringLiteral("anna"), QStringLiteral("anna-pass-9")).status, 401);

        // A role change applies to the sessions the user has at once.
        HttpClient oper(port());
        QCOMPARE(oper.login(QStringLiteral("oper"), OperatorPassword).status, 200);
        // Before the change oper may not read users; right after promotion the same session may,
        // with no new log-in.
        QCOMPARE(oper.get(QStringLiteral("/api/users")).status, 403);
        QCOMPARE(admin
                     .post(QStringLiteral("/api/users/oper"),
                           {{QStringLiteral("role"), QStringLiteral("administrator")}})
                     .status,
                 204);
        QCOMPARE(oper.get(QStringLiteral("/api/users")).status, 200);

        // An unknown user gets 404; a non-boolean disabled and an empty change each get 400.
        QCOMPARE(admin
                     .post(QStringLiteral("/api/users/ghost"),
                           {{QStringLiteral("role"), QStringLiteral("viewer")}})
                     .status,
                 404);
        QCOMPARE(admin
                     .post(QStringLiteral("/api/users/view"),
                           {{QStringLiteral("disabled"), QStringLiteral("yes")}})
                     .status,
                 400);
        QCOMPARE(admin.post(QStringLiteral("/api/users/view"), QJsonObject{}).status, 400);
        QCOMPARE(admin.remove(QStringLiteral("/api/users/ghost")).status, 404);
        // anna can be removed even while disabled.
        QCOMPARE(admin.remove(QStringLiteral("/api/users/anna")).status, 204);

        // Each change in the trail, by the administrator, with what changed and never a password.
        QCOMPARE(persons(QStringLiteral("user-added")), QStringList{"admin"});
        QCOMPARE(db_->stationEntries(QStringLiteral("user-added"))[0].second,
                 QJsonObject({{QStringLiteral("user"), QStringLiteral("anna")},
                              {QStringLiteral("role"), QStringLiteral("operator")},
                              {QStringLiteral("address"), QStringLiteral("127.0.0.1")}}));
        QStringList changes;
        for (const auto& [person, details] : db_->stationEntries(QStringLiteral("user-changed"))) {
            // The address is dropped so the rest can be compared as text; QJsonObject keeps its
            // keys sorted, which fixes the compact JSON order.
            QJsonObject what = details;
            what.remove(QStringLiteral("address"));
            changes.append(person + u' ' +
                           QString::fromUtf8(QJsonDocument(what).toJson(QJsonDocument::Compact)));
        }
        QCOMPARE(
            changes,
            QStringList({R"(admin {"password":"changed","user":"anna"})",
                         R"(admin {"disabled":true,"user":"anna"})",
                         R"(admin {"role":{"after":"administrator","before":"operator"},"user":"oper"})"}));
        QCOMPARE(persons(QStringLiteral("user-removed")), QStringList{"admin"});
        // No audit row may hold either of anna's passwords, in any action.
        for (const QVariantList& row : db_->rows(QStringLiteral("SELECT AT_Details FROM Audit_Trail")))
            QVERIFY2(!row[0].toString().contains(u"anna-pass"), qPrintable(row[0].toString()));
    }

    // The station takes a session it found good on trust for a while. What changes on this station
    // applies to the next request all the same; what another station (or the command line) changes
    // in the database applies within that while, never later.
    void trustedSessions_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("here");
        QTest::addColumn<int>("status");
        for (const bool here : {true, false}) {
            const char* where = here ? "here" : "elsewhere";
            // Demotion leaves the session alive but too weak for the users list, hence 403; the
            // other three end the session, hence 401.
            QTest::addRow("demoted %s", where) << "demote" << here << 403;
            QTest::addRow("disabled %s", where) << "disable" << here << 401;
            QTest::addRow("removed %s", where) << "remove" << here << 401;
            QTest::addRow("logged out %s", where) << "logout" << here << 401;
        }
    }
    void trustedSessions() {
        QFETCH(QString, change);
        QFETCH(bool, here);
        QFETCH(int, status);
        QVERIFY(db_->addUser(QStringLiteral("chief"), Role::Administrator, AdminPassword));
        station::StationTimings timings;
        // Here, the recheck is an hour, so only the station's own handling can make the change
        // felt at once; elsewhere, 300 ms bounds how long a database change may go unseen.
        timings.sessionRecheck =
            here ? std::chrono::milliseconds(3600 * 1000) : std::chrono::milliseconds(300);
        start(timings);
        // Two administrators: chief is the one changed, admin makes the change, so the
        // last-administrator rule never refuses it.
        HttpClient chief(port()), admin(port());
        QCOMPARE(chief.login(QStringLiteral("chief"), AdminPassword).status, 200);
        QCOMPARE(admin.login(QStringLiteral("admin"), AdminPassword).status, 200);
        const QByteArray cookie = chief.cookie("vcw_session");
        // The replay client carries chief's cookie by hand, so chief's own log-out cannot take the
        // cookie away from the checks.
        HttpClient replay(port());
        const auto users = [&] {
            return replay.send("GET", QStringLiteral("/api/users"), {}, {{"Cookie", "vcw_session=" + cookie}})
                .status;
        };
        // One good request first, so the station has found the session good and would take it on
        // trust.
        QCOMPARE(users(), 200);
        const QString user = QStringLiteral("chief");
        if (here) {
            // The change is chosen by name; anything other than demote, disable or remove is chief
            // logging out.
            const int done =
                change == QLatin1String("demote")
                    ? admin
                          .post(QStringLiteral("/api/users/chief"),
                                {{QStringLiteral("role"), QStringLiteral("viewer")}})
                          .status
                : change == QLatin1String("disable")
                    ? admin.post(QStringLiteral("/api/users/chief"), {{QStringLiteral("disabled"), true}})
                          .status
                : change == QLatin1String("remove") ? admin.remove(QStringLiteral("/api/users/chief")).status
                                                    : chief.post(QStringLiteral("/api/logout")).status;
            QCOMPARE(done, 204);
            // Right after a change made here, the next request already sees it.
            QCOMPARE(users(), status);
            return;
        }
        const bool written =
            change == QLatin1String("demote")
                ? db_->write(QStringLiteral("UPDATE Station_Users SET SU_Role = ? WHERE SU_Name = ?"),
                             {int(Role::Viewer), user})
            : change == QLatin1String("disable")
                ? db_->write(QStringLiteral("UPDATE Station_Users SET SU_Disabled = 1 WHERE SU_Name = ?"),
                             {user})
            : change == QLatin1String("remove")
                ? db_->write(QStringLiteral("DELETE FROM Station_Users WHERE SU_Name = ?"), {user})
                : db_->write(QStringLiteral("DELETE FROM Station_Sessions WHERE SS_User = ?"), {user});
        QVERIFY(written);
        // A change written elsewhere must show within 3 seconds, ten times the 300 ms recheck.
        QTRY_COMPARE_WITH_TIMEOUT(users(), status, 3000);
    }

    // However it is tried, one administrator who may log in always remains.
    void lastAdministrator_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("demoted") << QByteArray("POST")
                                 << QJsonObject{{QStringLiteral("role"), QStringLiteral("operator")}};
        QTest::newRow("disabled") << QByteArray("POST") << QJsonObject{{QStringLiteral("disabled"), true}};
        QTest::newRow("removed") << QByteArray("DELETE") << QJsonObject{};
    }
    // Only admin is an administrator here, so each way of losing it is refused with 409 and
    // LastAdministrator.
    void lastAdministrator() {
        QFETCH(QByteArray, method);
        QFETCH(QJsonObject, body);
        start();
        HttpClient admin(port());
        QCOMPARE(admin.login(QStringLiteral("admin"), AdminPassword).status, 200);
        const auto change = [&] {
            return method == "DELETE" ? admin.remove(QStringLiteral("/api/users/admin"))
                                      : admin.post(QStringLiteral("/api/users/admin"), body);
        };
        const HttpAnswer refused = change();
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().value(QStringLiteral("error")).toString(), station::text::LastAdministrator);
        // With a second administrator the first may go.
        QCOMPARE(admin
                     .post(QStringLiteral("/api/users/oper"),
                           {{QStringLiteral("role"), QStringLiteral("administrator")}})
                     .status,
                 204);
        QCOMPARE(change().status, 204);
        // Exactly one row matches the query after the change, so one administrator who may log in
        // remains.
        QCOMPARE(db_->rows(QStringLiteral(
                               "SELECT SU_Name FROM Station_Users WHERE SU_Role = 3 AND SU_Disabled = 0"))
                     .size(),
                 1);
    }

    void securityHeaders_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("cacheControl");
        const QByteArray api = "no-store";
        // API answers of every kind, success or error, expect no-store; pages and missing files
        // expect no-cache.
        QTest::newRow("API answer") << true << QByteArray("GET") << "/api/session" << QByteArray() << 200
                                    << api;
        QTest::newRow("not logged in")
            << false << QByteArray("GET") << "/api/session" << QByteArray() << 401 << api;
        QTest::newRow("role too low")
            << true << QByteArray("GET") << "/api/users" << QByteArray() << 403 << api;
        QTest::newRow("unknown API path")
            << true << QByteArray("GET") << "/api/nothing" << QByteArray() << 404 << api;
        // PUT on the log-in path is a method the path does not take, hence 405.
        QTest::newRow("wrong method")
            << false << QByteArray("PUT") << "/api/login" << QByteArray() << 405 << api;
        // 16 KiB plus one byte, 16385 bytes of blanks, one past the cap, hence 413 before any
        // parsing of the body.
        QTest::newRow("too large") << false << QByteArray("POST") << "/api/login"
                                   << QByteArray(16 * 1024 + 1, ' ') << 413 << api;
        QTest::newRow("page") << false << QByteArray("GET") << "/" << QByteArray() << 200
                              << QByteArray("no-cache");
        QTest::newRow("page's head") << false << QByteArray("HEAD") << "/" << QByteArray() << 200
                                     << QByteArray("no-cache");
        QTest::newRow("missing file")
            << false << QByteArray("GET") << "/missing.js" << QByteArray() << 404 << QByteArray("no-cache");
    }
    void securityHeaders() {
        QFETCH(bool, loggedIn);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, cacheControl);
        start();
        HttpClient client(port());
        if (loggedIn)
            QCOMPARE(client.login(QStringLiteral("view"), ViewerPassword).status, 200);
        const HttpAnswer answer = client.send(method, path, body);
        QCOMPARE(answer.status, status);
        // Each header of SecurityHeaders must match exactly on every kind of answer in the table.
        for (const auto& [name, value] : SecurityHeaders)
            QCOMPARE(answer.header(name), value);
        QCOMPARE(answer.header("Cache-Control"), cacheControl);
        // Strict-Transport-Security is only sent over TLS or behind a proxy, so plain HTTP must
        // lack it.
        QVERIFY(answer.header("Strict-Transport-Security").isEmpty()); // plain HTTP
    }

    // HEAD gets the head a GET gets, with the same length, and no body: the connection carries the
    // next request as before.
    void headAsGet() {
        start();
        HttpClient client(port());
        QCOMPARE(client.login(QStringLiteral("view"), ViewerPassword).status, 200);
        for (const QString& path : {QStringLiteral("/"), QStringLiteral("/api/session")}) {
            const HttpAnswer get = client.get(path);
            const HttpAnswer head = client.send("HEAD", path);
            QCOMPARE(head.status, get.status);
            QVERIFY(!get.body.isEmpty());
            // HEAD reports the length of the body a GET sends, while sending none itself.
            QCOMPARE(head.header("Content-Length"), QByteArray::number(get.body.size()));
            QCOMPARE(head.header("Content-Type"), get.header("Content-Type"));
            QVERIFY(head.body.isEmpty());
            // A further GET still gets the same body, so the HEAD left nothing extra on the
            // connection to spoil the next answer.
            QCOMPARE(client.get(path).body, get.body);
        }
    }

    void staticFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("root") << "/" << 200 << QByteArray("text/html; charset=utf-8")
                              << QByteArray("<!doctype html>");
        QTest::newRow("script") << "/app.js" << 200 << QByteArray("text/javascript; charset=utf-8")
                                << QByteArray("export");
        QTest::newRow("a missing file")
            << "/missing.css" << 404 << QByteArray("application/json; charset=utf-8") << QByteArray("{");
        // %2E%2E is an encoded "..": decoded, it would climb out of the served folder, so it must
        // be 404 with a JSON body.
        QTest::newRow("out of the folder")
            << "/%2E%2E/station.qrc" << 404 << QByteArray("application/json; charset=utf-8")
            << QByteArray("{");
    }
    // The front end is the page at "/" and its files: any other path is 404, never the page in
    // place of what was asked (sent as written: a client library would tidy these paths up).
    void otherPathsNotFound_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("a path of no page") << QByteArray("/systems/A1234");
        // Doubled slashes, twice-encoded dots, plain dots and a folder path each must be 404,
        // never the page or a file.
        QTest::newRow("a doubled slash") << QByteArray("//etc/passwd");
        QTest::newRow("a file after a doubled slash") << QByteArray("//app.js");
        QTest::newRow("encoded twice") << QByteArray("/%252e%252e/%252e%252e/etc/passwd");
        QTest::newRow("out of the folder") << QByteArray("/../../etc/passwd");
        QTest::newRow("a folder") << QByteArray("/web/");
    }
    // A raw socket sends the path exactly as written, since a client library would tidy it first.
    void otherPathsNotFound() {
        QFETCH(QByteArray, path);
        start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        // Connection: close makes the station close after its answer, so the wait for the closed
        // state ensures the whole answer has arrived.
        socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        const QByteArray answer = socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 404 "), answer.constData());
        // The body must not be the front-end page sent in place of what was asked.
        QVERIFY(!answer.contains("<!doctype html>"));
    }

    void staticFiles() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, start);
        // this-> is needed because the fetched local named start hides the member function.
        this->start();
        HttpClient client(port());
        const HttpAnswer answer = client.send("GET", path);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("Content-Type"), contentType);
        QVERIFY2(answer.body.startsWith(start), answer.body.constData());
        // Files and missing paths alike take only GET and HEAD, so POST gets 405.
        QCOMPARE(client.send("POST", path).status, 405);
    }

    // A serial with a blank, as the pages ask for it: URLSearchParams writes the blank as "+", and a
    // "+" of the serial's own as %2B.
    void queryPlusIsBlank() {
        addSystem(QStringLiteral("VC 07"));
        start();
        HttpClient client(port());
        QCOMPARE(client.login(QStringLiteral("view"), ViewerPassword).status, 200);
        // One day of history for sensor 1, at a width of 200.
        const QString period =
            QStringLiteral("&sensors=1&from=2024-01-01T00:00:00&to=2024-01-02T00:00:00&width=200");
        // A "+" in the query is read as a blank, so VC+07 finds the system VC 07.
        const HttpAnswer plus = client.get(QStringLiteral("/api/history?serial=VC+07") + period);
        QCOMPARE(plus.status, 200);
        QCOMPARE(plus.json().value(QStringLiteral("serial")).toString(), QStringLiteral("VC 07"));
        // An encoded plus is a literal "+", and no system has that serial; an encoded blank finds
        // VC 07 as before.
        QCOMPARE(client.get(QStringLiteral("/api/history?serial=VC%2B07") + period).status, 404);
        QCOMPARE(client.get(QStringLiteral("/api/history?serial=VC%2007") + period).status, 200);
    }

    // Once its request is answered, a logger's security code is in no file of the database's folder:
    // neither in the database file nor in its write-ahead log.
    void requestCodeInNoFile() {
        // Only an SQLite database has files the test can read.
        if (engine_ != Engine::Sqlite)
            QSKIP("the files of an SQLite database");
        addSystem(QStringLiteral("VC 07"));
        station::StationTimings timings;
        // Polls requests every 50 ms, so the answered state is seen well within the 5-second
        // waits.
        timings.data.requestPoll = std::chrono::milliseconds(50);
        start(timings);
        HttpClient client(port());
        QCOMPARE(client.login(QStringLiteral("oper"), OperatorPassword).status, 200);
        const QByteArray code = "90817364";
        const HttpAnswer placed =
            client.post(QStringLiteral("/api/requests"), {{QStringLiteral("serial"), QStringLiteral("VC 07")},
                                                          {QStringLiteral("type"), 2},
                                                          {QStringLiteral("code"), QString::fromLatin1(code)},
                                                          {QStringLiteral("on"), true}});
        // 202: the request is accepted and waits, and its id is used below to follow it.
        QCOMPARE(placed.status, 202);
        // Another request waits on in the same page of the file.
        QCOMPARE(
            client
                .post(QStringLiteral("/api/requests"), {{QStringLiteral("serial"), QStringLiteral("VC 07")},
                                                        {QStringLiteral("type"), 1},
                                                        {QStringLiteral("code"), QStringLiteral("55554444")},
                                                        {QStringLiteral("state"), 3}})
                .status,
            202);
        const QString folder = QFileInfo(settings_.database.file).absolutePath();
        // While the request waits the code is found in some file, which shows the search can find
        // it, so an empty result later means it is gone.
        QVERIFY(!filesHolding(folder, code).isEmpty()); // the row holds it while it waits
        // The server's part: the reply in the same row.
        QVERIFY(db_->write(QStringLiteral("UPDATE Terminal_Requests SET TrmReq_Requestreply=?, "
                                          "TrmReq_Requestcompleted=? WHERE TrmReq_Requesttype=?"),
                           {1, 1, 2}));
        const QString state =
            QStringLiteral("/api/requests/") + placed.json().value(QStringLiteral("id")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(client.get(state).json().value(QStringLiteral("state")).toString(),
                                  QStringLiteral("answered"), 5000);
        // Polled until no file holds the code, database and write-ahead log alike.
        QTRY_COMPARE_WITH_TIMEOUT(filesHolding(folder, code), QStringList(), 5000);
        // The other request, still waiting, keeps its code, so the first code's absence is not
        // owed to the files being emptied.
        QVERIFY(!filesHolding(folder, "55554444").isEmpty());
    }

    // Input past the cap before a whole request: the connection is cut off, not buffered on.
    void oversizedInputCutOff() {
        start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        // The head announces 10,000,000 bytes, far past the cap, so the station must cut the
        // connection rather than wait for them all.
        socket.write("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 10000000\r\n\r\n");
        // 64 KiB chunks: about 153 of them would carry the whole announced body.
        const QByteArray chunk(64 * 1024, 'x');
        qint64 sent = 0;
        QDeadlineTimer deadline(20000);
        while (socket.state() == QAbstractSocket::ConnectedState && sent < 10000000 &&
               !deadline.hasExpired()) {
            // Writing stops when the station closes the connection, when the whole body is sent,
            // or after 20 s.
            sent += socket.write(chunk);
            socket.waitForBytesWritten(200);
            // Events are processed between writes so the in-process station can read and react.
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
        // Reaching the full count would mean the station read the whole body instead of cutting it
        // off.
        QVERIFY2(sent < 10000000, "the station took the whole body");
    }

    // A client that sends part of a request and stops is closed after the time allowed, with 408.
    void slowClientClosed() {
        station::StationTimings timings;
        // A 300 ms limit for a whole request, so the test need not wait long.
        timings.http.requestTimeout = std::chrono::milliseconds(300);
        start(timings);
        QTcpSocket partial;
        partial.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(partial.waitForConnected(5000));
        // The head lacks its closing blank line, so the request never completes.
        partial.write("GET /api/session HTTP/1.1\r\nHost: x\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(partial.state(), QAbstractSocket::UnconnectedState, 5000);
        const QByteArray answer = partial.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 408 "), answer.constData());
        // Even a 408 for a timed-out request carries the security headers.
        QVERIFY(answer.contains("X-Frame-Options: DENY"));

        // A whole request is answered; an idle connection after it is closed without a word.
        QTcpSocket prompt;
        prompt.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(prompt.waitForConnected(5000));
        // A whole request without Connection: close; the connection stays open after the answer,
        // which the idle close then ends.
        prompt.write("GET /api/session HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waits until the whole head of the answer has arrived before reading it.
        QTRY_VERIFY_WITH_TIMEOUT(prompt.bytesAvailable() > 0 && prompt.peek(1000).contains("\r\n\r\n"), 5000);
        // 401 because this raw request carries no cookie.
        QVERIFY(prompt.readAll().startsWith("HTTP/1.1 401 "));
        QTRY_COMPARE_WITH_TIMEOUT(prompt.state(), QAbstractSocket::UnconnectedState, 5000);
        // After the answer, the idle connection is closed with no further bytes, not with a 408.
        QCOMPARE(prompt.readAll(), QByteArray());
    }

    // What is not HTTP is not answered, and the connection does not stay.
    void malformedRequestClosed() {
        station::StationTimings timings;
        timings.http.requestTimeout = std::chrono::milliseconds(300);
        start(timings);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("NOT HTTP AT ALL\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        HttpClient client(port());
        // A fresh client is still answered, so one malformed connection does not stop the station.
        QCOMPARE(client.get(QStringLiteral("/api/session")).status, 401); // the station serves on
    }

    void tls() {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                       "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        settings_.certificateFile = cert;
        settings_.keyFile = key;
        start();
        // The second argument makes this client speak TLS.
        HttpClient client(port(), true);
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        // The client is told to trust this one certificate as its authority, so the handshake
        // verifies without disabling checks.
        trusted.setCaCertificates(QSslCertificate::fromPath(cert));
        client.trust(trusted);
        const HttpAnswer in = client.login(QStringLiteral("view"), ViewerPassword);
        QCOMPARE(in.status, 200);
        QVERIFY(in.header("Set-Cookie").contains("; Secure"));
        // 31536000 seconds is 365 × 86400, one year.
        QCOMPARE(in.header("Strict-Transport-Security"), QByteArray("max-age=31536000"));
        QCOMPARE(client.get(QStringLiteral("/api/session")).status, 200);

        // Plain HTTP on the TLS port gets nothing.
        QTcpSocket plain;
        // A plain HTTP request on the TLS port must get no HTTP answer, only a closed connection.
        plain.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(plain.waitForConnected(5000));
        plain.write("GET /api/session HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(!plain.readAll().contains("HTTP/1.1"));

        // A key that is not there stops the start with a reason.
        settings_.keyFile = dir.filePath(QStringLiteral("missing.pem"));
        // Built on the changed settings while the first station still listens.
        station::Station broken(settings_);
        QString error;
        QVERIFY(!broken.start(&error));
        QCOMPARE(error,
                 QStringLiteral("Δεν διαβάζεται το ιδιωτικό κλειδί %1: δεν υπάρχει τέτοιο αρχείο ή φάκελος")
                     .arg(settings_.keyFile));
    }

    // Behind a proxy on this host the browser's address is the one the proxy appended, and the
    // cookie is for TLS only.
    void behindProxy() {
        settings_.behindProxy = true;
        start();
        HttpClient client(port());
        const HttpAnswer in =
            client.send("POST", QStringLiteral("/api/login"),
                        QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("view")},
                                                  {QStringLiteral("password"), ViewerPassword}})
                            .toJson(),
                        {{"x-forwarded-for", "10.9.9.9, 192.0.2.7"}});
        QCOMPARE(in.status, 200);
        // Behind a proxy the cookie gets Secure and the answer HSTS, though this hop is plain
        // HTTP.
        QVERIFY(in.header("Set-Cookie").contains("; Secure"));
        QCOMPARE(in.header("Strict-Transport-Security"), QByteArray("max-age=31536000"));
        QCOMPARE(db_->rows(QStringLiteral("SELECT SS_Address FROM Station_Sessions")),
                 QList<QVariantList>({{QStringLiteral("192.0.2.7")}}));
    }

    // Without its database the station answers 503 in Greek, and serves again once it is back.
    void databaseUnavailable() {
        if (engine_ != Engine::Sqlite)
            QSKIP("the file database shows it; a stopped server is the database layer's test");
        const QString file = settings_.database.file;
        const QString aside = file + QStringLiteral(".aside");
        // The file is moved aside before start, and start must still succeed, since the station
        // runs without its database.
        QVERIFY(QFile::rename(file, aside));
        start();
        HttpClient client(port());
        const HttpAnswer down = client.login(QStringLiteral("view"), ViewerPassword);
        QCOMPARE(down.status, 503);
        // What is wrong, and where.
        QCOMPARE(down.json().value(QStringLiteral("error")).toString(),
                 station::text::DatabaseFaulty + QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: ") +
                     QFileInfo(file).absoluteFilePath() + u'.');
        // Even a request with a made-up cookie gets 503, not 401: without the database no session
        // can be checked.
        QCOMPARE(
            client.send("GET", QStringLiteral("/api/session"), {}, {{"Cookie", "vcw_session=abc"}}).status,
            503);
        // With the file back, log-ins work again within 20 seconds, without restarting the
        // station.
        QVERIFY(QFile::rename(aside, file));
        QTRY_COMPARE_WITH_TIMEOUT(client.login(QStringLiteral("view"), ViewerPassword).status, 200, 20000);
    }
};

// Runs the whole class twice, first on SQLite and then on PostgreSQL, returning the sum of failed
// tests of both runs; a PostgreSQL run skipped in initTestCase adds none.
int main(int argc, char** argv) {
    // The QCoreApplication gives the stations and sockets the event loop that QTest's waits turn.
    QCoreApplication application(argc, argv);
    int failures = 0;
    for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        TestStationHttp test(engine);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

#include "test_station_http.moc"
