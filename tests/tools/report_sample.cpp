// The period report of a demo-like system over a week, for the documentation
// (scripts/report-sample.sh): an SQLite database made anew in FOLDER with a week of ten-minute records
// of four sensors (a chamber's temperature, its door's contact, the humidity, a freezer), the door
// opened for the morning's deliveries and left open on Wednesday, a freezer's defrost, a limit
// lowered mid-week and the operator's acknowledgement, then FOLDER/report-sample.pdf. Everything is fixed,
// the time it was made too, so that the same program makes the same report.
//
//   valcorin-report-sample FOLDER        (run with TZ=Europe/Athens)
#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/NewDatabase.h"
#include "report/Report.h"
#include "report/ReportPdf.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTextStream>

#include <cmath>

namespace {

const QString Serial = QStringLiteral("VC1F-00101");
const QDate Monday(2026, 3, 2);

struct Sensor {
    int number;
    const char* name;
    int type;            // SeI_Sensortype: 0 °C, 1 %RH, 2 a contact
    const char* maximum; // at registration; "" not in use
    const char* minimum;
    const char* contactAlarm;
};
const Sensor Sensors[] = {
    {1, "ΘΑΛΑΜΟΣ 1", 0, "8.0", "2.0", "Καμία"},
    {2, "ΠΟΡΤΑ ΘΑΛΑΜΟΥ 1", 2, "", "", "Ανοιχτή"},
    {3, "ΥΓΡΑΣΙΑ ΧΩΡΟΥ ΠΡΟΘΑΛΑΜΟΥ", 1, "70.0", "", "Καμία"},
    {4, "ΚΑΤΑΨΥΞΗ", 0, "-15.0", "", "Καμία"},
};

// Wednesday, 10:20 to 11:10: the door left open.
bool doorLeftOpen(int m) {
    return m >= 2 * 1440 + 620 && m < 2 * 1440 + 670;
}

// Minutes from Monday 00:00 of the week.
QDateTime minute(int m) {
    return base::naive(Monday, QTime(0, 0)).addSecs(qint64(m) * 60);
}

// The value of a sensor at a minute of the week: a daily swing, and what happened.
double value(int sensor, int m) {
    const double day = std::sin(2 * M_PI * (m % 1440) / 1440.0);
    switch (sensor) {
    case 1: // warming while the door is left open
        return doorLeftOpen(m) ? 8.6 + (m - 2 * 1440 - 620) / 60.0 : 4.8 + 0.8 * day;
    case 2: // open, 1, for the deliveries at 07:30 on weekdays and when left open
        return doorLeftOpen(m) || (m / 1440 < 5 && m % 1440 >= 450 && m % 1440 < 460) ? 1 : 0;
    case 4: // a defrost every night at 02:00 for half an hour
        return m % 1440 >= 120 && m % 1440 < 150 ? -13.5 : -19.0 + 0.8 * day;
    default: // humidity, over 65 % on Thursday afternoon
        return m >= 3 * 1440 + 840 && m < 3 * 1440 + 960 ? 67.0 : 55.0 + 6.0 * day;
    }
}

bool write(db::DbConnection& c, const QString& statement, const QVariantList& binds) {
    if (c.write(statement, binds))
        return true;
    QTextStream(stderr) << c.lastError().description << "\n";
    return false;
}

bool registry(db::DbConnection& c) {
    if (!write(
            c,
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Systemname, SyI_Model, SyI_Used) "
                           "VALUES (?,?,?,?)"),
            {Serial, QStringLiteral("ΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ"), QStringLiteral("VALCORIN-1F"), 1}))
        return false;
    for (const Sensor& s : Sensors) {
        // As they are now: the humidity's limit was lowered to 65.0; the door's alarm is on opening.
        const float maximum = s.number == 3 ? 65.0f : QString::fromLatin1(s.maximum).toFloat();
        const bool minimum = *s.minimum != '\0';
        const bool maximumUsed = *s.maximum != '\0' || s.type == 2;
        if (!write(c,
                   QStringLiteral(
                       "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname, "
                       "SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, "
                       "SeI_Used) VALUES (?,?,?,?,?,?,?,?,?)"),
                   {Serial, s.number, QString::fromUtf8(s.name), s.type, maximum,
                    minimum ? QString::fromLatin1(s.minimum).toFloat() : 0.0f, maximumUsed ? 1 : 0,
                    minimum ? 1 : 0, 1}))
            return false;
    }
    return true;
}

bool records(db::DbConnection& c) {
    if (!c.beginTransaction())
        return false;
    for (const Sensor& s : Sensors) {
        for (int m = 0; m < 7 * 1440; m += 10) {
            if (!write(
                    c,
                    QStringLiteral(
                        "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, "
                        "Rec_Value, Rec_Sensortype) VALUES (?,?,?,?,?)"),
                    {Serial, s.number, minute(m), float(std::round(value(s.number, m) * 10) / 10), s.type}))
                return false;
        }
    }
    return c.commit();
}

bool events(db::DbConnection& c) {
    const QString insert =
        QStringLiteral("INSERT INTO Events_1 (Event_SyI_Serialnumber, Event_SystemEventSN, Event_Datetime, "
                       "Event_EventSource, Event_Value, Event_Condition, Event_Info1, Event_SeI_Sensortype) "
                       "VALUES (?,?,?,?,?,?,?,?)");
    const QVariant none;
    return write(c, insert, {Serial, 40, minute(2 * 1440 + 620), 2, 1.0f, 1, none, 2}) &&
           write(c, insert, {Serial, 41, minute(2 * 1440 + 630), 1, 8.7f, 1, none, 0}) &&
           write(c, insert, {Serial, 42, minute(2 * 1440 + 670), 2, 0.0f, 0, none, 2}) &&
           write(c, insert, {Serial, 43, minute(2 * 1440 + 670), 1, 7.9f, 0, none, 0}) &&
           write(c, insert,
                 {Serial, 44, minute(4 * 1440 + 545), 24, none, none, QStringLiteral("3;1"), none});
}

bool trail(db::DbConnection& c) {
    const audit::Actor server{QStringLiteral("server-1"), audit::program::Window, QStringLiteral("nikos")};
    const audit::Actor station{QStringLiteral("server-1"), audit::program::Station, QStringLiteral("maria")};
    QJsonArray sensors;
    for (const Sensor& s : Sensors)
        sensors.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(s.name)},
                                   {QStringLiteral("maximum"), QLatin1String(s.maximum)},
                                   {QStringLiteral("minimum"), QLatin1String(s.minimum)},
                                   {QStringLiteral("contactAlarm"), QString::fromUtf8(s.contactAlarm)}});
    const QJsonObject registration{
        {QStringLiteral("address"), QStringLiteral("10.0.0.21:4001-115200")},
        {QStringLiteral("model"), QStringLiteral("VALCORIN-1F")},
        {QStringLiteral("softwareVersion"), QStringLiteral("1.30")},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("sensors"), sensors}}}};
    const QJsonObject lowered{
        {QStringLiteral("source"), QStringLiteral("editor")},
        {QStringLiteral("changes"),
         QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("sensors[3].maximum")},
                                {QStringLiteral("before"), QStringLiteral("70.0")},
                                {QStringLiteral("after"), QStringLiteral("65.0")}},
                    QJsonObject{{QStringLiteral("field"), QStringLiteral("entryCode")},
                                {QStringLiteral("changed"), true}}}}};
    const QJsonObject ack{
        {QStringLiteral("number"), 41},
        {QStringLiteral("note"), QStringLiteral("Άνοιγμα πόρτας για παραλαβή· έκλεισε στις 11:10.")}};
    const auto utc = [](int day, int hour, int minute) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
    };
    return audit::Append(c, server, {audit::action::Register, Serial, {}, registration},
                         QDateTime(QDate(2026, 2, 2), QTime(8, 15), Qt::UTC)) &&
           audit::Append(c, server, {audit::action::Settings, Serial, {}, lowered}, utc(4, 8, 5)) &&
           audit::Append(c, station, {audit::action::Ack, Serial, {}, ack}, utc(4, 9, 14));
}

} // namespace

int main(int argc, char** argv) {
    const auto application = report::ApplicationForPdf(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: valcorin-report-sample FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString file = folder.filePath(QStringLiteral("report-sample.db"));
    QFile::remove(file);
    QString error;
    db::DbConnection c;
    db::ConnectionParameters p;
    p.file = file;
    if (!db::CreateDatabaseFile(file, &error) || !c.open(p)) {
        err << "no database: " << error << c.lastError().description << "\n";
        return 1;
    }
    if (!registry(c) || !records(c) || !events(c) || !trail(c))
        return 1;
    report::ReportRequest request;
    request.serial = Serial;
    request.from = minute(0);
    request.to = minute(7 * 1440).addSecs(-1);
    request.madeBy = QStringLiteral("nikos");
    request.madeAt = base::naive(QDate(2026, 3, 9), QTime(9, 0));
    const auto made = report::MakeReport(c, request);
    if (const auto* refusal = std::get_if<report::Refusal>(&made)) {
        err << refusal->text << "\n";
        return 1;
    }
    QFile pdf(folder.filePath(QStringLiteral("report-sample.pdf")));
    if (!pdf.open(QIODevice::WriteOnly) || !report::WritePdf(std::get<report::Report>(made), pdf, &error)) {
        err << "not written: " << error << pdf.errorString() << "\n";
        return 1;
    }
    return 0;
}
