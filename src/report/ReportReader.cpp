/*
 * Builds a Report for one system and period from the database: the system's row, its sensors, the
 * audit trail, each sensor's records, the events, the current faults and the alarm journal.
 * Reader::read runs these steps in an order the later ones depend on. The trail is read before the
 * records because its entries become LimitFacts that shape each sensor's LimitsTimeline. The
 * events are read before takeTrail so that acknowledgements can be matched to event numbers.
 * Records are read by readRecords on several connections at once, one SensorJob per sensor, and
 * readSensor turns each job into one SensorReport per record type. Times are kept as local
 * wall-clock seconds; alarm times, stored in UTC, are converted on the way in and out.
 */
#include "alarms/AlarmWords.h"
#include "alarms/JournalWords.h"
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

// Accepts a field only when from_chars consumes all of it: "21.5" gives 21.5, while "21.5 " or an
// empty field give nothing.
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

// A field whose data pointer is null, or one that does not parse entirely, becomes a null QVariant
// rather than zero.
QVariant realOrNull(std::string_view field) {
    const std::optional<double> v = field.data() ? real(field) : std::nullopt;
    return v ? QVariant(*v) : QVariant();
}

// A UTC time as local wall-clock seconds.
qint64 localSeconds(const QDateTime& utc) {
    // Goes through the local date and time so that the result is on the same wall-clock scale as
    // report_.from and report_.to, which come from wallSeconds of the request's local times.
    const QDateTime local = utc.toLocalTime();
    return base::wallSeconds(base::naive(local.date(), local.time()));
}

// A trail entry's UTC time as local wall-clock seconds.
std::optional<qint64> localSeconds(const QString& utc) {
    // A trail time that does not parse as an ISO date with milliseconds gives nothing, and
    // readTrail drops that entry.
    const QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return t.isValid() ? std::optional(localSeconds(t)) : std::nullopt;
}

// A wall-clock time of this machine (naive) in UTC, as the alarms keep their times.
QDateTime utcOf(const QDateTime& wall) {
    // Reads the naive date and time as this machine's local time before converting, so the alarm
    // journal query can compare against its UTC times.
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toUTC();
}

// A sensor as Sensors_Info holds it now.
struct SensorRow {
    int number = 0;
    QString name;
    QVariant dbType;             // SeI_Sensortype
    LimitValue maximum, minimum; // the values of the limits in use
    // These are the raw used flags; for a contact sensor limitsOf reads them as which alarm is
    // set, not as numeric limits.
    bool maximumUsed = false, minimumUsed = false;
    // Unused sensors are still read; read() drops their reports unless they have records in the
    // period.
    bool used = false;
};

// An entry of the system's trail that the report reads.
struct TrailEntry {
    // Local wall-clock seconds, as localSeconds gives them.
    qint64 time = 0;
    QString person; // with the program in words
    QString action;
    // Empty when AT_Details is not a JSON object.
    QJsonObject details;
};

// A sensor to read: its row, what the trail says of its limits, and what was read.
struct SensorJob {
    SensorRow sensor;
    std::vector<LimitFact> facts;
    // Filled by readSensor, possibly on a reader thread; each job is touched by one reader only,
    // since readRecords hands out each index once.
    std::vector<SensorReport> reports;
};

// The limits in force over the period for records of a kind: a contact's alarm (the flags of its
// limits) or the limits' values.
LimitsTimeline limitsOf(const SensorJob& job, db::SensorKind kind, qint64 from, qint64 to) {
    // For a contact sensor the current limits come from the used flags: the maximum's flag means
    // an alarm on Open, otherwise the minimum's flag means Closed, otherwise none. Only facts of
    // the same kind (contact or not) are replayed, so a contact sensor's history is not mixed with
    // value limits.
    const bool contact = kind == db::SensorKind::Contact;
    const SensorRow& s = job.sensor;
    const Limits current = contact ? contactLimits(s.maximumUsed   ? ContactAlarm::Open
                                                   : s.minimumUsed ? ContactAlarm::Closed
                                                                   : ContactAlarm::None)
                                   : Limits{s.minimum, s.maximum};
    std::vector<LimitFact> facts;
    std::copy_if(job.facts.begin(), job.facts.end(), std::back_inserter(facts),
                 [contact](const LimitFact& f) { return f.contact == contact; });
    return limitsTimeline(current, facts, from, to);
}

// A record's type: its Rec_Sensortype, or the sensor's where the record has none.
QVariant typeOf(std::string_view field, const QVariant& sensorType) {
    // The record's own type wins; an empty or unparsable field falls back to the sensor's type,
    // which may itself be null.
    const std::optional<qint64> type = field.data() ? integer(field) : std::nullopt;
    return type ? QVariant(int(*type)) : sensorType;
}

// Takes four parameters in order: serial, sensor number, start and end of the period.
const QString RecordsOfThePeriod = QStringLiteral(
    "FROM Records WHERE Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=? AND Rec_Datetime>=? AND "
    "Rec_Datetime<=?");

// The types of the sensor's first and last records of the period, each once: two when its type
// changed in the period. Read through the index on the records' times, without a pass over them.
bool typesAtTheEnds(db::DbConnection& db, const ReportRequest& request, const SensorRow& sensor,
                    std::vector<QVariant>* types) {
    // The query embeds RecordsOfThePeriod three times (outer filter, MIN subquery, MAX subquery),
    // so the four parameters are bound three times, twelve in all.
    const QVariantList period{request.serial, sensor.number, request.from, request.to};
    return db::StreamRows(
        db,
        QStringLiteral(
            "SELECT DISTINCT Rec_Sensortype %1 AND Rec_Datetime IN ((SELECT MIN(Rec_Datetime) %1), "
            "(SELECT MAX(Rec_Datetime) %1))")
            .arg(RecordsOfThePeriod),
        period + period + period, [&](db::TextRow row) {
            // Mapping through typeOf before comparing makes a record with no type and one with the
            // sensor's own type count as one. For example, on a sensor of type 3, a NULL first
            // record and a last record of type 3 give one type, not two.
            const QVariant type = typeOf(row[0], sensor.dbType);
            if (std::find(types->begin(), types->end(), type) == types->end())
                types->push_back(type);
            return true;
        });
}

// The records of one type as they are read.
struct Part {
    QVariant dbType;
    LimitsTimeline limits;
    FiguresCalculation figures;
    base::HistoryReducer plot;
};

// Reads one sensor's records of the period into job.reports: one report, or one for each type of
// its records when its type changed in the period.
bool readSensor(db::DbConnection& db, const ReportRequest& request, qint64 from, qint64 to, SensorJob& job) {
    // Only the first and last records' types are looked at; when they agree, every record of the
    // period goes into the single part without its type being read.
    std::vector<QVariant> types;
    if (!typesAtTheEnds(db, request, job.sensor, &types))
        return false;
    const bool mixed = types.size() > 1;
    std::vector<Part> parts;
    // Finds or creates the part for a type. A new part gets the limits timeline for that type's
    // kind, a figures calculation, and a plot reducer that is request.plotWidth wide when positive
    // and PlotWidthPixels otherwise. In mixed mode parts are made as types appear, so a type found
    // only between the ends still gets its own part.
    const auto partOf = [&](const QVariant& dbType) -> Part& {
        for (Part& p : parts) {
            if (p.dbType == dbType)
                return p;
        }
        const db::SensorType type = db::sensorTypeOf(dbType);
        LimitsTimeline limits = limitsOf(job, type.kind, from, to);
        return parts.emplace_back(Part{
            dbType, limits,
            FiguresCalculation(limits, from, to, request.listedExcursions, {type, request.mktDeltaHOverR}),
            base::HistoryReducer(from, to, request.plotWidth > 0 ? request.plotWidth : PlotWidthPixels())});
    };
    // With no records at all the sensor still gets one part, of its own type, so it can appear in
    // the report with zero records.
    if (!mixed)
        partOf(types.empty() ? job.sensor.dbType : types.front());
    // The type column is selected only in mixed mode, so row[2] is read only then.
    const bool read =
        db::StreamRows(db,
                       QStringLiteral("SELECT Rec_Datetime, Rec_Value%1 %2 ORDER BY Rec_Datetime")
                           .arg(mixed ? QStringLiteral(", Rec_Sensortype") : QString(), RecordsOfThePeriod),
                       {request.serial, job.sensor.number, request.from, request.to}, [&](db::TextRow row) {
                           const std::optional<qint64> t = base::wallSeconds(row[0]);
                           const std::optional<double> v = row[1].data() ? real(row[1]) : std::nullopt;
                           // Rows whose time or value do not parse are skipped; they count neither
                           // in the figures nor in the plot.
                           if (t && v) {
                               Part& part = mixed ? partOf(typeOf(row[2], job.sensor.dbType)) : parts.front();
                               part.figures.add(*t, *v);
                               part.plot.add(*t, *v);
                           }
                           return true;
                       });
    if (!read)
        return false;
    // Parts are reported in the order their types were first met; their limits are moved out,
    // since the parts are not used after this.
    for (Part& part : parts)
        job.reports.push_back({job.sensor.number, job.sensor.name, db::sensorTypeOf(part.dbType),
                               std::move(part.limits), part.figures.finish(), part.plot.finish(), mixed});
    return true;
}

// Reads the sensors on request.readers connections of its own with the parameters of `db`, each on a
// thread of its own, each taking the next sensor until none is left; a connection that does not
// open leaves its share to the others, and `db` itself reads when none opens. Nothing, or the
// failure.
std::optional<Refusal> readRecords(db::DbConnection& db, const ReportRequest& request, qint64 from, qint64 to,
                                   std::vector<SensorJob>& jobs) {
    // next hands each job index to exactly one reader through atomic post-increment; failed stops
    // every reader from taking new jobs after any failure; opened counts the connections that
    // opened.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> opened{0};
    // Slot 0 is for `db` itself and slots 1 to readers are for the threads; a readers value below
    // 1 still gives one thread slot. Each reader writes only its own slot.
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
    // No more threads start than there are jobs: with readers 4 and 2 sensors, only readers 1 and
    // 2 start.
    for (size_t reader = 1; reader < errors.size() && reader <= jobs.size(); ++reader) {
        threads.emplace_back(QThread::create([&, reader] {
            db::DbConnection own;
            // A thread whose connection fails returns without taking jobs; the other readers take
            // its share, because they keep pulling from next until it passes the end.
            if (!own.open(db.parameters()))
                return;
            ++opened;
            work(own, reader);
        }));
        threads.back()->start();
    }
    // All threads are joined before `db` may be used or the errors are read.
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
    // The caller's connection reads, on this thread, only when no connection opened; next is still
    // zero then, since no reader took a job.
    if (opened == 0)
        work(db, 0);
    // The first slot with an error, in reader order, becomes the refusal; any later failures are
    // not reported.
    for (const auto& [kind, error] : errors) {
        if (error.isSet())
            return Refusal{Refusal::Reason::DatabaseFailed, db::ExplainFailure(kind, error)};
    }
    return std::nullopt;
}

// Holds the state of one report's reading; read() moves report_ out, so an instance serves one
// call.
class Reader {
public:
    Reader(db::DbConnection& db, const ReportRequest& request)
        : db_(db)
        , request_(request) {}

    std::variant<Report, Refusal> read();

private:
    // Explains the last error of the main connection; every step that reads on db_ uses it.
    Refusal failed() const {
        return {Refusal::Reason::DatabaseFailed, db::ExplainFailure(db_.kind(), db_.lastError())};
    }
    std::optional<Refusal> readSystem();
    bool readSensors();
    // The name of a sensor of the system; empty when it has none.
    QString sensorName(int number) const;
    bool readTrail(std::vector<TrailEntry>* entries);
    bool readEvents();
    bool readFaults();
    bool readAlarmJournal();
    void takeTrail(const std::vector<TrailEntry>& entries);

    db::DbConnection& db_;
    const ReportRequest& request_;
    // Only sensors numbered 1 to 20, in number order; sensorName and read() use this list.
    std::vector<SensorRow> sensors_;
    Report report_;
};

std::optional<Refusal> Reader::readSystem() {
    QStringList columns;
    QList<QVariantList> rows;
    if (!db_.read(QStringLiteral("SELECT SyI_Systemname, SyI_Model, SyI_Used FROM Systems_Info WHERE "
                                 "SyI_Serialnumber=?"),
                  {request_.serial}, &columns, &rows))
        return failed();
    // Several rows may share the serial; the first with SyI_Used equal to 1 is the system. Without
    // one, the request is refused as an unknown system rather than as a database failure.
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

bool Reader::readSensors() {
    // A limit is in use only when its used flag parses as exactly 1; even then, a value that does
    // not parse gives no limit.
    const auto limit = [](std::string_view value, std::string_view used) -> LimitValue {
        return integer(used).value_or(0) == 1 ? real(value) : std::nullopt;
    };
    return db::StreamRows(
        db_,
        QStringLiteral(
            "SELECT SeI_Sensornumber, SeI_Sensorname, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
            "SeI_Minlimitused, SeI_Used, SeI_Sensortype FROM Sensors_Info WHERE SeI_SyI_Serialnumber=? "
            "ORDER BY SeI_Sensornumber"),
        {request_.serial}, [&](db::TextRow row) {
            SensorRow s;
            // An unparsable number becomes 0, which falls outside 1..20 below, so the row is
            // dropped.
            s.number = int(integer(row[0]).value_or(0));
            s.name = text(row[1]).trimmed();
            s.maximum = limit(row[2], row[4]);
            s.minimum = limit(row[3], row[5]);
            s.maximumUsed = integer(row[4]).value_or(0) == 1;
            s.minimumUsed = integer(row[5]).value_or(0) == 1;
            s.used = integer(row[6]).value_or(0) == 1;
            // No fallback type here: a sensor without a type has a null dbType, and records
            // without their own type inherit that.
            s.dbType = typeOf(row[7], QVariant());
            if (s.number >= 1 && s.number <= 20)
                sensors_.push_back(s);
            return true;
        });
}

QString Reader::sensorName(int number) const {
    const auto s = std::find_if(sensors_.begin(), sensors_.end(),
                                [number](const SensorRow& row) { return row.number == number; });
    return s == sensors_.end() ? QString() : s->name;
}

bool Reader::readTrail(std::vector<TrailEntry>* entries) {
    // A failed check is a database failure; an absent trail is not, and it leaves report_.trail
    // false with no entries and no verdict.
    const std::optional<bool> present = audit::TrailPresent(db_);
    if (!present)
        return false;
    report_.trail = *present;
    if (!report_.trail)
        return true;
    // Verification runs before the entries are read; a failure to verify is a database failure,
    // not a verdict.
    const std::optional<audit::Verdict> verdict = audit::Verify(db_);
    if (!verdict)
        return false;
    report_.verdict = *verdict;
    return db::StreamRows(
        db_,
        QStringLiteral("SELECT AT_Time, AT_Person, AT_Program, AT_Action, AT_Details FROM Audit_Trail WHERE "
                       "AT_Serial=? ORDER BY AT_Seq"),
        {request_.serial}, [&](db::TextRow row) {
            // Entries whose time does not parse are skipped; they do not fail the read.
            const std::optional<qint64> time = localSeconds(text(row[0]));
            if (!time)
                return true;
            const QString program = text(row[2]);
            // fromRawData wraps the field without copying, and the JSON is parsed within this call
            // while the row is current; invalid JSON yields an empty object.
            entries->push_back(
                {*time,
                 program.isEmpty()
                     ? text(row[1])
                     : QStringLiteral("%1 (%2)").arg(text(row[1]), audit::ProgramWords(program)),
                 text(row[3]),
                 QJsonDocument::fromJson(QByteArray::fromRawData(row[4].data(), qsizetype(row[4].size())))
                     .object()});
            return true;
        });
}

bool Reader::readEvents() {
    return db::StreamRows(
        db_,
        QStringLiteral("SELECT Event_SystemEventSN, Event_Datetime, Event_EventSource, Event_Value, "
                       "Event_Condition, Event_Info1, Event_SeI_Sensortype FROM Events_1 WHERE "
                       "Event_SyI_Serialnumber=? AND Event_Datetime>=? AND Event_Datetime<=? ORDER BY "
                       "Event_Datetime, Event_SystemEventSN"),
        {request_.serial, request_.from, request_.to}, [&](db::TextRow row) {
            // Events with an unparsable time are dropped.
            const std::optional<qint64> time = base::wallSeconds(row[1]);
            if (!time)
                return true;
            // The event's source doubles as a sensor number for the name; a source that is no
            // listed sensor gives an empty name.
            const int source = int(integer(row[2]).value_or(0));
            // A missing condition stays a null QVariant rather than 0.
            const std::optional<qint64> condition = row[4].data() ? integer(row[4]) : std::nullopt;
            report_.events.push_back(
                {integer(row[0]).value_or(0), *time,
                 db::eventWords({source, realOrNull(row[3]), condition ? QVariant(*condition) : QVariant(),
                                 typeOf(row[6], QVariant()), text(row[5])},
                                sensorName(source))});
            return true;
        });
}

bool Reader::readFaults() {
    return db::StreamRows(db_,
                          QStringLiteral("SELECT SyF_Faulttype, SyF_Faultinfo FROM Systems_Faults WHERE "
                                         "SyF_SyI_Serialnumber=? ORDER BY SyF_Faulttype, SyF_Faultinfo"),
                          {request_.serial}, [&](db::TextRow row) {
                              const int type = int(integer(row[0]).value_or(0));
                              const QString info = text(row[1]).trimmed();
                              // Only faults of type 1 carry a sensor number in their info, so only
                              // they get a sensor's name; an info that is not a number gives 0 and
                              // thus no name.
                              report_.faults.append(db::faultText(
                                  type, info, type == 1 ? sensorName(info.toInt()) : QString()));
                              return true;
                          });
}

// The journal of the system's alarms in the period, each entry with the alarm's words as its
// activation had them (the text of the journal's "active" entry of that activation).
bool Reader::readAlarmJournal() {
    // Both alarm tables must exist. If either is missing, the section is left out (alarmTables
    // stays false) without failing; a failed check fails the report.
    for (const char* table : {"alarms", "alarm_journal"}) {
        const std::optional<bool> present = db::TablePresent(db_, QLatin1String(table));
        if (!present)
            return false;
        if (!*present)
            return true;
    }
    report_.alarmTables = true;
    const auto details = [](std::string_view field) {
        return QJsonDocument::fromJson(QByteArray::fromRawData(field.data(), qsizetype(field.size())))
            .object();
    };
    // The self-join finds, for each journal entry, the Active entry of the same activation; the
    // first bound parameter is that event code. The LEFT JOIN keeps entries whose activation has
    // no Active entry.
    return db::StreamRows(
        db_,
        QStringLiteral(
            "SELECT j.AJ_Time, j.AJ_Event, j.AJ_Person, j.AJ_Details, a.AL_Text, s.AJ_Details FROM "
            "Alarm_Journal j "
            "JOIN Alarms a ON a.AL_Id = j.AJ_Alarm LEFT JOIN Alarm_Journal s ON s.AJ_Alarm = j.AJ_Alarm AND "
            "s.AJ_Activation = j.AJ_Activation AND s.AJ_Event = ? WHERE a.AL_Serial = ? AND j.AJ_Time >= ? "
            "AND "
            "j.AJ_Time <= ? ORDER BY j.AJ_Time, j.AJ_Id"),
        {alarms::event::Active, request_.serial, utcOf(request_.from), utcOf(request_.to)},
        [&](db::TextRow row) {
            const std::optional<qint64> utc = base::wallSeconds(row[0]);
            if (!utc)
                return true;
            // When the activation's text was recorded, it wins over the alarm's current AL_Text,
            // so a later edit of the alarm does not change older entries.
            const QString activated = details(row[5]).value(QStringLiteral("text")).toString();
            const alarms::JournalWords words = alarms::DescribeJournal(text(row[1]), details(row[3]));
            // The UTC seconds are turned back into local wall-clock seconds to match the rest of
            // the report.
            report_.alarmJournal.push_back({localSeconds(QDateTime::fromSecsSinceEpoch(*utc, Qt::UTC)),
                                            activated.isEmpty() ? text(row[4]) : activated, words.what,
                                            text(row[2]), words.note});
            return true;
        });
}

// The acknowledgements and the other entries about the system of the period.
void Reader::takeTrail(const std::vector<TrailEntry>& entries) {
    std::set<qint64> events;
    for (const EventRow& e : report_.events)
        events.insert(e.number);
    // read() sets report_.from and report_.to before this runs.
    const auto inPeriod = [this](qint64 t) { return t >= report_.from && t <= report_.to; };
    for (const TrailEntry& e : entries) {
        if (e.action == audit::action::Ack) {
            const qint64 number = e.details[QStringLiteral("number")].toInteger();
            // An acknowledgement is kept when it was made in the period or when it names an event
            // listed in the report, so one made after the period for an event within it still
            // appears.
            if (inPeriod(e.time) || events.count(number))
                report_.acks.push_back(
                    {e.time, e.person, number, e.details[QStringLiteral("note")].toString()});
            continue;
        }
        // The alarms' acknowledgements and shelvings are the alarm journal's section.
        if (!inPeriod(e.time) || e.action == audit::action::AlarmAck ||
            e.action == audit::action::AlarmShelve || e.action == audit::action::AlarmUnshelve)
            continue;
        // The summary says what the other details say (a registration's settings are the limits
        // of the sensors' sections).
        const audit::EntryWords words = audit::DescribeEntry(e.action, e.details);
        QList<audit::DetailLine> changes;
        // Only the detail lines flagged as changes are kept.
        std::copy_if(words.details.begin(), words.details.end(), std::back_inserter(changes),
                     [](const audit::DetailLine& line) { return line.change; });
        report_.actions.push_back({e.time, e.person, words.summary, changes});
    }
}

std::variant<Report, Refusal> Reader::read() {
    const QDateTime from = request_.from, to = request_.to;
    // An invalid bound, or an end that is not after the start, refuses the request; a start equal
    // to the end is refused too.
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
    // madeAt defaults to the system clock's now when the request has none.
    report_.madeAt =
        base::wallSeconds(request_.madeAt.isValid() ? request_.madeAt : base::SystemClock().now());
    report_.mktDeltaHOverR = request_.mktDeltaHOverR;
    if (std::optional<Refusal> refusal = readSystem())
        return *refusal;
    std::vector<TrailEntry> entries;
    if (!readSensors() || !readTrail(&entries))
        return failed();
    // Each trail entry may yield several limit facts; they are gathered once and then split by
    // sensor number.
    std::vector<LimitFact> facts;
    for (const TrailEntry& e : entries) {
        const std::vector<LimitFact> more = limitFacts(e.action, e.details, e.time);
        facts.insert(facts.end(), more.begin(), more.end());
    }
    std::vector<SensorJob> jobs;
    for (const SensorRow& sensor : sensors_) {
        SensorJob& job = jobs.emplace_back(SensorJob{sensor, {}, {}});
        std::copy_if(facts.begin(), facts.end(), std::back_inserter(job.facts),
                     [&sensor](const LimitFact& f) { return f.sensor == sensor.number; });
    }
    if (std::optional<Refusal> refusal = readRecords(db_, request_, report_.from, report_.to, jobs))
        return *refusal;
    for (SensorJob& job : jobs) {
        for (SensorReport& part : job.reports) {
            // A sensor not in use is kept only for parts that have records, so an unused sensor
            // with data in the period still shows.
            if (job.sensor.used || part.figures.records > 0)
                report_.sensors.push_back(std::move(part));
        }
    }
    // Events are read before takeTrail, which matches acknowledgements against their numbers.
    if (!readEvents() || !readFaults() || !readAlarmJournal())
        return failed();
    takeTrail(entries);
    return std::move(report_);
}

} // namespace

// Without a trail, the missing-trail text is given the command that adds the trail.
QString VerdictLine(const Report& report) {
    return report.trail ? audit::VerdictText(report.verdict)
                        : audit::MissingTrailText(QStringLiteral("valcorin-server --upgrade-database"));
}

std::variant<Report, Refusal> MakeReport(db::DbConnection& db, const ReportRequest& request) {
    // A fresh Reader per call, since read() moves its report out.
    return Reader(db, request).read();
}

} // namespace report
