/*
 * Runs --report: parses the period bounds, reads the MKT constant from the settings, opens the
 * output file, builds the report from the database and writes it as a PDF. Each step that fails
 * ends the command there. The two lambdas make every failure print an error through the console
 * and return ExitFailure.
 */
#include "app/cli/ReportCommand.h"

#include "app/AppInfo.h"
#include "audit/AuditTrail.h"
#include "base/SettingsStore.h"
#include "base/SystemErrors.h"
#include "report/Period.h"
#include "report/Report.h"
#include "report/ReportPdf.h"
#include "report/ReportSettings.h"
#include "ui/ConsoleWindowSystem.h"

#include <QSaveFile>

namespace app {

namespace {

const QString Dates = QStringLiteral("YYYY-MM-DD ή YYYY-MM-DDTHH:MM[:SS]");

} // namespace

int RunReportCommand(db::DbConnection& database, ui::ConsoleWindowSystem& console, const CommandLine& line) {
    const auto fail = [&console](const QString& text) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text);
        return ExitFailure;
    };
    const auto unwritable = [&](const QString& reason) {
        return fail(QStringLiteral("Το αρχείο %1 δεν μπορεί να γραφτεί: %2")
                        .arg(line.file, base::SystemErrorText(reason)));
    };
    report::ReportRequest request;
    request.serial = line.target;
    // value() gives an empty string for a missing index, so an absent FROM or TO reaches
    // parseBound rather than going out of range. FROM is parsed as a start bound, TO as an end
    // bound.
    const QString fromText = line.middle.value(0), toText = line.middle.value(1);
    const std::optional<QDateTime> from = report::parseBound(fromText, report::Bound::Start);
    const std::optional<QDateTime> to = report::parseBound(toText, report::Bound::End);
    if (!from || !to)
        return fail(QStringLiteral("Η ημερομηνία \"%1\" δεν αναγνωρίζεται: γράψτε %2.")
                        .arg(!from ? fromText : toText, Dates));
    request.from = *from;
    request.to = *to;
    QString why;
    const std::optional<double> deltaHOverR =
        report::ReadMktDeltaHOverR(base::SettingsStore(SettingsFileOf(line)), &why);
    if (!deltaHOverR)
        return fail(why);
    request.mktDeltaHOverR = *deltaHOverR;
    request.madeBy = audit::LocalActor(audit::program::CommandLine).person;

    // Opened first: a file that cannot be written is refused before the records are read.
    QSaveFile file(line.file);
    if (!file.open(QIODevice::WriteOnly))
        return unwritable(file.errorString());
    const std::variant<report::Report, report::Refusal> made = report::MakeReport(database, request);
    if (const auto* refusal = std::get_if<report::Refusal>(&made))
        return fail(refusal->text);
    QString error;
    // commit is reached only when WritePdf succeeds; the PDF writer's error text is preferred,
    // else the file's.
    if (!report::WritePdf(std::get<report::Report>(made), file, &error) || !file.commit())
        return unwritable(error.isEmpty() ? file.errorString() : error);
    console.message(
        ui::Icon::Information, ui::Buttons::Ok, Title,
        QStringLiteral("Η αναφορά του συστήματος με serial number %1 για την περίοδο %2 έως %3 γράφτηκε "
                       "στο αρχείο %4.")
            .arg(line.target, from->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 to->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), line.file));
    return ExitSuccess;
}

} // namespace app
