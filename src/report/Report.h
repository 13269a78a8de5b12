#pragma once

#include "audit/AuditChain.h"
#include "base/HistoryReduction.h"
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

struct SensorReport {
    int number = 0;
    QString name;
    LimitsTimeline limits; // the limits in force, from the period's start on
    Figures figures;
    base::Series plot; // the records brought down to the plot's width
};

struct EventRow {
    qint64 number = 0; // Event_SystemEventSN
    qint64 time = 0;
    QString text;
};

// An acknowledgement of an event, from the trail.
struct AckRow {
    qint64 time = 0;
    QString person;
    qint64 number = 0; // the event's Event_SystemEventSN
    QString note;
};

// A registration, a removal, or one field of a change of settings, from the trail.
struct ChangeRow {
    qint64 time = 0;
    QString person;
    QString action; // audit::action::Register, Settings or Remove
    QString field;  // a change: the settings file's field ("sensors[3].maximum")
    QString before, after;
    bool codeChanged = false; // a code: only that it changed
};

struct Report {
    QString serial, name, model;
    qint64 from = 0, to = 0; // both included
    qint64 madeAt = 0;
    QString madeBy;
    std::vector<SensorReport> sensors; // those in use and those with records in the period
    std::vector<EventRow> events;      // the event log of the period
    QStringList faults;                // what the logger reports now
    std::vector<AckRow> acks;          // made in the period, or of an event of the period
    std::vector<ChangeRow> changes;    // in the period
    bool trail = false;                // the database has the audit trail
    audit::Verdict verdict;            // the whole trail's, when it has one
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
    // The connections that read the records at once, each on a thread of its own, with the
    // parameters of the caller's (a year of a twenty-sensor system is 10.5 million records).
    int readers = 2;
};

// Reads the report. Refused for an empty or reversed period, a serial that is not registered (or
// was removed), and a failing database (its explanation).
std::variant<Report, Refusal> MakeReport(db::DbConnection& db, const ReportRequest& request);

} // namespace report
