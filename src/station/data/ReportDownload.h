#pragma once

#include "station/data/History.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <variant>

namespace db {
class DbConnection;
}

// GET /api/systems/{serial}/report?from=&to=: the period report of a system as a PDF download, the
// same document `valcorin-server --report` writes.
namespace station::data {

struct ReportAsk {
    QString serial;
    QDateTime from, to; // naive wall-clock times, both included
};

// from and to as the command line takes them (a date, or a date and time; a date alone as `to` is
// the end of that day). Refused: a missing or malformed bound, a reversed or empty period, one
// longer than maxDays.
std::variant<ReportAsk, Refusal> readReportAsk(const QString& serial, const QUrlQuery& query, int maxDays);

// The PDF, made by `person` on the connection with the site's ΔH/R (StationSettings) (the report reads its
// records on connections of its own beside it). Refused: 404 for a system that is not registered, 400 for a
// period without time, 503 for a database that failed or a PDF that could not be written.
struct ReportRefusal {
    int status = 503;
    QString text;   // Greek, for the operator
    QString reason; // for the log
};
std::variant<QByteArray, ReportRefusal> makeReportPdf(db::DbConnection& conn, const ReportAsk& ask,
                                                      const QString& person, double mktDeltaHOverR);

// The download's file name: report-SERIAL-FROM-TO.pdf, the serial kept to letters, digits and "-".
QString reportFileName(const ReportAsk& ask);

} // namespace station::data
