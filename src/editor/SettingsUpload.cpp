/*
 * Runs one settings upload to a logger through a private Upload object built for each call. It
 * reaches the logger again, enters programming mode with the current code, and sends the image as
 * scrambled HEX records, each acknowledged before the next. It then sets the clock with the new
 * security code, asks whether the logger stored the settings, and only then writes the database
 * copy and its audit entry in one transaction. Each step shows its own message on failure and
 * records its stage in the audit trail, and run() stops at the first false step.
 */
#include "editor/SettingsUpload.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "base/EventWait.h"
#include "codec/HexRecords.h"
#include "codec/ValueDecoders.h"
#include "db/DbConnection.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "devlink/DeviceLink.h"
#include "editor/EditorLog.h"
#include "editor/SettingsAudit.h"
#include "registry/SystemUpdate.h"
#include "ui/WindowSystem.h"

namespace editor {

namespace {

// Programming request answers (payload byte 0): the code was refused, or wait and ask again.
constexpr quint8 CodeRefused = 0;
constexpr quint8 WaitAndRepeat = 255;

const QString ComputerCommunication =
    QStringLiteral("Παρουσιάστηκε πρόβλημα επικοινωνίας του Η/Υ με το σύστημα !\r\n"
                   "Παρακαλώ ελέγξτε τη σύνδεση ή/και επανεκκινήστε τα Windows.");
const QString RecordsFailed = QStringLiteral(
    "Η διαδικασία αποθήκευσης των ρυθμίσεων στο σύστημα απέτυχε !\r\n"
    "Παρακαλώ ξαναπροσπαθήστε.\r\n"
    "Εάν το πρόβλημα παραμένει, ελέγξτε τη σύνδεση ή/και επανεκκινήστε τη καταγραφική μονάδα.");
const QString MayBeIncomplete =
    QStringLiteral("Η αποθήκευση διακόπηκε αφού το σύστημα είχε ήδη δεχτεί μέρος των νέων ρυθμίσεων: οι "
                   "ρυθμίσεις του συστήματος μπορεί να είναι ελλιπείς !\r\n"
                   "Αποθηκεύστε ξανά τις ρυθμίσεις στο σύστημα πριν το χρησιμοποιήσετε.");
const QString MayHoldNewSettings = QStringLiteral(
    "Η επικοινωνία διακόπηκε αφού το σύστημα είχε δεχτεί όλες τις νέες ρυθμίσεις: το σύστημα μπορεί να "
    "έχει ήδη τις νέες ρυθμίσεις και τον νέο κωδικό ασφαλείας, ενώ η βάση δεδομένων κρατά τις "
    "προηγούμενες !\r\n"
    "Διαβάστε ξανά τις ρυθμίσεις του συστήματος με τον νέο κωδικό ασφαλείας ή αποθηκεύστε τις ξανά.");
const QString StoreFailed =
    QStringLiteral("Παρουσιάστηκε σφάλμα κατά τη διαδικασία αποθήκευσης των ρυθμίσεων "
                   "στο σύστημα !\r\nΠαρακαλώ ξαναπροσπαθήστε.");

// A result as the audit trail's upload failures give it.
QString resultText(devlink::Result result) {
    // Each listed enumerator gets its phrase. Any other value falls through to the numbered form
    // after the switch, for example "result 7".
    switch (result) {
    case devlink::Success:
        return QStringLiteral("success");
    case devlink::NoAnswer:
        return QStringLiteral("no answer");
    case devlink::LocalProgramming:
        return QStringLiteral("being programmed at its keypad");
    case devlink::LinkFailure:
        return QStringLiteral("link failure");
    case devlink::NotSupported:
        return QStringLiteral("not supported");
    }
    return QStringLiteral("result %1").arg(int(result));
}

// Holds references to the caller's context, change, image, form and clock, so it must not outlive
// the UploadSettingsImage call. channel_ must stay declared before x_, because members are
// initialised in declaration order and x_ is constructed from channel_.
class Upload {
public:
    Upload(registry::RegistryContext& context, const SettingsChange& change, const QByteArray& image,
           const SettingsValues& form, const base::Clock& clock)
        : c_(context)
        , change_(change)
        , image_(image)
        , form_(form)
        , clock_(clock)
        , channel_(context.link.loggerChannel(change.address))
        , x_(channel_) {}

    bool run();

private:
    void progress(const QString& text) {
        c_.progress(text);
        base::yieldOnce();
    }
    // Ends the upload: the message, the progress line emptied.
    bool fail(const ui::Message& message) {
        c_.windows.showMessage(message);
        progress(QString());
        return false;
    }
    bool fail(ui::Icon icon, const QString& text) {
        return fail({icon, ui::Buttons::Ok, SettingsChangeTitle, text});
    }
    // The message of a programming, clock or status request that did not succeed.
    ui::Message refusal(devlink::Result result, const char* step) const {
        qCInfo(lcEditor).noquote() << change_.system.serialNumber << step << "result" << result;
        return registry::RefusedExchangeMessage(result, SettingsChangeTitle, registry::KeypadAlreadyText,
                                                ComputerCommunication);
    }
    bool refused(devlink::Result result, const char* step) {
        // Only enterProgramming calls this, before any record goes out, so the audit stage is
        // always "programming" whichever request failed.
        recordFailure(QStringLiteral("programming"), resultText(result));
        return fail(refusal(result, step));
    }
    // A clock or status request that did not succeed (not supported there is a communication
    // problem too): every record had been accepted, so the logger may hold the new settings and the
    // new security code already.
    bool refusedAfterRecords(devlink::Result result, const char* step) {
        recordFailure(QString::fromLatin1(step), resultText(result));
        c_.windows.showMessage(
            refusal(result == devlink::NotSupported ? devlink::LinkFailure : result, step));
        return fail(ui::Icon::Warning, MayHoldNewSettings);
    }
    // An upload that failed or stopped part-way, in the audit trail in a transaction of its own:
    // the change it was for did not happen.
    void recordFailure(const QString& stage, const QString& reason);
    // The database copy of the settings and the settings entry, together or not at all.
    bool storeDatabaseCopy(db::DbError* error);
    bool enterProgramming();
    bool sendRecords();
    bool recordsFailed(int accepted, const QString& reason);
    bool setClock();

    registry::RegistryContext& c_;
    const SettingsChange& change_;
    const QByteArray& image_;
    const SettingsValues& form_;
    const base::Clock& clock_;
    devlink::LoggerChannel channel_;
    devlink::Exchange x_;
};

bool Upload::enterProgramming() {
    // The request is cleared first so that nothing from an earlier exchange on x_ remains after
    // the command byte and the code written at offset 1.
    x_.request.fill('\0');
    x_.request[0] = char(devlink::command::ProgrammingMode);
    devlink::WriteCString(x_.request, 1, change_.read.code);
    devlink::Result result = x_.run(10, devlink::BlockMode);
    // waits counts the repeats already sent. A 255 answer pauses for programmingRepeatMs and asks
    // again; once 30 repeats have gone out, the next wait answer gives up as a link failure. Any
    // answer other than 0 and 255 means programming mode was entered. A failed repeat is caught at
    // the top of the next pass.
    for (int waits = 0;; ++waits) {
        if (result != devlink::Success)
            return refused(result, "programming request");
        const quint8 answer = quint8(x_.response[0]);
        if (answer == CodeRefused) {
            recordFailure(QStringLiteral("programming"), QStringLiteral("security code refused"));
            return fail(ui::Icon::Error, QStringLiteral("Λάθος κωδικός !"));
        }
        if (answer != WaitAndRepeat)
            return true;
        if (waits == ProgrammingWaitLimit)
            return refused(devlink::LinkFailure, "programming request still waiting");
        c_.link.CommWait(c_.link.timings().programmingRepeatMs);
        result = x_.run(10, devlink::ByteMode);
    }
}

void Upload::recordFailure(const QString& stage, const QString& reason) {
    // A null trail records nothing. A record that fails is only logged: the upload's outcome and
    // messages do not depend on it.
    audit::Trail* trail = c_.audit.trail;
    if (trail &&
        !trail->record(c_.db, {audit::action::UploadFailed,
                               change_.system.serialNumber,
                               std::nullopt,
                               {{QStringLiteral("stage"), stage}, {QStringLiteral("reason"), reason}}}))
        qCWarning(lcEditor).noquote()
            << change_.system.serialNumber
            << "the failed upload could not be recorded:" << c_.db.lastError().description;
}

bool Upload::recordsFailed(int accepted, const QString& reason) {
    qCInfo(lcEditor).noquote() << change_.system.serialNumber << "upload failed after" << accepted
                               << "records";
    recordFailure(QStringLiteral("records"), reason);
    c_.windows.message(ui::Icon::Error, ui::Buttons::Ok, SettingsChangeTitle, RecordsFailed);
    // Even after a refusal, the end record goes out and the text upload is ended, as on success.
    channel_.sendText(ScrambleHexDigits(HexEndRecord));
    channel_.endTextUpload();
    // With no record accepted, only the records message is shown. Once at least one was accepted,
    // the warning that the logger's settings may be incomplete follows it.
    if (accepted > 0)
        return fail(ui::Icon::Warning, MayBeIncomplete);
    progress(QString());
    return false;
}

// The 256 data records and the end record, each acknowledged before the next goes out.
bool Upload::sendRecords() {
    // The +1 counts the end record. For example, a 4096-byte image with 16 data bytes per record
    // gives 257, and a refused first record reads "record 1 of 257".
    const int records = image_.size() / HexRecordDataBytes + 1; // and the end record
    const auto notAccepted = [records](int accepted) {
        return QStringLiteral("record %1 of %2 not accepted").arg(accepted + 1).arg(records);
    };
    if (!channel_.beginTextUpload())
        return recordsFailed(0, QStringLiteral("the channel did not take the upload"));
    int accepted = 0;
    // Only whole records are sent: a steps by HexRecordDataBytes while the record's last byte is
    // still inside the image.
    for (int a = 0; a + HexRecordDataBytes - 1 <= image_.size() - 1; a += HexRecordDataBytes) {
        if (channel_.sendRecord(ScrambleHexDigits(HexDataRecord(image_, a))) !=
            devlink::RecordAnswer::Accepted)
            return recordsFailed(accepted, notAccepted(accepted));
        ++accepted;
        // Data records cover 0..80%, with a being the offset of the record just sent. For example,
        // with 16-byte records of a 4096-byte image, the last record reports 4080 * 80 / 4095 =
        // 79. The end record then shows 90, and run() shows 100 after the clock.
        progress(UploadProgressText(a * 80 / (image_.size() - 1)));
    }
    progress(UploadProgressText(90));
    if (channel_.sendRecord(ScrambleHexDigits(HexEndRecord)) != devlink::RecordAnswer::Accepted)
        return recordsFailed(accepted, notAccepted(accepted));
    channel_.endTextUpload();
    return true;
}

bool Upload::setClock() {
    x_.request.fill('\0');
    x_.request[0] = char(devlink::command::SetClock);
    // The new security code, as the image holds it.
    devlink::WriteCString(x_.request, 1,
                          devlink::ReadCString(image_, registry::LayoutOffsets(change_.layout).securityCode));
    // clock_.now() is taken when the request is built but used only when the form's clock box is
    // ticked. The four bytes land at request bytes 10..13, after the code.
    const ClockBlock block = ClockBlockOf(form_, clock_.now());
    for (size_t i = 0; i < block.size(); ++i)
        x_.request[10 + int(i)] = char(block[i]);
    const devlink::Result result = x_.run(14);
    // Every record was accepted by now, so a failure goes through refusedAfterRecords and warns
    // that the logger may hold the new code.
    return result == devlink::Success || refusedAfterRecords(result, "clock");
}

bool Upload::storeDatabaseCopy(db::DbError* error) {
    audit::Trail* trail = c_.audit.trail;
    // The error comes from UpdateSystemFromImage itself, or from the connection's last error when
    // the transaction, the audit record or the commit fails.
    db::Transaction transaction(c_.db);
    if (!transaction.isActive()) {
        *error = c_.db.lastError();
        return false;
    }
    if (!registry::UpdateSystemFromImage(c_.db, change_.system.serialNumber, change_.layout, image_, error))
        return false;
    if ((trail && !trail->record(c_.db, {audit::action::Settings, change_.system.serialNumber, std::nullopt,
                                         SettingsChangeDetails(change_, image_)})) ||
        !transaction.commit()) {
        *error = c_.db.lastError();
        return false;
    }
    return true;
}

bool Upload::run() {
    const QString& serialNumber = change_.system.serialNumber;
    progress(UploadProgressText(0));
    // Nothing has been sent yet. This path shows no message of its own; it records the stage and
    // empties the progress line.
    if (!registry::ReachLoggerAgain(c_, channel_)) {
        recordFailure(QStringLiteral("device server"), QStringLiteral("busy"));
        progress(QString());
        return false;
    }
    if (!enterProgramming() || !sendRecords())
        return false;
    c_.link.CommWait(c_.link.timings().afterRecordsMs);
    if (!setClock())
        return false;
    progress(UploadProgressText(100));
    const devlink::Result result = x_.command(devlink::command::ProgrammingStatus);
    if (result != devlink::Success)
        return refusedAfterRecords(result, "status");
    // Bit 1 of the status answer's byte 1 set means the logger did not store the settings, so the
    // database copy is left as it was.
    if (devlink::BitIsSet(quint8(x_.response[1]), 1)) {
        qCInfo(lcEditor).noquote() << serialNumber << "the logger did not store the settings";
        recordFailure(QStringLiteral("status"), QStringLiteral("the logger did not store the settings"));
        return fail(ui::Icon::Error, StoreFailed);
    }
    qCInfo(lcEditor).noquote() << serialNumber << "settings stored";
    db::DbError error;
    if (!storeDatabaseCopy(&error)) {
        qCWarning(lcEditor).noquote() << serialNumber << "database copy not updated:" << error.description;
        // Only the first line of the database error, trimmed, becomes the audit reason. The full
        // description is logged and explained to the operator under the context's title.
        recordFailure(QStringLiteral("database"), error.description.section(u'\n', 0, 0).trimmed());
        return fail({ui::Icon::Error, ui::Buttons::Ok, c_.title, db::ExplainFailure(c_.db.kind(), error)});
    }
    progress(QString());
    return true;
}

} // namespace

// Example: 13:45 on day 7 gives 13 * 8 + 45 / 8 = 109 and (45 * 32) % 256 + 7 = 160 + 7 = 167. The
// % 256 drops the minute bits already placed in the first byte.
ClockBlock ClockBlockOf(int hour, int minute, int day, int month, int year) {
    return {quint8(hour * 8 + minute / 8), quint8((minute * 32) % 256 + day), quint8(month),
            quint8(year - 2000)};
}

ClockBlock ClockBlockOf(const SettingsValues& form, const QDateTime& now) {
    if (form.Check6)
        return ClockBlockOf(now.time().hour(), now.time().minute(), now.date().day(), now.date().month(),
                            now.date().year());
    // The form's lists hold positions, so day and month get their +1 back and the year its +2000.
    // Hour and minute positions are the values themselves.
    return ClockBlockOf(form.Combo5[0], form.Combo5[1], form.Combo4[0] + 1, form.Combo4[1] + 1,
                        form.Combo4[2] + 2000);
}

QString UploadProgressText(int percent) {
    return QStringLiteral("Αποθήκευση ρυθμίσεων στο σύστημα: ") + QString::number(percent) + u'%';
}

bool UploadSettingsImage(registry::RegistryContext& context, const SettingsChange& change,
                         const QByteArray& image, const SettingsValues& form, const base::Clock& clock) {
    return Upload(context, change, image, form, clock).run();
}

} // namespace editor
