// The alarms over real HTTP against real stations on SQLite and on PostgreSQL: the test writes the
// live rows as the server would, and waits on the engine's ticks (50 ms instead of a second).

#include "StationFixture.h"

#include "station/Station.h"
#include "station/alarms/AlarmEngine.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <sodium.h>

using namespace stationtest;
using namespace std::chrono_literals;
using station::Role;

namespace {

// The passwords init gives the two test users; a login must send the same text, or it answers
// something other than 200.
const QString OperatorPassword = QStringLiteral("oper-pass-1");
const QString ViewerPassword = QStringLiteral("view-pass-1");
// The alarm key as the list returns it, in the kind/serial/sensor form that twoStationsOneDatabase
// also builds with arg. Every helper finds the chamber's alarm by comparing the list's key field
// to this text exactly.
const QString Chamber = QStringLiteral("sensor-out/S1/4"); // sensor 4 of S1, ΘΑΛΑΜΟΣ 1

// A wall-clock time of this machine as the API takes it.
QString wallText(const QDateTime& local) {
    // The format has no zone and no fraction of a second. shelving compares the API's shelvedUntil
    // to the very text it sent, so the API must echo back this format.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Turns each journal entry into "event activation" and adds " person" only when person is not
// null, so a whole journal can be compared as one string list. For example {event: cleared,
// activation: 1, person: null} becomes "cleared 1".
QStringList events(const QJsonArray& journal) {
    QStringList out;
    for (const QJsonValue& e : journal)
        out << QStringLiteral("%1 %2%3")
                   .arg(e[QLatin1String("event")].toString())
                   .arg(e[QLatin1String("activation")].toInt())
                   .arg(e[QLatin1String("person")].isNull()
                            ? QString()
                            : QStringLiteral(" ") + e[QLatin1String("person")].toString());
    return out;
}

} // namespace

// Every slot runs against one database engine, and main builds one instance per engine. init gives
// each test a fresh database with two users, and cleanup tears down the client, then the stations,
// then the database.
class TestStationAlarms : public QObject {
    Q_OBJECT

public:
    explicit TestStationAlarms(Engine engine)
        : engine_(engine) {}

private:
    // The engine main chose; init passes it to TestDatabase::create.
    Engine engine_;
    std::unique_ptr<TestDatabase> db_;
    // Owns every started station until cleanup. waitForTicks walks all of them, so a second
    // station's engine counts too.
    std::vector<std::unique_ptr<station::Station>> stations_;
    // Replaced by each startWithOperator. badInput reads its csrf field for the token header.
    std::unique_ptr<HttpClient> client_; // maria, an operator, on the first station

    // A station on the test's database with shrunk cadences; the server's liveness stays unknown
    // unless the test shortens PingTimeoutSeconds.
    station::Station* startStation(const std::function<void(station::StationSettings&)>& adjust = {},
                                   std::chrono::milliseconds tick = 50ms) {
        // Defaults first, then the test's adjust, so a test's change always wins over these
        // values.
        station::StationSettings s;
        s.database = db_->parameters();
        s.listenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port. Clients read it back through port().
        s.listenPort = 0;
        s.databaseConnections = 2;
        // An hour outlasts any test here, so the server-silent alarm stays out of the other tests.
        s.pingTimeoutSeconds = 3600;
        // offlineAfterItsDelay relies on this 3 s. It checks that activeSince is at least 3 s
        // after seen.
        s.alarms.offlineAfter = 3s;
        if (adjust)
            adjust(s);
        station::StationTimings t;
        t.data.livePoll = 50ms;
        t.data.pingPause = 50ms;
        // 50 ms by default; twoStationsOneDatabase passes 20 ms to crowd the two engines' ticks
        // together.
        t.alarms.tick = tick;
        auto station = std::make_unique<station::Station>(s, t);
        QString error;
        // On a failed start the unique_ptr is destroyed here, and the null result makes the
        // caller's QVERIFY fail.
        if (!station->start(&error)) {
            qWarning() << error;
            return nullptr;
        }
        // The returned raw pointer stays valid until cleanup clears stations_.
        stations_.push_back(std::move(station));
        return stations_.back().get();
    }

    bool startWithOperator(const std::function<void(station::StationSettings&)>& adjust = {}) {
        station::Station* station = startStation(adjust);
        if (!station)
            return false;
        // The client talks only to this station, even when a test starts more stations later.
        client_ = std::make_unique<HttpClient>(station->port());
        // True only for a 200 answer, after which the client holds the session used by every later
        // call.
        return client_->login(QStringLiteral("maria"), OperatorPassword).status == 200;
    }

    static station::AlarmEngine* engineOf(station::Station* station) {
        // Null when the station made no engine, as with alarms disabled. waitForTicks skips such
        // stations, and disabledStationShowsAndActs checks for the null.
        return station->findChild<station::AlarmEngine*>();
    }

    // Until every station's engine has ended `ticks` ticks from now: what was written before is seen.
    void waitForTicks(int ticks = 2) {
        // The spies are made before any waiting, so only ticks that end after this call are
        // counted. Two ticks mean at least one whole tick began after the caller's last write.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& station : stations_) {
            if (station::AlarmEngine* engine = engineOf(station.get()))
                spies.push_back(std::make_unique<QSignalSpy>(engine, &station::AlarmEngine::ticked));
        }
        // Each engine must reach the count within 5 s. A failed wait returns from this helper
        // only, and the calling test fails.
        for (const auto& spy : spies)
            QTRY_VERIFY_WITH_TIMEOUT(spy->count() >= ticks, 5000);
    }

    // A logger in use, on line, with its live row and two sensors in use: 4 a chamber (°C), 5 a
    // door's contact, both within their limits.
    void addSystem(const QString& serial, const QString& name) {
        // The logger row is written as online and in use. setOnline later flips only SyI_Online.
        QVERIFY(db_->write(
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                           "SyI_Online, SyI_Used) VALUES (?, ?, ?, ?, ?)"),
            {serial, name, QStringLiteral("VALCORIN-1F"), 1, 1}));
        // The logger's live row starts with alarm condition 0. serverSilentAndRestart deletes this
        // table to imitate a server start.
        QVERIFY(db_->write(QStringLiteral("INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber, "
                                          "SyCC_Alarmcondition) VALUES (?, ?)"),
                           {serial, 0}));
        // Sensor 4 has type 0 and sensor 5 has type 2. Both get a used maximum of 8.0 and start at
        // 4.0 with no out-of-bounds flag, so no alarm is raised until a test changes them.
        for (const auto& [number, sensorName, type] :
             {std::tuple{4, QStringLiteral("ΘΑΛΑΜΟΣ 1"), 0}, std::tuple{5, QStringLiteral("ΠΟΡΤΑ"), 2}}) {
            QVERIFY(
                db_->write(QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                                          "SeI_Sensortype, SeI_Sensorname, SeI_Maxlimit, SeI_Maxlimitused, "
                                          "SeI_Used) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           {serial, number, type, sensorName, 8.0f, 1, 1}));
            QVERIFY(
                db_->write(QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, "
                                          "SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, "
                                          "SeCC_Notpowered, SeCC_Alarmcondition) VALUES (?, ?, ?, ?, ?, ?)"),
                           {serial, number, 4.0f, 0, 0, 0}));
        }
    }
    // Writes value and out-of-bounds flag together. The tests always pair them to agree with the
    // 8.0 maximum, for example 9.3 with 1 and 7.9 with 0.
    bool setSensor(const QString& serial, int number, float value, int outOfBounds) {
        return db_->write(
            QStringLiteral("UPDATE Sensors_Current_Condition SET SeCC_Currvalue=?, SeCC_Outofbounds=? "
                           "WHERE SeCC_SyI_Serialnumber=? AND SeCC_Sensornumber=?"),
            {value, outOfBounds, serial, number});
    }
    // Only the online flag changes; the live rows stay as they were.
    bool setOnline(const QString& serial, int online) {
        return db_->write(QStringLiteral("UPDATE Systems_Info SET SyI_Online=? WHERE SyI_Serialnumber=?"),
                          {online, serial});
    }

    // The alarm of a key as the list shows it (every state); empty when there is none.
    QJsonObject alarm(const QString& key, HttpClient* client = nullptr) {
        // Uses the given client, so a viewer can be tested, or else the operator's. state=all
        // includes normal alarms, so an acknowledged and cleared alarm is still found.
        const HttpAnswer a = (client ? client : client_.get())->get(QStringLiteral("/api/alarms?state=all"));
        for (const QJsonValue& v : a.json().value(QStringLiteral("alarms")).toArray()) {
            if (v[QLatin1String("key")].toString() == key)
                return v.toObject();
        }
        // An empty object makes stateOf return an empty string and an id read as 0, which tests
        // use to mean "no alarm".
        return {};
    }
    QString stateOf(const QString& key) { return alarm(key).value(QStringLiteral("state")).toString(); }
    QJsonObject one(qint64 id) { return client_->get(QStringLiteral("/api/alarms/%1").arg(id)).json(); }
    // The query is appended as given. An empty query asks for the default list, which the tests
    // expect to leave out normal alarms.
    QStringList listed(const QString& query) {
        QStringList keys;
        for (const QJsonValue& v :
             client_->get(QStringLiteral("/api/alarms?") + query).json()[QLatin1String("alarms")].toArray())
            keys << v[QLatin1String("key")].toString();
        return keys;
    }
    // One entry naming the id and the activation the caller believes is current. An undefined note
    // leaves the key out; QJsonValue::Null sends it as null.
    HttpAnswer ack(qint64 id, int activation, const QJsonValue& note = {}) {
        QJsonObject body{
            {QStringLiteral("alarms"), QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                              {QStringLiteral("activation"), activation}}}}};
        if (!note.isUndefined())
            body.insert(QStringLiteral("note"), note);
        return client_->post(QStringLiteral("/api/alarms/ack"), body);
    }
    // The station's entries of an action: serial, sensor (-1: none) and details.
    QList<std::tuple<QString, int, QJsonObject>> trail(const QString& action) {
        QList<std::tuple<QString, int, QJsonObject>> out;
        for (const QVariantList& r :
             db_->rows(QStringLiteral("SELECT AT_Serial, AT_Sensor, AT_Details, AT_Person FROM "
                                      "Audit_Trail WHERE AT_Action=? ORDER BY AT_Seq"),
                       {action})) {
            // AT_Details is stored as JSON text; unparsable text gives an empty object.
            QJsonObject details = QJsonDocument::fromJson(r[2].toString().toUtf8()).object();
            details.insert(QStringLiteral("person"), r[3].toString());
            // A null AT_Sensor becomes -1, which the comparisons can tell from a real sensor
            // number.
            out.append({r[0].toString(), r[1].isNull() ? -1 : r[1].toInt(), details});
        }
        return out;
    }
    // A station with maria on it, and sensor 4 of S1 out of limits: its alarm's id, once unacknowledged.
    bool chamberOutOfLimits(qint64* id, const std::function<void(station::StationSettings&)>& adjust = {}) {
        // Fails early if the station or the login fails.
        if (!startWithOperator(adjust))
            return false;
        addSystem(QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        // addSystem's QVERIFY returns only from addSystem, so the failure flag is checked here
        // before going on.
        if (QTest::currentTestFailed() || !setSensor(QStringLiteral("S1"), 4, 9.3f, 1))
            return false;
        // Polls every 20 ms for up to 5 s. The state is checked once more on return, so a timeout
        // gives false rather than a wrong id.
        QDeadlineTimer deadline(5000);
        while (stateOf(Chamber) != u"unack" && !deadline.hasExpired())
            QTest::qWait(20);
        *id = alarm(Chamber).value(QStringLiteral("id")).toInteger();
        return *id > 0 && stateOf(Chamber) == u"unack";
    }

    // First column of the first row. An empty result reads as 0 through QList::value's defaults.
    int count(const QString& statement, const QVariantList& binds = {}) {
        return db_->rows(statement, binds).value(0).value(0).toInt();
    }

private Q_SLOTS:
    // libsodium must be initialised before use; it returns 1 when already initialised and -1 on
    // failure.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // A new database for every test, so ids, journals and trails start empty each time.
    void init() {
        db_ = std::make_unique<TestDatabase>();
        QString why;
        bool skip = false;
        if (!db_->create(engine_, QStringLiteral("vcw_alarms"), &why, &skip)) {
            // create asks to skip, for example when the engine cannot be reached, and QSKIP marks
            // the test as skipped. Any other failure fails it.
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        // One operator and one viewer, the two roles viewerRefused compares.
        QVERIFY(db_->addUser(QStringLiteral("maria"), Role::Operator, OperatorPassword));
        QVERIFY(db_->addUser(QStringLiteral("eleni"), Role::Viewer, ViewerPassword));
    }

    // The client goes first, then the stations, then the database they connect to.
    void cleanup() {
        client_.reset();
        stations_.clear();
        db_.reset();
    }

    // Out of limits: one unacknowledged alarm with its text, however many ticks see it; back within:
    // cleared unacknowledged; acknowledged with a note: normal, in the journal and the trail; out
    // again: a new activation that a page of the old one cannot acknowledge.
    void outOfLimitsToAcknowledgedAndAgain() {
        QVERIFY(startWithOperator());
        addSystem(QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 9.3f, 1));
        // The engine raises the alarm on one of its ticks, so the state is polled for up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(Chamber), QStringLiteral("unack"), 5000);
        QJsonObject a = alarm(Chamber);
        const qint64 id = a.value(QStringLiteral("id")).toInteger();
        // The texts are compared exactly, including the decimal comma in the value and the unit.
        const QJsonObject expected{
            {"kind", "sensor-out"},
            {"kindText", "Εκτός ορίων"},
            {"stateText", "Ενεργός, ανεπιβεβαίωτος"},
            {"active", true},
            {"serial", "S1"},
            {"system", "ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"},
            {"point", 4},
            {"pointName", "ΘΑΛΑΜΟΣ 1"},
            {"text", "4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C"},
            {"value", "9,3 °C"},
            {"activation", 1},
            {"shelved", false},
            {"maintenance", false},
        };
        // The failing key is named in the message, so a mismatch shows which field differs.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(a.value(it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!a.value(QStringLiteral("activeSince")).isNull() &&
                a.value(QStringLiteral("ackBy")).isNull());
        // oldestUnack carries the id of the oldest unacknowledged alarm, here the only one.
        QCOMPARE(client_->get(QStringLiteral("/api/alarms/counts")).json(),
                 (QJsonObject{{"unack", 1}, {"active", 1}, {"shelved", 0}, {"oldestUnack", id}}));
        // The overview fills on its own cadence, so its count is polled rather than read once.
        QTRY_VERIFY_WITH_TIMEOUT(client_->get(QStringLiteral("/api/overview"))
                                         .json()[QLatin1String("systems")][0][QLatin1String("unackAlarms")]
                                         .toInt() == 1,
                                 5000);
        QCOMPARE(
            client_->get(QStringLiteral("/api/systems/S1")).json().value(QStringLiteral("alarms")).toInt(),
            1);
        // However often the engine looks: one row, one activation.
        waitForTicks(3);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarms")), 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarm_Journal")), 1);

        // 7.9 is under the 8.0 maximum and the flag is 0, so the next ticks clear the alarm.
        // Nobody has acknowledged it, hence rtn-unack.
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 7.9f, 0));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(Chamber), QStringLiteral("rtn-unack"), 5000);
        a = alarm(Chamber);
        QCOMPARE(a.value(QStringLiteral("active")).toBool(), false);
        QVERIFY(!a.value(QStringLiteral("clearedAt")).isNull());
        QCOMPARE(a.value(QStringLiteral("value")).toString(),
                 QStringLiteral("9,3 °C"));                // the last while active
        // A cleared but unacknowledged alarm stays in the default list.
        QCOMPARE(listed(QString()), QStringList{Chamber}); // cleared, still to acknowledge

        // The note keeps its newline; badInput shows that a tab is refused as a control character.
        const HttpAnswer acked = ack(id, 1, QStringLiteral("Η πόρτα έμεινε ανοιχτή\nΚλείστηκε."));
        QCOMPARE(acked.status, 200);
        // stale stays empty because activation 1 is still the current one.
        QCOMPARE(acked.json(), (QJsonObject{{"acknowledged", 1}, {"stale", QJsonArray()}}));
        QJsonObject detail = one(id);
        QCOMPARE(detail.value(QStringLiteral("state")).toString(), QStringLiteral("normal"));
        QCOMPARE(detail.value(QStringLiteral("ackBy")).toString(), QStringLiteral("maria"));
        QCOMPARE(detail.value(QStringLiteral("ackNote")).toString(),
                 QStringLiteral("Η πόρτα έμεινε ανοιχτή\nΚλείστηκε."));
        // The journal keeps the order of events, and only the acknowledgement names a person.
        QCOMPARE(events(detail.value(QStringLiteral("journal")).toArray()),
                 (QStringList{"active 1", "cleared 1", "ack 1 maria"}));
        QCOMPARE(
            detail[QLatin1String("journal")][2][QLatin1String("details")][QLatin1String("note")].toString(),
            QStringLiteral("Η πόρτα έμεινε ανοιχτή\nΚλείστηκε."));
        QCOMPARE(detail[QLatin1String("journal")][2][QLatin1String("eventText")].toString(),
                 QStringLiteral("Επιβεβαίωση"));
        // Exactly one alarm-ack entry, carrying the sensor, alarm key, activation, note, person
        // and an address field.
        const auto entries = trail(QStringLiteral("alarm-ack"));
        QCOMPARE(entries.size(), qsizetype(1));
        const auto& [serial, sensor, details] = entries[0];
        QCOMPARE(serial, QStringLiteral("S1"));
        QCOMPARE(sensor, 4);
        QCOMPARE(details.value(QStringLiteral("alarm")).toString(), Chamber);
        QCOMPARE(details.value(QStringLiteral("activation")).toInt(), 1);
        QCOMPARE(details.value(QStringLiteral("note")).toString(),
                 QStringLiteral("Η πόρτα έμεινε ανοιχτή\nΚλείστηκε."));
        QCOMPARE(details.value(QStringLiteral("person")).toString(), QStringLiteral("maria"));
        QVERIFY(details.contains(QStringLiteral("address")));
        // Once acknowledged and cleared the alarm is normal, so only state=all or state=normal
        // still lists it.
        QVERIFY(listed(QString()).isEmpty());
        QCOMPARE(listed(QStringLiteral("state=all")), QStringList{Chamber});
        QCOMPARE(listed(QStringLiteral("state=normal")), QStringList{Chamber});

        // Out again: a new activation, nobody's acknowledgement on it yet.
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 10.1f, 1));
        // Going out again reuses the same row and id and only raises the activation, here from 1
        // to 2.
        QTRY_COMPARE_WITH_TIMEOUT(alarm(Chamber).value(QStringLiteral("activation")).toInt(), 2, 5000);
        a = alarm(Chamber);
        QCOMPARE(a.value(QStringLiteral("state")).toString(), QStringLiteral("unack"));
        QCOMPARE(a.value(QStringLiteral("text")).toString(),
                 QStringLiteral("4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 10,1 °C"));
        QVERIFY(a.value(QStringLiteral("ackBy")).isNull() && a.value(QStringLiteral("ackNote")).isNull());
        // A page that still shows the first activation acknowledges nothing.
        QCOMPARE(ack(id, 1).json(), (QJsonObject{{"acknowledged", 0}, {"stale", QJsonArray{id}}}));
        QCOMPARE(stateOf(Chamber), QStringLiteral("unack"));
        // The stale request wrote no trail entry; the count is still the one from the first
        // acknowledgement.
        QCOMPARE(trail(QStringLiteral("alarm-ack")).size(), qsizetype(1));
        // Acknowledged while active, then cleared: normal.
        QCOMPARE(ack(id, 2, QJsonValue::Null).json().value(QStringLiteral("acknowledged")).toInt(), 1);
        // Acknowledged while the sensor is still out, so the state is acked, not normal.
        QCOMPARE(stateOf(Chamber), QStringLiteral("acked"));
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 6.0f, 0));
        // Clearing an already acknowledged activation goes straight to normal.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(Chamber), QStringLiteral("normal"), 5000);
        QCOMPARE(
            events(one(id).value(QStringLiteral("journal")).toArray()),
            (QStringList{"active 1", "cleared 1", "ack 1 maria", "active 2", "ack 2 maria", "cleared 2"}));
        // With nothing unacknowledged, oldestUnack is null rather than an id.
        QCOMPARE(client_->get(QStringLiteral("/api/alarms/counts")).json(),
                 (QJsonObject{{"unack", 0}, {"active", 0}, {"shelved", 0}, {"oldestUnack", QJsonValue()}}));
    }

    // The live stream tells the counts at once and when they change.
    void liveStreamTellsTheCounts() {
        QVERIFY(startWithOperator());
        addSystem(QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        QByteArray stream;
        // The reply keeps appending received bytes to stream while the test polls it.
        QNetworkReply* live = client_->stream(QStringLiteral("/api/live"), &stream);
        // The first alarms event is sent as soon as the stream opens and is matched byte for byte,
        // keys in that exact order.
        QTRY_VERIFY_WITH_TIMEOUT(
            stream.contains("event: alarms\ndata: {\"active\":0,\"oldestUnack\":null,\"shelved\":0,"
                            "\"unack\":0}"),
            5000);
        // The door contact, sensor 5, going out raises a second alarm kind, and the stream must
        // report the changed counts without being asked again.
        QVERIFY(setSensor(QStringLiteral("S1"), 5, 1.0f, 1));
        QTRY_VERIFY_WITH_TIMEOUT(stream.contains("event: alarms\ndata: {\"active\":1,"), 5000);
        // Ends the open stream before cleanup stops the station under it.
        live->abort();
        live->deleteLater();
    }

    // Shelved: apart from the rest, never notified (its end is in the row), until its time, when it
    // unshelves by itself; or until an operator unshelves it.
    void shelving() {
        qint64 id = 0;
        QVERIFY(chamberOutOfLimits(&id));
        const QString path = QStringLiteral("/api/alarms/%1/shelve").arg(id);
        // Four seconds ahead, so the automatic end falls within the 10 s wait below.
        const QString until = wallText(QDateTime::currentDateTime().addSecs(4));
        // 204 means the shelving was accepted with no body.
        QCOMPARE(client_->post(path, {{"reason", "Απόψυξη του θαλάμου"}, {"until", until}}).status, 204);
        QJsonObject a = alarm(Chamber);
        QCOMPARE(a.value(QStringLiteral("shelved")).toBool(), true);
        QCOMPARE(a.value(QStringLiteral("shelvedBy")).toString(), QStringLiteral("maria"));
        QCOMPARE(a.value(QStringLiteral("shelvedUntil")).toString(), until);
        QCOMPARE(a.value(QStringLiteral("shelveReason")).toString(), QStringLiteral("Απόψυξη του θαλάμου"));
        QCOMPARE(a.value(QStringLiteral("state")).toString(), QStringLiteral("unack")); // its state kept
        // A shelved alarm leaves the shelved=0 list and moves to shelved=1.
        QVERIFY(listed(QStringLiteral("shelved=0")).isEmpty());
        QCOMPARE(listed(QStringLiteral("shelved=1")), QStringList{Chamber});
        // A shelved alarm counts only as shelved, not as unacknowledged or active, even though its
        // state is unchanged.
        QCOMPARE(client_->get(QStringLiteral("/api/alarms/counts")).json(),
                 (QJsonObject{{"unack", 0}, {"active", 0}, {"shelved", 1}, {"oldestUnack", QJsonValue()}}));
        // What the notifier reads: the end of the shelving in the row.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarms WHERE AL_ShelvedUntil IS NOT NULL")), 1);
        // The trail entry records the until text and reason, and its sensor column is 4.
        const auto entries = trail(QStringLiteral("alarm-shelve"));
        QCOMPARE(entries.size(), qsizetype(1));
        QCOMPARE(std::get<2>(entries[0]).value(QStringLiteral("until")).toString(), until);
        QCOMPARE(std::get<2>(entries[0]).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Απόψυξη του θαλάμου"));
        QCOMPARE(std::get<1>(entries[0]), 4);

        // At its end, by itself: no person.
        QTRY_VERIFY_WITH_TIMEOUT(
            !alarm(Chamber).value(QStringLiteral("shelved")).toBool() &&
                count(QStringLiteral("SELECT count(*) FROM Alarms WHERE AL_ShelvedUntil IS NULL")) == 1,
            10000);
        // The automatic unshelve has no person, while the shelving names the operator.
        QCOMPARE(events(one(id).value(QStringLiteral("journal")).toArray()),
                 (QStringList{"active 1", "shelved 1 maria", "unshelved 1"}));
        QCOMPARE(listed(QStringLiteral("shelved=0")), QStringList{Chamber});

        // By an operator; a second time changes nothing.
        QCOMPARE(client_
                     ->post(path, {{"reason", "Συντήρηση"},
                                   {"until", wallText(QDateTime::currentDateTime().addSecs(3600))}})
                     .status,
                 204);
        const QString unshelve = QStringLiteral("/api/alarms/%1/unshelve").arg(id);
        // The second call also answers 204, but the journal and the trail gain only one entry
        // between them.
        QCOMPARE(client_->post(unshelve).status, 204);
        QCOMPARE(client_->post(unshelve).status, 204);
        QCOMPARE(events(one(id).value(QStringLiteral("journal")).toArray()),
                 (QStringList{"active 1", "shelved 1 maria", "unshelved 1", "shelved 1 maria",
                              "unshelved 1 maria"}));
        QCOMPARE(trail(QStringLiteral("alarm-unshelve")).size(), qsizetype(1));
        QCOMPARE(
            std::get<2>(trail(QStringLiteral("alarm-unshelve"))[0]).value(QStringLiteral("alarm")).toString(),
            Chamber);
    }

    // A logger off line for longer than the on-delay is an alarm; for less, nothing.
    void offlineAfterItsDelay() {
        QVERIFY(startWithOperator());
        addSystem(QStringLiteral("S2"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        const QString key = QStringLiteral("offline/S2");
        // Offline starts the delay without raising anything yet.
        QVERIFY(setOnline(QStringLiteral("S2"), 0));
        // Seen by the engine, then back before its 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(
            count(QStringLiteral("SELECT count(*) FROM Alarms WHERE AL_Key=? AND AL_Seen IS NOT NULL"),
                  {key}),
            1, 5000);
        // Back online within the 3 s, so AL_Seen must be cleared again.
        QVERIFY(setOnline(QStringLiteral("S2"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(
            count(QStringLiteral("SELECT count(*) FROM Alarms WHERE AL_Key=? AND AL_Seen IS NULL"), {key}), 1,
            5000);
        // The row stays in Alarms but is not listed, and the journal has no entries.
        QVERIFY(alarm(key).isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarm_Journal")), 0);

        QVERIFY(setOnline(QStringLiteral("S2"), 0));
        // This time it stays offline past the delay; 10 s allows the 3 s delay plus ticks.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(key), QStringLiteral("unack"), 10000);
        const QJsonObject a = alarm(key);
        QCOMPARE(a.value(QStringLiteral("text")).toString(),
                 QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ: Το σύστημα δεν απαντά"));
        // An offline alarm belongs to the logger, not a sensor, so point is null.
        QVERIFY(a.value(QStringLiteral("point")).isNull());
        // Active no sooner than its delay after it was first seen.
        const QDateTime seen = QDateTime::fromString(a.value(QStringLiteral("seen")).toString(), Qt::ISODate);
        const QDateTime since =
            QDateTime::fromString(a.value(QStringLiteral("activeSince")).toString(), Qt::ISODate);
        // activeSince minus seen must be at least the 3 s offlineAfter; both times go into the
        // message on failure.
        QVERIFY2(seen.secsTo(since) >= 3, qPrintable(seen.toString() + since.toString()));
    }

    // The server silent (its pings unserved past the time-out) is an alarm of its own, and its
    // pings served again clear it; a live row the server's start took away leaves the alarm as it
    // was until the row is back.
    void serverSilentAndRestart() {
        // A one-second ping time-out lets the server-silent alarm appear within the wait.
        QVERIFY(startWithOperator([](station::StationSettings& s) { s.pingTimeoutSeconds = 1; }));
        addSystem(QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 9.3f, 1));
        // Unanswered ping requests build up, and the engine raises server-silent, which has no
        // serial.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(QStringLiteral("server-silent")), QStringLiteral("unack"), 10000);
        const QJsonObject silent = alarm(QStringLiteral("server-silent"));
        QCOMPARE(silent.value(QStringLiteral("text")).toString(), QStringLiteral("Ο διακομιστής δεν απαντά"));
        QVERIFY(silent.value(QStringLiteral("serial")).isNull());
        // The update is repeated on each try, so ping rows added since the previous try are marked
        // served too. A failed write skips the state check through &&.
        QTRY_VERIFY_WITH_TIMEOUT(
            db_->write(QStringLiteral("UPDATE Terminal_Ping_Requests SET TrmPingReq_Served=?"), {1}) &&
                stateOf(QStringLiteral("server-silent")) == u"rtn-unack",
            10000);

        // The server starts: its live tables emptied, then written anew.
        QCOMPARE(stateOf(Chamber), QStringLiteral("unack"));
        // Emptying both live tables imitates a server start. The chamber alarm must keep its state
        // and activation rather than clear.
        QVERIFY(db_->write(QStringLiteral("DELETE FROM Sensors_Current_Condition")));
        QVERIFY(db_->write(QStringLiteral("DELETE FROM Systems_Current_Condition")));
        waitForTicks(3);
        QCOMPARE(stateOf(Chamber), QStringLiteral("unack"));
        QCOMPARE(alarm(Chamber).value(QStringLiteral("activation")).toInt(), 1);
        // The sensor row returns still out of limits, at 9.5. The alarm's value follows it, and
        // its activation stays 1.
        QVERIFY(db_->write(
            QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber, "
                           "SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, SeCC_Alarmcondition) VALUES "
                           "(?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("S1"), 4, 9.5f, 1, 0, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(alarm(Chamber).value(QStringLiteral("value")).toString(),
                                  QStringLiteral("9,5 °C"), 5000);
        QCOMPARE(alarm(Chamber).value(QStringLiteral("activation")).toInt(), 1);
    }

    // Two stations on one database, their engines at once while the conditions come and go: one
    // row per condition, and every activation and clearing in the journal once.
    void twoStationsOneDatabase() {
        // Two engines share one database, and no client is needed because the checks read tables
        // directly.
        QVERIFY(startStation({}, 20ms));
        QVERIFY(startStation({}, 20ms));
        addSystem(QStringLiteral("S1"), QStringLiteral("Α"));
        addSystem(QStringLiteral("S2"), QStringLiteral("Β"));
        // The index i picks the divisor i+1. Sensor S1/4 is out on odd rounds; S1/5 on rounds 2–3,
        // 6–7 and so on; S2/4 on rounds 3–5, 9–11 and so on.
        const QList<std::pair<QString, int>> sensors = {{"S1", 4}, {"S1", 5}, {"S2", 4}};
        QHash<QString, int> raised;
        QHash<QString, bool> outAtEnd;
        for (int round = 0; round < 30; ++round) {
            for (qsizetype i = 0; i < sensors.size(); ++i) {
                // Each sensor its own rhythm: out every other, every third, every fourth round.
                const bool out = (round / (i + 1)) % 2 == 1;
                // The same formula for the previous round; round 0 has no previous round and
                // counts as within.
                const bool was = round > 0 && ((round - 1) / (i + 1)) % 2 == 1;
                QVERIFY(setSensor(sensors[i].first, sensors[i].second, out ? 12.0f : 4.0f, out ? 1 : 0));
                const QString key =
                    QStringLiteral("sensor-out/%1/%2").arg(sensors[i].first).arg(sensors[i].second);
                // Only a change from within to out starts a new activation. Over 30 rounds that is
                // 15 for S1/4, 7 for S1/5 and 5 for S2/4.
                if (out && !was)
                    ++raised[key];
                outAtEnd[key] = out;
            }
            // Both engines must finish two ticks after the write, so each edge is seen before the
            // next round changes it.
            waitForTicks(2);
        }
        waitForTicks(2);
        // One row per condition, three in all, however many ticks of either engine saw it.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarms")), 3);
        for (auto it = raised.cbegin(); it != raised.cend(); ++it) {
            const QList<QVariantList> row = db_->rows(
                QStringLiteral("SELECT AL_Id, AL_Activation FROM Alarms WHERE AL_Key=?"), {it.key()});
            QCOMPARE(row.size(), qsizetype(1));
            // The row's activation counter equals the number of rising edges counted above.
            QCOMPARE(row[0][1].toInt(), it.value());
            QStringList expected;
            for (int n = 1; n <= it.value(); ++n)
                expected << QStringLiteral("active %1").arg(n) << QStringLiteral("cleared %1").arg(n);
            QStringList journal;
            for (const QVariantList& e :
                 db_->rows(QStringLiteral("SELECT AJ_Event, AJ_Activation FROM Alarm_Journal "
                                          "WHERE AJ_Alarm=? ORDER BY AJ_Id"),
                           {row[0][0]}))
                journal << QStringLiteral("%1 %2").arg(e[0].toString()).arg(e[1].toInt());
            // The last round left it out, or within its limits.
            if (outAtEnd.value(it.key()))
                expected.removeLast();
            QCOMPARE(journal, expected);
        }
    }

    // A station with [Alarms] Enabled=0 evaluates nothing, but shows the alarms another station keeps
    // and lets operators act on them.
    void disabledStationShowsAndActs() {
        QVERIFY(startWithOperator([](station::StationSettings& s) { s.alarms.enabled = false; }));
        // With alarms disabled the station creates no AlarmEngine child.
        QVERIFY(!engineOf(stations_.front().get()));
        addSystem(QStringLiteral("S1"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        QVERIFY(setSensor(QStringLiteral("S1"), 4, 9.3f, 1));
        // The second station has an engine and raises the alarm, while the operator client still
        // talks to the first station.
        QVERIFY(startStation());
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(Chamber), QStringLiteral("unack"), 5000);
        // The acknowledgement goes through the station without an engine and still takes effect.
        QCOMPARE(ack(alarm(Chamber).value(QStringLiteral("id")).toInteger(), 1)
                     .json()
                     .value(QStringLiteral("acknowledged")),
                 1);
        QCOMPARE(stateOf(Chamber), QStringLiteral("acked"));
    }

    // A viewer reads and does nothing; every action needs the CSRF token.
    void viewerRefused() {
        qint64 id = 0;
        QVERIFY(chamberOutOfLimits(&id));
        // A second session on the same station, logged in as the viewer.
        HttpClient viewer(stations_.front()->port());
        QCOMPARE(viewer.login(QStringLiteral("eleni"), ViewerPassword).status, 200);
        QCOMPARE(alarm(Chamber, &viewer).value(QStringLiteral("id")).toInteger(), id);
        QCOMPARE(viewer.get(QStringLiteral("/api/alarms/%1").arg(id)).status, 200);
        QCOMPARE(viewer.get(QStringLiteral("/api/alarms/counts")).status, 200);
        const QJsonObject ackBody{{"alarms", QJsonArray{QJsonObject{{"id", id}, {"activation", 1}}}}};
        const QJsonObject shelveBody{{"reason", "x"},
                                     {"until", wallText(QDateTime::currentDateTime().addSecs(60))}};
        // Each of the three actions is refused for the viewer role with 403.
        QCOMPARE(viewer.post(QStringLiteral("/api/alarms/ack"), ackBody).status, 403);
        QCOMPARE(viewer.post(QStringLiteral("/api/alarms/%1/shelve").arg(id), shelveBody).status, 403);
        QCOMPARE(viewer.post(QStringLiteral("/api/alarms/%1/unshelve").arg(id)).status, 403);
        // The operator's request is sent without the CSRF header, and it is refused too.
        QCOMPARE(
            client_->send("POST", QStringLiteral("/api/alarms/ack"), QJsonDocument(ackBody).toJson()).status,
            403);
        // After all the refusals the state, the trail and the one journal entry are unchanged.
        QCOMPARE(stateOf(Chamber), QStringLiteral("unack"));
        QVERIFY(trail(QStringLiteral("alarm-ack")).isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarm_Journal")), 1);
    }

    // Bad input: 400 naming what is wrong, an unknown alarm 404; nothing changes.
    void badInput() {
        qint64 id = 0;
        // Shelving is capped at 2 h here, the limit the "more than 2 hours ahead" case crosses
        // with 3 h.
        QVERIFY(chamberOutOfLimits(&id, [](station::StationSettings& s) { s.alarms.longestShelve = 2h; }));
        const QDateTime now = QDateTime::currentDateTime();
        const auto json = [](const QJsonObject& o) {
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // The body always names id 1. Each case that uses it fails on its activation or note
        // before any lookup matters.
        const auto acking = [](const QJsonValue& activation, const QJsonValue& note = {}) {
            QJsonObject body{{"alarms", QJsonArray{QJsonObject{{"id", 1}, {"activation", activation}}}}};
            if (!note.isUndefined())
                body.insert(QStringLiteral("note"), note);
            return body;
        };
        const auto shelving = [](const QJsonValue& until) {
            return QJsonObject{{"reason", "x"}, {"until", until}};
        };
        const QString shelve = QStringLiteral("/api/alarms/%1/shelve").arg(id);
        // Each case lists method, path, body, expected status and expected reason text.
        const QList<std::tuple<QByteArray, QString, QByteArray, int, QString>> cases = {
            {"GET", "/api/alarms?state=loud", {}, 400, "state"},
            {"GET", "/api/alarms?kind=fire", {}, 400, "kind"},
            {"GET", "/api/alarms?shelved=2", {}, 400, "shelved"},
            {"GET", "/api/alarms?limit=0", {}, 400, "limit"},
            {"GET", "/api/alarms?serial=S9", {}, 404, "system S9"},
            {"GET", "/api/alarms/abc", {}, 400, "id"},
            {"GET", "/api/alarms/999999", {}, 404, "alarm 999999"},
            {"POST", "/api/alarms/ack", "not json", 400, "body"},
            {"POST", "/api/alarms/ack", R"({"alarms":[]})", 400, "alarms"},
            {"POST", "/api/alarms/ack", json(acking("1")), 400, "alarms"},
            {"POST", "/api/alarms/ack", json(acking(1.5)), 400, "alarms"},
            {"POST", "/api/alarms/ack", json(acking(1, 7)), 400, "note must be a text"},
            {"POST", "/api/alarms/ack", json(acking(1, "a\tb")), 400, "note has a control character"},
            {"POST", "/api/alarms/ack", json(acking(1, QString(501, u'α'))), 400, "note over 500 characters"},
            // One unknown among them: none acknowledged.
            {"POST", "/api/alarms/ack",
             json({{"alarms", QJsonArray{QJsonObject{{"id", id}, {"activation", 1}},
                                         QJsonObject{{"id", 999999}, {"activation", 1}}}}}),
             404, "alarm 999999"},
            {"POST", shelve, R"({"until":"2030-01-01T00:00:00"})", 400, "reason is missing"},
            {"POST", shelve, json(shelving("tomorrow")), 400, "until"},
            {"POST", shelve, json(shelving(wallText(now.addSecs(-60)))), 400, "until is not in the future"},
            {"POST", shelve, json(shelving(wallText(now.addSecs(3 * 3600)))), 400,
             "until is more than 2 hours ahead"},
            {"POST", "/api/alarms/999999/shelve", json(shelving(wallText(now.addSecs(600)))), 404,
             "alarm 999999"},
            {"POST", "/api/alarms/999999/unshelve", {}, 404, "alarm 999999"},
        };
        for (const auto& [method, path, body, status, reason] : cases) {
            // The CSRF token is sent every time, so each refusal comes from the input, not from a
            // missing token.
            const HttpAnswer a = client_->send(method, path, body, {{"X-CSRF-Token", client_->csrf}});
            QVERIFY2(a.status == status,
                     qPrintable(path + u' ' + QString::fromUtf8(body) + u' ' + QString::number(a.status)));
            // The reason must match exactly, and error must carry some text.
            QCOMPARE(a.json().value(QStringLiteral("reason")).toString(), reason);
            QVERIFY(!a.json().value(QStringLiteral("error")).toString().isEmpty());
        }
        // None of the cases changed anything. The batch with one unknown id left even the known
        // alarm unacknowledged.
        QCOMPARE(stateOf(Chamber), QStringLiteral("unack"));
        QCOMPARE(alarm(Chamber).value(QStringLiteral("shelved")).toBool(), false);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Alarm_Journal")), 1);
        QVERIFY(trail(QStringLiteral("alarm-ack")).isEmpty());
    }
};

// Runs the whole suite once per engine, and the exit code is the total number of failed tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int failures = 0;
    for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        // A new object per engine; init skips each test when the engine's database cannot be
        // created.
        TestStationAlarms test(engine);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

#include "test_station_alarms.moc"
