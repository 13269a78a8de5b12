#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "base/Clock.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/RowStream.h"
#include "db/RowTexts.h"
#include "report/LimitsTimeline.h"
#include "report/Report.h"
#include "report/ReportPdf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <charconv>
#include <memory>
#include <set>

namespace report {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString text(std::string_view field) {
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

std::optional<double> real(std::string_view field) {
    double v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    return ec == std::errc() && end == field.data() + field.size() ? std::optional(v) : std::nullopt;
}

std::optional<qint64> integer(std::string_view field) {
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    return ec == std::errc() && end == field.data() + field.size() ? std::optional(v) : std::nullopt;
}

QVariant realOrNull(std::string_view field) {
    const std::optional<double> v = field.data() ? real(field) : std::nullopt;
    return v ? QVariant(*v) : QVariant();
}

// A trail entry's UTC time as local wall-clock seconds.
std::optional<qint64> localSeconds(const QString& utc) {
    const QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    const QDateTime local = t.toLocalTime();
    return base::wallSeconds(base::naive(local.date(), local.time()));
}

// A sensor as Sensors_Info holds it now.
struct SensorRow {
    int number = 0;
    QString name;
    Limits limits;
    bool used = false;
};

// An entry of the system's trail that the report reads.
struct TrailEntry {
    qint64 time = 0;
    QString person;
    QString action;
    QJsonObject details;
};

// A sensor to read: its row, what the trail says of its limits, and what was read.
struct SensorJob {
    SensorRow sensor;
    std::vector<LimitFact> facts;
    SensorReport report;
};

// Reads one sensor's records of the period into job.report.
bool readSensor(db::DbConnection& db, const ReportRequest& request, qint64 from, qint64 to, SensorJob& job) {
    SensorReport& s = job.report;
    s.number = job.sensor.number;
    s.name = job.sensor.name;
    s.limits = limitsTimeline(job.sensor.limits, job.facts, from, to);
    FiguresCalculation figures(s.limits, from, to, request.listedExcursions);
    base::HistoryReducer plot(from, to, request.plotWidth > 0 ? request.plotWidth : PlotWidthPixels());
    const bool read = db::StreamRows(
        db,
        QStringLiteral(
            "SELECT Rec_Datetime, Rec_Value FROM Records WHERE Rec_SyI_Serialnumber=? AND "
            "Rec_SeI_Sensornumber=? AND Rec_Datetime>=? AND Rec_Datetime<=? ORDER BY Rec_Datetime"),
        {request.serial, job.sensor.number, request.from, request.to}, [&](db::TextRow row) {
            const std::optional<qint64> t = base::wallSeconds(row[0]);
            const std::optional<double> v = row[1].data() ? real(row[1]) : std::nullopt;
            if (t && v) {
                figures.add(*t, *v);
                plot.add(*t, *v);
            }
            return true;
        });
    if (!read)
        return false;
    s.figures = figures.finish();
    s.plot = plot.finish();
    return true;
}

// Reads the sensors on request.readers connections of its own with the parameters of `db`, each on a
// thread of its own, each taking the next sensor until none is left; a connection that does not
// open leaves its share to the others, and `db` itself reads when none opens. Nothing, or the
// failure.
std::optional<Refusal> readRecords(db::DbConnection& db, const ReportRequest& request, qint64 from, qint64 to,
                                   std::vector<SensorJob>& jobs) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> opened{0};
    std::vector<std::pair<db::DbKind, db::DbError>> errors(size_t(std::max(1, request.readers)) + 1);
    const auto work = [&](db::DbConnection& c, size_t reader) {
        for (size_t i = next++; i < jobs.size() && !failed; i = next++) {
            if (!readSensor(c, request, from, to, jobs[i])) {
                errors[reader] = {c.kind(), c.lastError()};
                failed = true;
            }
        }
    };
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t reader = 1; reader < errors.size() && reader <= jobs.size(); ++reader) {
        threads.emplace_back(QThread::create([&, reader] {
            db::DbConnection own;
            if (!own.open(db.parameters()))
                return;
            ++opened;
            work(own, reader);
        }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
    if (opened == 0)
        work(db, 0);
    for (const auto& [kind, error] : errors) {
        if (error.isSet())
            return Refusal{Refusal::Reason::DatabaseFailed, db::ExplainFailure(kind, error)};
    }
    return std::nullopt;
}

class Reader {
public:
    Reader(db::DbConnection& db, const ReportRequest& request)
        : db_(db)
        , request_(request) {}

    std::variant<Report, Refusal> read();

private:
    Refusal failed() const {
        return {Refusal::Reason::DatabaseFailed, db::ExplainFailure(db_.kind(), db_.lastError())};
    }
    std::optional<Refusal> readSystem();
    bool readSensors(std::vector<SensorRow>* sensors);
    bool readTrail(std::vector<TrailEntry>* entries);
    bool readEvents();
    bool readFaults();
    void takeTrail(const std::vector<TrailEntry>& entries);

    db::DbConnection& db_;
    const ReportRequest& request_;
    Report report_;
};

std::optional<Refusal> Reader::readSystem() {
    QStringList columns;
    QList<QVariantList> rows;
    if (!db_.read(QStringLiteral("SELECT SyI_Systemname, SyI_Model, SyI_Used FROM Systems_Info WHERE "
                                 "SyI_Serialnumber=?"),
                  {request_.serial}, &columns, &rows))
        return failed();
    const auto registered = std::find_if(rows.cbegin(), rows.cend(),
                                         [](const QVariantList& row) { return row.value(2).toInt() == 1; });
    if (registered == rows.cend())
        return Refusal{
            Refusal::Reason::UnknownSystem,
            QStringLiteral("Δεν υπάρχει καταχωρημένο σύστημα με serial number %1 !").arg(request_.serial)};
    report_.name = registered->value(0).toString();
    report_.model = registered->value(1).toString();
    return std::nullopt;
}

bool Reader::readSensors(std::vector<SensorRow>* sensors) {
    const auto limit = [](std::string_view value, std::string_view used) -> LimitValue {
        return integer(used).value_or(0) == 1 ? real(value) : std::nullopt;
    };
    return db::StreamRows(
        db_,
        QStringLiteral(
            "SELECT SeI_Sensornumber, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
            "SeI_Minlimitused, SeI_Used FROM Sensors_Info WHERE SeI_SyI_Serialnumber=? ORDER BY "
            "SeI_Sensornumber"),
        {request_.serial}, [&](db::TextRow row) {
            SensorRow s;
            s.number = int(integer(row[0]).value_or(0));
            s.name = text(row[1]).trimmed();
            s.limits.maximum = limit(row[2], row[4]);
            s.limits.minimum = limit(row[3], row[5]);
            s.used = integer(row[6]).value_or(0) == 1;
            if (s.number >= 1 && s.number <= 20)
                sensors->push_back(s);
            return true;
        });
}

bool Reader::readTrail(std::vector<TrailEntry>* entries) {
    const std::optional<bool> present = audit::TrailPresent(db_);
    if (!present)
        return false;
    report_.trail = *present;
    if (!report_.trail)
        return true;
    const std::optional<audit::Verdict> verdict = audit::Verify(db_);
    if (!verdict)
        return false;
    report_.verdict = *verdict;
    return db::StreamRows(
        db_,
        QStringLiteral("SELECT AT_Time, AT_Person, AT_Program, AT_Action, AT_Details FROM Audit_Trail WHERE "
                       "AT_Serial=? AND AT_Action IN (?, ?, ?, ?) ORDER BY AT_Seq"),
        {request_.serial, audit::action::Register, audit::action::Settings, audit::action::Remove,
         audit::action::Ack},
        [&](db::TextRow row) {
            const std::optional<qint64> time = localSeconds(text(row[0]));
            if (!time)
                return true;
            const QString program = text(row[2]);
            entries->push_back(
                {*time,
                 program.isEmpty() ? text(row[1]) : QStringLiteral("%1 (%2)").arg(text(row[1]), program),
                 text(row[3]),
                 QJsonDocument::fromJson(QByteArray::fromRawData(row[4].data(), qsizetype(row[4].size())))
                     .object()});
            return true;
        });
}

bool Reader::readEvents() {
    return db::StreamRows(
        db_,
        QStringLiteral(
            "SELECT Event_SystemEventSN, Event_Datetime, Event_EventSource, Event_Value, "
            "Event_Condition, Event_Info1 FROM Events_1 WHERE Event_SyI_Serialnumber=? AND "
            "Event_Datetime>=? AND Event_Datetime<=? ORDER BY Event_Datetime, Event_SystemEventSN"),
        {request_.serial, request_.from, request_.to}, [&](db::TextRow row) {
            const std::optional<qint64> time = base::wallSeconds(row[1]);
            if (!time)
                return true;
            const std::optional<qint64> condition = row[4].data() ? integer(row[4]) : std::nullopt;
            report_.events.push_back(
                {integer(row[0]).value_or(0), *time,
                 db::eventWords({int(integer(row[2]).value_or(0)), realOrNull(row[3]),
                                 condition ? QVariant(*condition) : QVariant(), QVariant(), text(row[5])})
                     .text});
            return true;
        });
}

bool Reader::readFaults() {
    return db::StreamRows(db_,
                          QStringLiteral("SELECT SyF_Faulttype, SyF_Faultinfo FROM Systems_Faults WHERE "
                                         "SyF_SyI_Serialnumber=? ORDER BY SyF_Faulttype, SyF_Faultinfo"),
                          {request_.serial}, [&](db::TextRow row) {
                              report_.faults.append(
                                  db::faultText(int(integer(row[0]).value_or(0)), text(row[1]).trimmed()));
                              return true;
                          });
}

// The acknowledgements and the changes of settings of the period.
void Reader::takeTrail(const std::vector<TrailEntry>& entries) {
    std::set<qint64> events;
    for (const EventRow& e : report_.events)
        events.insert(e.number);
    const auto inPeriod = [this](qint64 t) { return t >= report_.from && t <= report_.to; };
    for (const TrailEntry& e : entries) {
        if (e.action == audit::action::Ack) {
            const qint64 number = e.details[QStringLiteral("number")].toInteger();
            if (inPeriod(e.time) || events.count(number))
                report_.acks.push_back(
                    {e.time, e.person, number, e.details[QStringLiteral("note")].toString()});
            continue;
        }
        if (!inPeriod(e.time))
            continue;
        if (e.action != audit::action::Settings) {
            report_.changes.push_back({e.time, e.person, e.action, {}, {}, {}, false});
            continue;
        }
        for (const QJsonValue& item : e.details[QStringLiteral("changes")].toArray()) {
            const QJsonObject c = item.toObject();
            report_.changes.push_back({e.time, e.person, e.action, c[QStringLiteral("field")].toString(),
                                       c[QStringLiteral("before")].toString(),
                                       c[QStringLiteral("after")].toString(),
                                       c[QStringLiteral("changed")].toBool()});
        }
    }
}

std::variant<Report, Refusal> Reader::read() {
    const QDateTime from = request_.from, to = request_.to;
    if (!from.isValid() || !to.isValid() || from >= to)
        return Refusal{
            Refusal::Reason::EmptyPeriod,
            QStringLiteral("Η περίοδος της αναφοράς είναι κενή: η αρχή της (%1) δεν είναι πριν από "
                           "το τέλος της (%2).")
                .arg(from.toString(TimeFormat), to.toString(TimeFormat))};
    report_.serial = request_.serial;
    report_.from = base::wallSeconds(from);
    report_.to = base::wallSeconds(to);
    report_.madeBy = request_.madeBy;
    report_.madeAt =
        base::wallSeconds(request_.madeAt.isValid() ? request_.madeAt : base::SystemClock().now());
    if (std::optional<Refusal> refusal = readSystem())
        return *refusal;
    std::vector<SensorRow> sensors;
    std::vector<TrailEntry> entries;
    if (!readSensors(&sensors) || !readTrail(&entries))
        return failed();
    std::vector<LimitFact> facts;
    for (const TrailEntry& e : entries) {
        const std::vector<LimitFact> more = limitFacts(e.action, e.details, e.time);
        facts.insert(facts.end(), more.begin(), more.end());
    }
    std::vector<SensorJob> jobs;
    for (const SensorRow& sensor : sensors) {
        SensorJob& job = jobs.emplace_back(SensorJob{sensor, {}, {}});
        std::copy_if(facts.begin(), facts.end(), std::back_inserter(job.facts),
                     [&sensor](const LimitFact& f) { return f.sensor == sensor.number; });
    }
    if (std::optional<Refusal> refusal = readRecords(db_, request_, report_.from, report_.to, jobs))
        return *refusal;
    for (SensorJob& job : jobs) {
        if (job.sensor.used || job.report.figures.records > 0)
            report_.sensors.push_back(std::move(job.report));
    }
    if (!readEvents() || !readFaults())
        return failed();
    takeTrail(entries);
    return std::move(report_);
}

} // namespace

QString VerdictLine(const Report& report) {
    return report.trail ? audit::VerdictText(report.verdict)
                        : audit::MissingTrailText(QStringLiteral("valcorin-server --upgrade-database"));
}

std::variant<Report, Refusal> MakeReport(db::DbConnection& db, const ReportRequest& request) {
    return Reader(db, request).read();
}

} // namespace report
