// The period report read from a real database (SQLite and PostgreSQL) and written as a PDF: the
// figures of a small fixture, worked out by hand below, and the PDF's text as pdftotext reads it.
#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "db/SensorTypes.h"
#include "report/Period.h"
#include "report/Report.h"
#include "report/ReportPdf.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using report::Report;

namespace {

// The one system in use; refusals adds VC2-0001 as removed, and OTHER-1 appears only in the trail
// and the alarm tables.
const QString Serial = QStringLiteral("VC1F-0100");

QDateTime at(int day, int hour, int minute = 0) {
    // A naive local wall-clock time on a January 2026 day; seconds() turns it into the wall-clock
    // seconds the report's figures use, so expected times compare as plain numbers.
    return base::naive(QDate(2026, 1, day), QTime(hour, minute));
}

qint64 seconds(int day, int hour, int minute = 0) {
    return base::wallSeconds(at(day, hour, minute));
}

QDateTime utc(int day, int hour, int minute = 0) {
    // True UTC times for the trail and the alarm journal. Under the Athens TZ set in initTestCase
    // they sit two hours behind the loggers' clocks; for example, utc(10, 13) is shown as 15:00.
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::UTC);
}

// The fixture. Local time is Athens (UTC+2 in January): the trail's 10:00Z is 12:00 on the loggers'
// clocks. The period is 2026-01-10, the whole day.
//
// Sensor 1, °C: registered with an upper limit of 8.0 and no lower one; at 12:00 they became 2.0 and
// 10.0. Records 09:00 5.0, 10:00 8.0 (at the limit: inside), 11:00 9.0 (out above), 12:00 9.5
// (inside under 10.0), 13:00 1.5 (out below), 14:00 2.0 (at the limit: inside), 15:00 10.5 (out,
// the last record: going on). Records on the 9th and the 11th are not the period's.
//   7 records, minimum 1.5, maximum 10.5, mean 45.5 / 7 = 6.5; excursions 11:00-12:00 (9.0),
//   13:00-14:00 (1.5), 15:00-15:00 going on (10.5); 2 hours outside. Its mean kinetic
//   temperature (report::MeanKineticTemperature, checked by hand in test_report_figures) lies above
//   the mean, below the maximum: the warmer records weigh more.
// Sensor 2, %RH: upper limit 25.0, raised to 26.0 on the 12th (after the period: 25.0 held in it), no
// lower limit. Records 08:00 -5.0, 20:00 26.0 (out), 21:00 24.0.
//   3 records, minimum -5.0, maximum 26.0, mean 15.0; one excursion 20:00-21:00 (26.0), 1 hour.
// Sensor 3: not in use, no records: not in the report. Sensor 4: not in use, no type, one record
// 12:00 3.3.
// Sensor 6, a door's contact: its alarm "Καμία" until the change of 12:00 made it "Ανοιχτή" (as
// Sensors_Info has it now). Records 09:00 closed, 10:00 and 10:30 open, 11:00 closed, 16:00 open
// (the last: going on). Opened twice, 1 hour open, the longest 1 hour; one excursion, 16:00 going
// on, under the alarm.
// Sensor 7: °C until 10:30, then set to °F (as Sensors_Info has it now): records 09:00 4.0 and 10:00
// 5.0 of type 0, 11:00 41.0 and 12:00 43.0 of type 8. Two sections: 4.5 °C and 42 °F.
bool fill(db::DbConnection& c) {
    // The column order is name, max, min, max used, min used, used, type. Sensor 1's row (10.0,
    // 2.0, 1, 1, 1, 0) is only its present state; its earlier 8.0-only limit comes from the trail.
    const QString sensor = QStringLiteral(
        "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, SeI_Maxlimit, "
        "SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeI_Used, SeI_Sensortype) VALUES "
        "(?,?,?,?,?,?,?,?,?)");
    const QString record = QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                                          "Rec_Datetime, Rec_Value, Rec_Sensortype) VALUES (?,?,?,?,?)");
    const QString event = QStringLiteral(
        "INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_SystemEventSN, Event_Datetime, "
        "Event_EventSource, "
        "Event_Value, Event_Condition, Event_Info1, Event_SeI_Sensortype) VALUES (?,?,?,?,?,?,?,?)");
    // A null value for columns left empty: sensor 4's type, the period's record types and the
    // events' unused fields.
    const QVariant none;
    bool ok = c.write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, "
                                     "SyI_Used) VALUES (?,?,?,?)"),
                      {Serial, QStringLiteral("ΨΥΓΕΙΟ ΦΑΡΜΑΚΩΝ"), QStringLiteral("VALCORIN-1F"), 1}) &&
              c.write(sensor, {Serial, 1, QStringLiteral("ΘΑΛΑΜΟΣ Α"), 10.0f, 2.0f, 1, 1, 1, 0}) &&
              c.write(sensor, {Serial, 2, QStringLiteral("ΘΑΛΑΜΟΣ Β"), 26.0f, 0.0f, 1, 0, 1, 1}) &&
              c.write(sensor, {Serial, 3, QString(), 0.0f, 0.0f, 0, 0, 0, 0}) &&
              c.write(sensor, {Serial, 4, QString(), 0.0f, 0.0f, 0, 0, 0, none}) &&
              c.write(sensor, {Serial, 6, QStringLiteral("ΠΟΡΤΑ"), 0.0f, 0.0f, 1, 0, 1, 2}) &&
              c.write(sensor, {Serial, 7, QStringLiteral("ΘΑΛΑΜΟΣ Γ"), 0.0f, 0.0f, 0, 0, 1, 8}) &&
              c.write(QStringLiteral("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, "
                                     "SyF_Faultinfo) VALUES (?,?,?)"),
                      {Serial, 1, QStringLiteral("2")});
    // The records of the period carry no type (sensor 7's excepted): the sensor's holds.
    const QList<std::tuple<int, QDateTime, float, QVariant>> records = {
        {1, at(9, 23), 50.0f, 0},    {1, at(10, 9), 5.0f, none},   {1, at(10, 10), 8.0f, none},
        {1, at(10, 11), 9.0f, none}, {1, at(10, 12), 9.5f, none},  {1, at(10, 13), 1.5f, none},
        {1, at(10, 14), 2.0f, none}, {1, at(10, 15), 10.5f, none}, {1, at(11, 0), 50.0f, 1},
        {2, at(10, 8), -5.0f, none}, {2, at(10, 20), 26.0f, none}, {2, at(10, 21), 24.0f, none},
        {4, at(10, 12), 3.3f, none}, {5, at(10, 12), 99.0f, none}, // sensor 5 has no row: not this system's
        {6, at(10, 9), 0.0f, 2},     {6, at(10, 10), 1.0f, 2},     {6, at(10, 10, 30), 1.0f, 2},
        {6, at(10, 11), 0.0f, 2},    {6, at(10, 16), 1.0f, 2},     {7, at(10, 9), 4.0f, 0},
        {7, at(10, 10), 5.0f, 0},    {7, at(10, 11), 41.0f, 8},    {7, at(10, 12), 43.0f, 8},
    };
    // The 50.0 records on the 9th and the 11th lie outside the period; if either leaked in, sensor
    // 1's maximum and mean would no longer be 10.5 and 6.5.
    for (const auto& [n, t, v, type] : records)
        ok = ok && c.write(record, {Serial, n, t, v, type});
    // The event on the 9th lies outside the period, so only the three on the 10th are reported.
    // Their first, number 2 with value 9.0, becomes r.events[0] and reads "9 °C".
    ok = ok && c.write(event, {Serial, 1, at(9, 22), 21, none, 3, none, none}) &&
         c.write(event, {Serial, 2, at(10, 11), 1, 9.0f, 1, none, 0}) &&
         c.write(event, {Serial, 3, at(10, 13), 24, none, none, QStringLiteral("3;200"), none}) &&
         c.write(event, {Serial, 4, at(10, 16), 6, 1.0f, 1, none, 2});
    if (!ok)
        return false;

    const audit::Actor operatorAtServer{QStringLiteral("host"), audit::program::Window,
                                        QStringLiteral("nikos")};
    const audit::Actor station{QStringLiteral("host"), audit::program::Station, QStringLiteral("maria")};
    // One registered sensor's settings with limits as texts, where an empty text means no limit;
    // the registration's first entry gives sensor 1 an upper limit of 8.0 and no lower one.
    const auto sensorSettings = [](const char* maximum, const char* minimum) {
        return QJsonObject{{QStringLiteral("name"), QString()},
                           {QStringLiteral("maximum"), QLatin1String(maximum)},
                           {QStringLiteral("minimum"), QLatin1String(minimum)}};
    };
    // One field change as before and after texts. Field names such as sensors[1].maximum are
    // numbered by sensor, which is why the PDF says "Αισθητήρας 1".
    const auto change = [](const char* field, const char* before, const char* after) {
        return QJsonObject{{QStringLiteral("field"), QLatin1String(field)},
                           {QStringLiteral("before"), QString::fromUtf8(before)},
                           {QStringLiteral("after"), QString::fromUtf8(after)}};
    };
    // The registration on the 5th sets the limits in force when the period starts: 8.0 for sensor
    // 1 and 25.0 for sensor 2.
    const QJsonObject registration{
        {QStringLiteral("address"), QStringLiteral("10.0.0.5:4001-115200")},
        {QStringLiteral("model"), QStringLiteral("VALCORIN-1F")},
        {QStringLiteral("softwareVersion"), QStringLiteral("1.30")},
        {QStringLiteral("settings"),
         QJsonObject{
             {QStringLiteral("sensors"), QJsonArray{sensorSettings("8.0", ""), sensorSettings("25.0", ""),
                                                    sensorSettings("", ""), sensorSettings("", "")}}}}};
    return audit::Append(c, operatorAtServer, {audit::action::Register, Serial, {}, registration},
                         utc(5, 8)) &&
           audit::Append(c, operatorAtServer,
                         {audit::action::Settings,
                          Serial,
                          {},
                          {{QStringLiteral("source"), QStringLiteral("editor")},
                           {QStringLiteral("changes"),
                            QJsonArray{change("sensors[1].maximum", "8.0", "10.0"),
                                       change("sensors[1].minimum", "", "2.0"),
                                       change("sensors[6].contactAlarm", "Καμία", "Ανοιχτή"),
                                       QJsonObject{{QStringLiteral("field"), QStringLiteral("entryCode")},
                                                   {QStringLiteral("changed"), true}}}}}},
                         utc(10, 10)) &&
           audit::Append(c, station,
                         {audit::action::UploadFailed,
                          Serial,
                          {},
                          {{QStringLiteral("stage"), QStringLiteral("programming")},
                           {QStringLiteral("reason"), QStringLiteral("security code refused")}}},
                         utc(10, 10, 5)) &&
           audit::Append(
               c, station,
               {audit::action::Ack,
                Serial,
                {},
                {{QStringLiteral("number"), 2}, {QStringLiteral("note"), QStringLiteral("Πόρτα ανοιχτή")}}},
               utc(10, 11, 30)) &&
           audit::Append(c, station,
                         {audit::action::Ack, QStringLiteral("OTHER-1"), {}, {{QStringLiteral("number"), 2}}},
                         utc(10, 11, 40)) &&
           audit::Append(
               c, operatorAtServer,
               {audit::action::Settings,
                Serial,
                {},
                {{QStringLiteral("source"), QStringLiteral("editor")},
                 {QStringLiteral("changes"), QJsonArray{change("sensors[2].maximum", "25.0", "26.0")}}}},
               utc(12, 9));
}

// The journal of two alarms (the web station's): sensor 1's, activated on the 9th and again on the
// 10th, and another system's. Times UTC: 08:30Z is 10:30 on the loggers' clocks.
bool fillAlarms(db::DbConnection& c) {
    // Alarm 1 is sensor 1's, now normal at its second activation; alarm 2 belongs to OTHER-1 and
    // none of its journal entries may appear in the report.
    const QString alarm = QStringLiteral("INSERT INTO Alarms (AL_Id, AL_Key, AL_Kind, AL_Serial, AL_Point, "
                                         "AL_State, AL_Active, AL_Activation, "
                                         "AL_Text, AL_Changed) VALUES (?,?,?,?,?,?,?,?,?,?)");
    const QString entry =
        QStringLiteral("INSERT INTO Alarm_Journal (AJ_Alarm, AJ_Time, AJ_Event, AJ_Activation, "
                       "AJ_Person, AJ_Details) VALUES (?,?,?,?,?,?)");
    // A null string value, used for journal entries with no person or no details.
    const QVariant nobody(QMetaType(QMetaType::QString));
    const QString first = QStringLiteral("1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 50 °C");
    const QString second = QStringLiteral("1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 10,5 °C");
    const auto json = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    const audit::Actor station{QStringLiteral("host"), audit::program::Station, QStringLiteral("maria")};
    // Local times are two hours ahead: the activation at 21:00Z on the 9th falls before the
    // period, yet the clearing at 10:30 still carries its words ("50 °C"). The clearing at 22:30Z
    // is 00:30 on the 11th, so the journal ends with the unshelving at 18:00.
    return c.write(alarm, {1, QStringLiteral("sensor-out/VC1F-0100/1"), QStringLiteral("sensor-out"), Serial,
                           1, QStringLiteral("normal"), 0, 2, second, utc(10, 16)}) &&
           c.write(alarm,
                   {2, QStringLiteral("offline/OTHER-1"), QStringLiteral("offline"),
                    QStringLiteral("OTHER-1"), QVariant(QMetaType(QMetaType::Int)), QStringLiteral("unack"),
                    1, 1, QStringLiteral("ΑΛΛΟ: Το σύστημα δεν απαντά"), utc(10, 9)}) &&
           c.write(entry, {1, utc(9, 21), QStringLiteral("active"), 1, nobody, json({{"text", first}})}) &&
           c.write(entry,
                   {1, utc(10, 8, 30), QStringLiteral("cleared"), 1, nobody, json({{"value", "50 °C"}})}) &&
           c.write(entry, {1, utc(10, 9), QStringLiteral("ack"), 1, QStringLiteral("maria"),
                           json({{"note", "Ειδοποιήθηκε"}})}) &&
           c.write(entry, {2, utc(10, 9), QStringLiteral("active"), 1, nobody, json({{"text", "ΑΛΛΟ"}})}) &&
           c.write(entry, {1, utc(10, 13), QStringLiteral("active"), 2, nobody, json({{"text", second}})}) &&
           c.write(entry, {1, utc(10, 13, 5), QStringLiteral("shelved"), 2, QStringLiteral("maria"),
                           json({{"reason", "Απόψυξη"}, {"until", "2026-01-10T18:00:00"}})}) &&
           c.write(entry, {1, utc(10, 16), QStringLiteral("unshelved"), 2, nobody, nobody}) &&
           c.write(entry, {1, utc(10, 22, 30), QStringLiteral("cleared"), 2, nobody, nobody}) &&
           // In the trail too; the report shows it once, in the alarms' section.
           audit::Append(c, station,
                         {audit::action::AlarmAck,
                          Serial,
                          1,
                          {{QStringLiteral("alarm"), QStringLiteral("sensor-out/VC1F-0100/1")},
                           {QStringLiteral("activation"), 1},
                           {QStringLiteral("note"), QStringLiteral("Ειδοποιήθηκε")}}},
                         utc(10, 9));
}

// Renders excursions as start, end, extreme to one decimal and " going on", joined by "; ", so a
// whole list is checked with one comparison.
QString describe(const std::vector<report::Excursion>& excursions) {
    QStringList list;
    for (const report::Excursion& e : excursions)
        list.append(QStringLiteral("%1 %2 %3%4")
                        .arg(base::fromWallSeconds(e.start).toString(QStringLiteral("HH:mm")),
                             base::fromWallSeconds(e.end).toString(QStringLiteral("HH:mm")))
                        .arg(e.extreme, 0, 'f', 1)
                        .arg(e.goingOn ? QStringLiteral(" going on") : QString()));
    return list.join(QStringLiteral("; "));
}

} // namespace

class TestPeriodReport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Each fresh database gets a new numbered name (report1, report2, …) within the run, so no
    // test reuses another's file or PostgreSQL database.
    int databases_ = 0;

    // A fresh database of the kind with the project's tables; nothing without PostgreSQL.
    std::optional<db::ConnectionParameters> freshDatabase(const QString& kind) {
        // For SQLite, a file in the temporary directory is created with the project's tables. For
        // PostgreSQL, testenv provides the database, and a missing one is fatal only when
        // PostgreSQL is required.
        const QString name = QStringLiteral("report%1").arg(++databases_);
        db::ConnectionParameters p;
        if (kind == QLatin1String("sqlite")) {
            p.file = dir_.filePath(name + QStringLiteral(".db"));
            return db::CreateDatabaseFile(p.file) ? std::optional(p) : std::nullopt;
        }
        QString error;
        std::optional<db::ConnectionParameters> pg = testenv::freshPgDatabase(name, &error);
        if (!pg && testenv::pgRequired())
            qFatal("no PostgreSQL database for the test: %s", qPrintable(error));
        return pg;
    }

    void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    static report::ReportRequest day10() {
        report::ReportRequest r;
        r.serial = Serial;
        // Both bounds parse the same day: Start gives its first second and End its last, shown in
        // the PDF as 00:00:00 and 23:59:59. madeAt on the 20th at 09:00 gives "20/01/2026
        // 09:00:00".
        r.from = *report::parseBound(QStringLiteral("2026-01-10"), report::Bound::Start);
        r.to = *report::parseBound(QStringLiteral("2026-01-10"), report::Bound::End);
        r.madeBy = QStringLiteral("ελεγκτής");
        r.madeAt = at(20, 9);
        return r;
    }

private Q_SLOTS:
    void initTestCase() {
        // TZ is set and tzset() makes the C library reread it before any conversion, so naive
        // times and UTC entries differ by Athens' two hours.
        qputenv("TZ", "Europe/Athens");
        tzset();
        QVERIFY(dir_.isValid());
    }

    void figuresAndPdf_data() { kinds(); }
    void figuresAndPdf() {
        QFETCH(QString, kind);
        const std::optional<db::ConnectionParameters> p = freshDatabase(kind);
        if (!p)
            QSKIP("no PostgreSQL server");
        db::DbConnection c;
        QVERIFY(c.open(*p));
        // Both fills must succeed; otherwise the connection's last error is shown.
        QVERIFY2(fill(c) && fillAlarms(c), qPrintable(c.lastError().description));

        auto made = report::MakeReport(c, day10());
        // MakeReport yields either a Refusal or a Report; a refusal here fails the test with its
        // text.
        if (const auto* refusal = std::get_if<report::Refusal>(&made))
            QFAIL(qPrintable(refusal->text));
        const Report& r = std::get<Report>(made);
        QCOMPARE(r.name, QStringLiteral("ΨΥΓΕΙΟ ΦΑΡΜΑΚΩΝ"));
        QStringList sections;
        for (const report::SensorReport& s : r.sensors)
            sections << QStringLiteral("%1 %2%3").arg(s.number).arg(db::sensorKindKey(s.type.kind),
                                                                    s.type.unit);
        QCOMPARE(sections.join(QStringLiteral(", ")),
                 QStringLiteral("1 temperature°C, 2 measure%RH, 4 measure, 6 contact, 7 temperature°C, "
                                "7 temperature°F"));

        const report::SensorReport& s1 = r.sensors[0];
        // The limits start from the registration at 00:00 with no lower limit and an upper one of
        // 8.0, then change at 12:00 to 2.0 and 10.0.
        QCOMPARE(s1.limits, (report::LimitsTimeline{{seconds(10, 0), {std::nullopt, 8.0}},
                                                    {seconds(10, 12), {2.0, 10.0}}}));
        QCOMPARE(s1.figures.records, qint64(7));
        QCOMPARE(s1.figures.minimum, 1.5);
        QCOMPARE(s1.figures.maximum, 10.5);
        QCOMPARE(s1.figures.mean, 6.5);
        QVERIFY(s1.figures.meanKinetic && *s1.figures.meanKinetic > 6.5 && *s1.figures.meanKinetic < 10.5);
        // 7200 seconds is the 11:00–12:00 and 13:00–14:00 excursions; the one at 15:00 is the last
        // record, so it adds nothing.
        QCOMPARE(s1.figures.outsideSeconds, qint64(7200));
        QCOMPARE(describe(s1.figures.excursions),
                 QStringLiteral("11:00 12:00 9.0; 13:00 14:00 1.5; 15:00 15:00 10.5 going on"));
        // One plot point per record inside the period, 7 in all.
        QCOMPARE(s1.plot.t.size(), size_t(7));
        QVERIFY(!s1.mixed);

        const report::SensorReport& s2 = r.sensors[1];
        // The raise to 26.0 comes on the 12th, so one limit holds throughout. The report gives no
        // mean kinetic figure for %RH.
        QCOMPARE(s2.limits, (report::LimitsTimeline{{seconds(10, 0), {std::nullopt, 25.0}}}));
        QCOMPARE(s2.figures.records, qint64(3));
        QCOMPARE(s2.figures.minimum, -5.0);
        QCOMPARE(s2.figures.mean, 15.0);
        QVERIFY(!s2.figures.meanKinetic);
        QCOMPARE(s2.figures.outsideSeconds, qint64(3600));
        QCOMPARE(describe(s2.figures.excursions), QStringLiteral("20:00 21:00 26.0"));
        // sensors[2] is sensor 4, counted from its single record even though it has no type.
        QCOMPARE(r.sensors[2].figures.records, qint64(1));

        const report::SensorReport& door = r.sensors[3];
        // The door has no limit until 12:00; the alarm "Ανοιχτή" then acts as an upper limit of
        // 0.5, which an open record (1.0) exceeds.
        QCOMPARE(door.limits,
                 (report::LimitsTimeline{{seconds(10, 0), {}}, {seconds(10, 12), {std::nullopt, 0.5}}}));
        QCOMPARE(door.figures.records, qint64(5));
        // The openings are 10:00 and 16:00. The open time is 10:00–11:00 plus nothing for 16:00,
        // which is the last record. The only excursion is 16:00, because the 10:00 opening came
        // before the alarm was set.
        QCOMPARE(door.figures.openings, qint64(2));
        QCOMPARE(door.figures.openSeconds, qint64(3600));
        QCOMPARE(door.figures.longestOpenSeconds, qint64(3600));
        QCOMPARE(describe(door.figures.excursions), QStringLiteral("16:00 16:00 1.0 going on"));

        // Sensor 7's sections average (4.0 + 5.0) / 2 = 4.5 °C and (41.0 + 43.0) / 2 = 42 °F.
        for (const auto& [part, mean] : {std::pair{r.sensors[4], 4.5}, std::pair{r.sensors[5], 42.0}}) {
            QVERIFY(part.mixed);
            QCOMPARE(part.figures.records, qint64(2));
            QCOMPARE(part.figures.mean, mean);
        }

        QCOMPARE(r.events.size(), size_t(3));
        QCOMPARE(r.events[0].number, qint64(2));
        QCOMPARE(r.events[0].words.text, QStringLiteral("1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 9 °C"));
        QCOMPARE(r.events[2].words.text, QStringLiteral("6. ΠΟΡΤΑ: Εκτός ορίων, Ανοιχτή"));
        // The fault row's info "2" comes out naming sensor 2.
        QCOMPARE(r.faults, QStringList{QStringLiteral("Βλάβη αισθητήρα: 2. ΘΑΛΑΜΟΣ Β")});
        QCOMPARE(r.acks.size(), size_t(1));
        // 11:30Z is 13:30 on the loggers' clocks; OTHER-1's acknowledgement at 11:40Z is left out.
        QCOMPARE(r.acks[0].time, seconds(10, 13, 30));
        QCOMPARE(r.acks[0].person, QStringLiteral("maria (σταθμός web)"));
        QCOMPARE(r.actions.size(), size_t(2));
        QCOMPARE(r.actions[0].person, QStringLiteral("nikos (παράθυρο διακομιστή)"));
        QCOMPARE(r.actions[0].changes.size(), qsizetype(4));
        QVERIFY(r.trail && r.verdict.intact());
        // Seven entries: six appended by fill and one by fillAlarms.
        QCOMPARE(r.verdict.entries, qint64(7));
        // The journal of the system's alarms in the period, each with the words of its activation.
        QVERIFY(r.alarmTables);
        QStringList journal;
        for (const report::AlarmJournalRow& a : r.alarmJournal)
            journal << QStringLiteral("%1 | %2 | %3 | %4 | %5")
                           .arg(base::fromWallSeconds(a.time).toString(QStringLiteral("HH:mm")), a.alarm,
                                a.event, a.person, a.note);
        QCOMPARE(journal, (QStringList{
                              "10:30 | 1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 50 °C | Λήξη |  | ",
                              "11:00 | 1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 50 °C | Επιβεβαίωση | maria | Ειδοποιήθηκε",
                              "15:00 | 1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 10,5 °C | Ενεργοποίηση |  | ",
                              "15:05 | 1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 10,5 °C | Αναστολή έως 10/01/2026 18:00 | "
                              "maria | Απόψυξη",
                              "18:00 | 1. ΘΑΛΑΜΟΣ Α: Εκτός ορίων, 10,5 °C | Άρση αναστολής |  | ",
                          }));

        // The PDF, as an inspector's reader extracts its text (in the order it is written: a cell's
        // lines together): Greek throughout, dates day first, numbers with a decimal comma and their
        // unit.
        const QString pdf = dir_.filePath(QStringLiteral("report-%1.pdf").arg(kind));
        // The PDF is written to a file, then pdftotext -raw prints its text to standard output;
        // the test waits up to 30 seconds for it to finish.
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY2(report::WritePdf(r, file, &error), qPrintable(error));
        file.close();
        QProcess extract;
        extract.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        QVERIFY2(extract.waitForFinished(30000) && extract.exitCode() == 0,
                 qPrintable(extract.readAllStandardError()));
        // simplified() collapses whitespace and line breaks, so each expected text uses single
        // spaces even where the PDF splits a cell over lines.
        const QString text = QString::fromUtf8(extract.readAllStandardOutput()).simplified();
        // The mean kinetic text is formed with the same decimalText the report uses, so its value
        // is not written out in the expectations.
        const QString mkt = db::decimalText(*s1.figures.meanKinetic);
        // The figures lines read records, minimum, maximum, mean and mean kinetic, then time
        // outside and the number of excursions; for the door, "5 2 01:00:00 01:00:00" is records,
        // openings, open time and longest opening.
        for (const QString& expected :
             {QStringLiteral("Αναφορά περιόδου"),
              QStringLiteral("VC1F-0100, ΨΥΓΕΙΟ ΦΑΡΜΑΚΩΝ"),
              QStringLiteral("10/01/2026 00:00:00 έως 10/01/2026 23:59:59"),
              QStringLiteral("20/01/2026 09:00:00 από ελεγκτής"),
              QStringLiteral("ΔH/R = 10000 K (ΔH = 83,14 kJ/mol)"),
              report::VerdictLine(r),
              QStringLiteral("Ίχνος ελέγχου ακέραιο: 7 εγγραφές"),
              QStringLiteral("Συναγερμοί: ημερολόγιο της περιόδου"),
              QStringLiteral("Αναστολή έως"),
              QStringLiteral("Άρση αναστολής"),
              QStringLiteral("Ειδοποιήθηκε"),
              QStringLiteral("1. ΘΑΛΑΜΟΣ Α (°C)"),
              QStringLiteral("7 1,5 °C 10,5 °C 6,5 °C %1 °C 02:00:00 3").arg(mkt),
              QStringLiteral("2. ΘΑΛΑΜΟΣ Β (%RH)"),
              QStringLiteral("3 -5 %RH 26 %RH 15 %RH 01:00:00 1"),
              QStringLiteral("10/01/2026 12:00:00 2 °C 10 °C"),
              QStringLiteral("10/01/2026 15:00:00 10/01/2026 15:00:00 (συνεχίζεται) 00:00:00 πάνω από το "
                             "μέγιστο 10,5 °C"),
              QStringLiteral("6. ΠΟΡΤΑ (επαφή)"),
              QStringLiteral("10/01/2026 12:00:00 Ανοιχτή"),
              QStringLiteral("5 2 01:00:00 01:00:00 00:00:00 1"),
              QStringLiteral("Κλειστή"),
              QStringLiteral("7. ΘΑΛΑΜΟΣ Γ (°F)"),
              QStringLiteral("εγγραφές του σε °C"),
              QStringLiteral("2 41 °F 43 °F 42 °F"),
              QStringLiteral("1. ΘΑΛΑΜΟΣ Α Εκτός ορίων 9 °C"),
              QStringLiteral("Βλάβη αισθητήρα: 2. ΘΑΛΑΜΟΣ Β"),
              QStringLiteral("Πόρτα ανοιχτή"),
              QStringLiteral("maria (σταθμός web)"),
              QStringLiteral("Αλλαγή ρυθμίσεων: από τον επεξεργαστή ρυθμίσεων, 4 πεδία"),
              QStringLiteral("Αισθητήρας 1: Μέγιστο Όριο 8,0 10,0"),
              QStringLiteral("Αισθητήρας 6: Συναγερμός Επαφής Καμία Ανοιχτή"),
              QStringLiteral("Κωδικός Εισόδου — άλλαξε"),
              QStringLiteral("ο κωδικός ασφαλείας απορρίφθηκε"),
              QStringLiteral("Σελίδα 1 από")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // Not in use and without records; the machine's words have given way to Greek ones.
        for (const QString& absent :
             {QStringLiteral("Αισθητήρας 3"), QStringLiteral("Αρχείο ενεργειών"), QStringLiteral("station"),
              QStringLiteral("sensors["), QStringLiteral("2026-01-10")})
            QVERIFY2(!text.contains(absent), qPrintable(absent + QStringLiteral(" in:\n") + text));
    }

    // What is not reported: a period that is empty or reversed, a system never registered or removed.
    void refusals_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("reason");
        // A reversed period and one that starts and ends at the same time are both refused as
        // empty. A serial never registered and VC2-0001 with SyI_Used 0 are both refused as
        // unknown.
        QTest::newRow("reversed") << Serial << at(11, 0) << at(10, 0)
                                  << int(report::Refusal::Reason::EmptyPeriod);
        QTest::newRow("empty") << Serial << at(10, 0) << at(10, 0)
                               << int(report::Refusal::Reason::EmptyPeriod);
        QTest::newRow("unknown") << QStringLiteral("VC1F-9999") << at(10, 0) << at(11, 0)
                                 << int(report::Refusal::Reason::UnknownSystem);
        QTest::newRow("removed") << QStringLiteral("VC2-0001") << at(10, 0) << at(11, 0)
                                 << int(report::Refusal::Reason::UnknownSystem);
    }
    void refusals() {
        QFETCH(QString, serial);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, reason);
        const std::optional<db::ConnectionParameters> p = freshDatabase(QStringLiteral("sqlite"));
        QVERIFY(p);
        db::DbConnection c;
        QVERIFY(c.open(*p));
        QVERIFY(fill(c));
        QVERIFY(c.write(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used) VALUES (?, 0)"),
                        {QStringLiteral("VC2-0001")}));
        report::ReportRequest request = day10();
        request.serial = serial;
        request.from = from;
        request.to = to;
        const auto made = report::MakeReport(c, request);
        QVERIFY(std::holds_alternative<report::Refusal>(made));
        QCOMPARE(int(std::get<report::Refusal>(made).reason), reason);
        // An unknown system's refusal names its serial; an empty period's names its bounds, and
        // "2026-01-1" matches both the 10th and the 11th.
        QVERIFY(std::get<report::Refusal>(made).text.contains(
            reason == int(report::Refusal::Reason::UnknownSystem) ? serial : QStringLiteral("2026-01-1")));
    }

    // A database from before the trail: the limits of Sensors_Info throughout, and the line that
    // says the trail is missing.
    void withoutTrail() {
        const std::optional<db::ConnectionParameters> p = freshDatabase(QStringLiteral("sqlite"));
        QVERIFY(p);
        db::DbConnection c;
        QVERIFY(c.open(*p));
        QVERIFY(fill(c));
        // With the three tables dropped after fill, the report has no trail, no acknowledgements,
        // no actions and no alarm tables.
        QVERIFY(c.write(QStringLiteral("DROP TABLE Audit_Trail"), {}));
        QVERIFY(c.write(QStringLiteral("DROP TABLE Alarm_Journal"), {}));
        QVERIFY(c.write(QStringLiteral("DROP TABLE Alarms"), {}));
        const auto made = report::MakeReport(c, day10());
        QVERIFY(std::holds_alternative<Report>(made));
        const Report& r = std::get<Report>(made);
        QVERIFY(!r.trail);
        QVERIFY(r.acks.empty() && r.actions.empty());
        QVERIFY(!r.alarmTables && r.alarmJournal.empty());
        // With no trail, sensor 1's present 2.0 and 10.0 hold from the period's start.
        QCOMPARE(r.sensors[0].limits, (report::LimitsTimeline{{seconds(10, 0), {2.0, 10.0}}}));
        QCOMPARE(r.sensors[1].figures.outsideSeconds, qint64(0)); // 26.0 is at the current limit
        QVERIFY(report::VerdictLine(r).contains(QStringLiteral("Audit_Trail")));
    }
};

QTEST_MAIN(TestPeriodReport)
#include "test_period_report.moc"
