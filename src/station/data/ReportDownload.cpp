/*
 * Turns a report download's query into a checked period, has report::MakeReport build the report
 * and report::WritePdf write it into memory, and maps each refusal to an HTTP status.
 * readReportAsk comes first, and its ReportAsk feeds both makeReportPdf and reportFileName.
 */
#include "station/data/ReportDownload.h"
#include "station/data/QueryText.h"

#include "report/Period.h"
#include "report/ReportPdf.h"

#include <QBuffer>

namespace station::data {

std::variant<ReportAsk, Refusal> readReportAsk(const QString& serial, const QUrlQuery& query, int maxDays) {
    const std::optional<QDateTime> from =
        report::parseBound(queryText(query, QStringLiteral("from")), report::Bound::Start);
    // Checks run in the order from, to, order, length, so the first failing one names the refusal.
    if (!from)
        return Refusal{400, QStringLiteral("from")};
    const std::optional<QDateTime> to =
        report::parseBound(queryText(query, QStringLiteral("to")), report::Bound::End);
    if (!to)
        return Refusal{400, QStringLiteral("to")};
    if (*to <= *from)
        return Refusal{400, QStringLiteral("period reversed or empty")};
    // daysTo counts calendar dates, not hours. With maxDays 31, a period from the start of one day
    // to the end of the day 31 dates later gives 31 and passes; one day more gives 32 and is
    // refused.
    if (from->daysTo(*to) > maxDays)
        return Refusal{400, QStringLiteral("period longer than %1 days").arg(maxDays)};
    return ReportAsk{serial, *from, *to};
}

std::variant<QByteArray, ReportRefusal> makeReportPdf(db::DbConnection& conn, const ReportAsk& ask,
                                                      const QString& person) {
    report::ReportRequest request;
    request.serial = ask.serial;
    request.from = ask.from;
    request.to = ask.to;
    request.madeBy = person;
    const std::variant<report::Report, report::Refusal> made = report::MakeReport(conn, request);
    // Each kind of refusal becomes a status and a short reason for the log, while the refusal's
    // own text is passed on for the operator.
    if (const auto* refusal = std::get_if<report::Refusal>(&made)) {
        switch (refusal->reason) {
        case report::Refusal::Reason::UnknownSystem:
            return ReportRefusal{404, refusal->text, QStringLiteral("serial")};
        case report::Refusal::Reason::EmptyPeriod:
            return ReportRefusal{400, refusal->text, QStringLiteral("period")};
        case report::Refusal::Reason::DatabaseFailed:
            return ReportRefusal{503, refusal->text, QStringLiteral("database")};
        }
    }
    QByteArray pdf;
    // The PDF is written through a QBuffer straight into pdf in memory.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!report::WritePdf(std::get<report::Report>(made), buffer, &error))
        return ReportRefusal{503, error, QStringLiteral("pdf")};
    return pdf;
}

QString reportFileName(const ReportAsk& ask) {
    QString serial;
    for (const QChar c : ask.serial)
        serial += c.isLetterOrNumber() && c.unicode() < 128 ? c : u'-';
    return QStringLiteral("report-%1-%2-%3.pdf")
        .arg(serial, ask.from.toString(QStringLiteral("yyyyMMdd")),
             ask.to.toString(QStringLiteral("yyyyMMdd")));
}

} // namespace station::data
