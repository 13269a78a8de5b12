#pragma once

#include "audit/AuditChain.h"
#include "audit/AuditWords.h"
#include "base/HistoryReduction.h"
#include "db/RowTexts.h"
#include "report/Figures.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace db {
class DbConnection;
}

// The period report: what a site hands an inspector about one system and a period. MakeReport
// reads it from the database (records, event log, faults, the audit trail); WritePdf
// (report/ReportPdf.h) prints it. Times are wall-clock seconds (base::wallSeconds) in local time:
// the records' and events' as the loggers recorded them, the trail's converted from UTC.
namespace report {

// A sensor's records of one type. A sensor whose type changed in the period (its first and last
// records of the period differ in Rec_Sensortype) has one for each type its records have, in the
// order they came, each with its own figures and plot: values of different units never mix.
struct SensorReport {
    int number = 0;
    QString name;
    db::SensorType type;   // the records' (Rec_Sensortype); without records Sensors_Info's
    LimitsTimeline limits; // the limits in force, from the period's start on
    Figures figures;
    base::Series plot;  // the records brought down to the plot's width
    bool mixed = false; // the sensor had records of another type in the period too
};

struct EventRow {
    qint64 number = 0; // Event_SystemEventSN
    qint64 time = 0;
    db::EventWords words; // with the sensor's name and unit
};

// An acknowledgement of an event, from the trail.
struct AckRow {
    qint64 time = 0;
    QString person;    // who, and the program in words: "maria (σταθμός web)"
    qint64 number = 0; // the event's Event_SystemEventSN
    QString note;
};

// An entry of the trail about the system, other than an acknowledgement: what was done in words
// (audit::DescribeEntry's summary) and the values it changed, field by field.
struct TrailRow {
    qint64 time = 0;
    QString person; // as AckRow's
    QString summary;
    QList<audit::DetailLine> changes; // the lines that are changes (before → after)
};

// An entry of the journal of one of the system's alarms (the web station's, docs/alarms.md).
struct AlarmJournalRow {
    qint64 time = 0;
    QString alarm; // as its activation was: "4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C"
    QString event; // in words: "Επιβεβαίωση", "Αναστολή έως 15/01/2026 10:00" (alarms::DescribeJournal)
    QString person; // empty: the station's own doing
    QString note;   // the note of an acknowledgement, the reason of a shelving, who was notified
};

struct Report {
    QString serial, name, model;
    qint64 from = 0, to = 0; // both included
    qint64 madeAt = 0;
    QString madeBy;
    std::vector<SensorReport> sensors;             // those in use and those with records in the period
    std::vector<EventRow> events;                  // the event log of the period
    QStringList faults;                            // what the logger reports now
    std::vector<AckRow> acks;                      // made in the period, or of an event of the period
    std::vector<TrailRow> actions;                 // the trail's other entries about the system in the period
    std::vector<AlarmJournalRow> alarmJournal;     // the journal of the system's alarms in the period
    bool alarmTables = false;                      // the database has the alarms' tables
    bool trail = false;                            // the database has the audit trail
    audit::Verdict verdict;                        // the whole trail's, when it has one
    double mktDeltaHOverR = DefaultMktDeltaHOverR; // that the mean kinetic temperatures were made with
};

// The verdict line: audit::VerdictText, or what a database without the trail lacks.
QString VerdictLine(const Report& report);

struct Refusal {
    enum class Reason { EmptyPeriod, UnknownSystem, DatabaseFailed };
    Reason reason = Reason::DatabaseFailed;
    QString text; // Greek, for the operator
};

struct ReportRequest {
    QString serial;
    QDateTime from, to; // naive wall-clock times; both included
    QString madeBy;
    QDateTime madeAt;              // naive; the local time now when not set
    int plotWidth = 0;             // device pixels of the plot; the PDF's when 0
    size_t listedExcursions = 200; // per sensor; the figures count every one
    // ΔH/R of the temperatures' mean kinetic temperature, in kelvin (report/ReportSettings.h reads a
    // site's own).
    double mktDeltaHOverR = DefaultMktDeltaHOverR;
    // The connections that read the records at once, each on a thread of its own, with the
    // parameters of the caller's (a year of a twenty-sensor system is 10.5 million records).
    int readers = 2;
};

// Reads the report. Refused for an empty or reversed period, a serial that is not registered (or
// was removed), and a failing database (its explanation).
std::variant<Report, Refusal> MakeReport(db::DbConnection& db, const ReportRequest& request);

} // namespace report
