/*
 * Runs a settings change of one registered system from its database row to the common exit.
 * LookUpSystem loads the Systems_Info row. ReadSettingsForChange opens the logger's channel,
 * checks its identity and reads its settings into a SettingsChange. ChangeSettings hands that
 * change to an editing callback, then to WriteSettings, and then always ends with
 * EndSettingsChange. Every failure is shown to the operator through the context's windows. Callers
 * then get an empty result or false.
 */
#include "editor/SettingsChange.h"

#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "devlink/LoggerAddress.h"
#include "editor/EditorLog.h"
#include "editor/SettingsEncoding.h"
#include "editor/SettingsUpload.h"
#include "registry/SystemRows.h"
#include "ui/WindowSystem.h"

namespace editor {

namespace {

// A missing column or a null value gives an empty text.
QString text(const db::Row& row, const char* column) {
    return row.value(column).toString();
}

// The identify answer names the registered logger.
bool identify(registry::RegistryContext& c, const SystemRow& system, const devlink::LoggerChannel& channel) {
    // Sends the identify command and compares the reply with the registered serial number. On each
    // failure path the channel is released before the modal message is shown.
    devlink::Exchange x(channel);
    const devlink::Result result = x.command(devlink::command::Identify);
    // Any result other than Success counts as a refusal. The message passed in covers the logger
    // being busy in its own programming menu.
    if (result != devlink::Success) {
        qCInfo(lcEditor).noquote() << system.serialNumber << "identify result" << result;
        channel.release();
        c.windows.showMessage(registry::RefusedExchangeMessage(
            result, SettingsChangeTitle,
            QStringLiteral(
                "Το σύστημα βρίσκεται σε διαδικασία προγραμματισμού μέσω του ενσωματωμένου μενού !"),
            registry::LoggerCommunicationText));
        return false;
    }
    // The reply's first 16 bytes are read as a C string, so the serial number must match in text
    // exactly. Trailing bytes after its terminator are ignored.
    if (devlink::ReadCString(x.response, 16) == system.serialNumber)
        return true;
    channel.release();
    const devlink::LoggerAddress& a = channel.address();
    // The mismatch message names where the other logger was found: its COM port number for serial,
    // or host:port for a device server.
    const QString place = a.serial
                              ? QStringLiteral("στο serial port ") + QString::number(a.comPort)
                              : QStringLiteral("στη διεύθυνση ") + a.host + u':' + QString::number(a.tcpPort);
    c.windows.message(ui::Icon::Warning, ui::Buttons::Ok, SettingsChangeTitle,
                      QStringLiteral("Εντοπίστηκε σύστημα με διαφορετικό αριθμό σειράς (serial number) ") +
                          place + QStringLiteral(" !"));
    return false;
}

} // namespace

std::optional<SystemRow> LookUpSystem(registry::RegistryContext& c, const QString& serialNumber,
                                      bool* notFound) {
    // Cleared first, so after an empty result the caller can tell a database failure (false) from
    // a missing row (true).
    if (notFound)
        *notFound = false;
    db::QuerySet set(c.db);
    if (!set.open(QLatin1String(db::table::SystemsInfo),
                  QStringLiteral("SyI_Serialnumber, SyI_Commport, SyI_Softver, SyI_Systemname, SyI_Aux1, "
                                 "SyI_Model, SyI_Locationnumber"),
                  QStringLiteral("SyI_Serialnumber=?"), {serialNumber})) {
        // Database failures are explained with the application title as caption, not the
        // settings-change caption.
        c.windows.message(ui::Icon::Error, ui::Buttons::Ok, c.title,
                          db::ExplainFailure(c.db.kind(), set.lastError()));
        return std::nullopt;
    }
    if (set.isEmpty()) {
        if (notFound)
            *notFound = true;
        return std::nullopt;
    }
    const db::Row& row = set.first();
    // Commport and location number that are not numbers read as 0 through QVariant::toInt. A
    // commport of 0 is the network case.
    return SystemRow{text(row, "SyI_Serialnumber"),
                     row.value("SyI_Commport").toInt(),
                     text(row, "SyI_Softver"),
                     text(row, "SyI_Systemname"),
                     text(row, "SyI_Aux1"),
                     text(row, "SyI_Model"),
                     row.value("SyI_Locationnumber").toInt()};
}

devlink::LoggerAddress AddressOfSystem(const SystemRow& system) {
    return devlink::ParseSystemAddress(system.commport, system.aux1);
}

QString InformationLine(const SystemRow& s, const devlink::LoggerAddress& a) {
    // A system without a name shows registry::UnnamedSystem in place of an empty description.
    QString line = QStringLiteral("Σειριακός αριθμός:") + s.serialNumber + QStringLiteral("   Moντέλο:") +
                   s.model + QStringLiteral("   Αριθμός συστήματος:") + QString::number(s.locationNumber) +
                   QStringLiteral("   Περιγραφή:") +
                   (s.systemName.isEmpty() ? registry::UnnamedSystem : s.systemName);
    if (a.serial)
        return line + QStringLiteral("   Serial port:COM") + QString::number(a.comPort);
    return line + QStringLiteral("   Διεύθυνση:") + a.host + u':' + QString::number(a.tcpPort);
}

std::optional<SettingsChange> ReadSettingsForChange(registry::RegistryContext& c, const SystemRow& system) {
    SettingsChange change;
    change.system = system;
    // The address, the layout and the caption text are all derived before any contact with the
    // logger. The layout comes from the model text alone.
    change.address = AddressOfSystem(system);
    change.layout = registry::LayoutOfModel(system.model);
    change.information = InformationLine(system, change.address);
    const devlink::LoggerChannel channel = c.link.loggerChannel(change.address);
    // OpenLoggerChannel shows its own message on failure. identify releases the channel itself
    // before returning false, so neither branch releases it here.
    if (!registry::OpenLoggerChannel(c, channel,
                                     QStringLiteral("Το serial port του συστήματος δεν είναι διαθέσιμο ή "
                                                    "χρησιμοποιείται από άλλη εφαρμογή !")) ||
        !identify(c, system, channel))
        return std::nullopt;
    std::optional<registry::LoggerSettings> read =
        registry::ReadLoggerSettings(c, channel, SettingsChangeTitle);
    if (!read)
        return std::nullopt;
    change.read = std::move(*read);
    // Released only after the settings are in the change. Progress is then cleared and one yield
    // follows before the editing step takes over.
    channel.release();
    c.progress(QString());
    base::yieldOnce();
    qCInfo(lcEditor).noquote() << system.serialNumber << "settings read";
    return change;
}

void EndSettingsChange(registry::RegistryContext& c) {
    // Index 0 matches channel 0, which the read-in opened. Both kinds are closed whichever one the
    // system used.
    c.link.CloseSerialChannel(0);
    c.link.DisconnectDeviceServer(0);
    c.progress(QString());
}

bool WriteSettings(registry::RegistryContext& c, const SettingsChange& change, const SettingsValues& form,
                   const base::Clock& clock) {
    // The read image is passed in so the encoder can carry over the bytes the form does not cover.
    // The software version selects how the image is finished.
    const QByteArray image =
        EncodeSettingsImage(form, change.read.image, change.layout, change.system.softwareVersion);
    return UploadSettingsImage(c, change, image, form, clock);
}

bool ChangeSettings(registry::RegistryContext& c, const SystemRow& system, const EditSettings& edit,
                    const base::Clock& clock, const QString& file) {
    bool written = false;
    if (std::optional<SettingsChange> change = ReadSettingsForChange(c, system)) {
        // Set before the edit callback runs, so both the callback and the upload's audit details
        // see where the values came from.
        change->file = file;
        if (const std::optional<SettingsValues> form = edit(*change))
            written = WriteSettings(c, *change, *form, clock);
        else
            qCInfo(lcEditor).noquote() << system.serialNumber << "settings change cancelled";
    }
    // Reached on every path: a failed read-in, a cancelled edit, a failed write or a successful
    // one. The channels are therefore closed whatever happened.
    EndSettingsChange(c);
    return written;
}

void TellSettingsStored(registry::RegistryContext& c, const QString& serialNumber, const QString& file) {
    // Two texts: the editor form names only the serial number, while a file also names the file's
    // path.
    const QString text =
        file.isEmpty()
            ? QStringLiteral("Οι ρυθμίσεις αποθηκεύτηκαν στο σύστημα με serial number %1.").arg(serialNumber)
            : QStringLiteral("Οι ρυθμίσεις του αρχείου %1 αποθηκεύτηκαν στο σύστημα με serial number %2.")
                  .arg(file, serialNumber);
    c.windows.message(ui::Icon::Information, ui::Buttons::Ok, c.title, text);
}

} // namespace editor
