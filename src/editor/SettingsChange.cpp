#include "editor/SettingsChange.h"

#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "editor/EditorLog.h"
#include "editor/SettingsEncoding.h"
#include "editor/SettingsUpload.h"
#include "link/DeviceLink.h"
#include "link/SystemAddress.h"
#include "registry/SystemRows.h"
#include "ui/WindowSystem.h"

namespace editor {

namespace {

QString text(const db::Row& row, const char* column) {
    return row.value(column).toString();
}

// Opens the system's channel 0; a failure is told with the application title. An address that is
// not valid is never tried.
bool openChannel(registry::RegistryContext& c, const SystemRow& system, const registry::LoggerAddress& a) {
    const devlink::SystemAddress stored = devlink::ParseSystemAddress(system.commport, system.aux1);
    if (a.serial()) {
        QString why;
        if (stored.valid && c.link.OpenSerialChannel(0, a.comPort, stored.bitRate, &why))
            return true;
        qCInfo(lcEditor).noquote() << system.serialNumber << "COM" << a.comPort << "not opened:" << why;
        c.windows.message(
            ui::Icon::Warning, ui::Buttons::Ok, c.title,
            QStringLiteral("Το serial port του συστήματος δεν είναι διαθέσιμο ή χρησιμοποιείται "
                           "από άλλη εφαρμογή !"));
        return false;
    }
    if (stored.valid && c.link.ConnectDeviceServer(0, a.host, a.tcpPort, registry::DeviceServerSeconds) ==
                            devlink::DeviceLink::DeviceServerConnected)
        return true;
    c.windows.message(ui::Icon::Warning, ui::Buttons::Ok, c.title,
                      registry::NoDeviceServerText(a.host, a.tcpPort));
    return false;
}

// The identify answer names the registered logger.
bool identify(registry::RegistryContext& c, const SystemRow& system, const registry::LoggerAddress& a) {
    QByteArray request(devlink::RequestSize, '\0');
    QByteArray response(devlink::ResponseBufferSize, '\0');
    request[0] = char(devlink::command::Identify);
    const devlink::Result result =
        c.link.LoggerTransaction(request, response, 1, devlink::BlockMode, a.serial() ? 1 : 0, 0);
    if (result != devlink::Success) {
        qCInfo(lcEditor).noquote() << system.serialNumber << "identify result" << result;
        if (!a.serial())
            c.link.DisconnectDeviceServer(0);
        c.windows.showMessage(registry::RefusedExchangeMessage(
            result, SettingsChangeTitle,
            QStringLiteral(
                "Το σύστημα βρίσκεται σε διαδικασία προγραμματισμού μέσω του ενσωματωμένου μενού !"),
            registry::LoggerCommunicationText));
        return false;
    }
    if (devlink::ReadCString(response, 16) == system.serialNumber)
        return true;
    if (!a.serial())
        c.link.DisconnectDeviceServer(0);
    const QString place = a.serial()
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
    if (notFound)
        *notFound = false;
    db::QuerySet set(c.db);
    if (!set.open(QLatin1String(db::table::SystemsInfo),
                  QStringLiteral("SyI_Serialnumber, SyI_Commport, SyI_Softver, SyI_Systemname, SyI_Aux1, "
                                 "SyI_Model, SyI_Locationnumber"),
                  QStringLiteral("SyI_Serialnumber=?"), {serialNumber})) {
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
    return SystemRow{text(row, "SyI_Serialnumber"),
                     row.value("SyI_Commport").toInt(),
                     text(row, "SyI_Softver"),
                     text(row, "SyI_Systemname"),
                     text(row, "SyI_Aux1"),
                     text(row, "SyI_Model"),
                     row.value("SyI_Locationnumber").toInt()};
}

registry::LoggerAddress AddressOfSystem(const SystemRow& system) {
    const devlink::SystemAddress stored = devlink::ParseSystemAddress(system.commport, system.aux1);
    registry::LoggerAddress a;
    a.kind = stored.serial ? registry::LoggerKind::Serial : registry::LoggerKind::Network;
    a.entered = stored.portText;
    a.comPort = stored.comPort;
    a.host = stored.host;
    a.tcpPort = stored.tcpPort;
    return a;
}

QString InformationLine(const SystemRow& s, const registry::LoggerAddress& a) {
    QString line = QStringLiteral("Σειριακός αριθμός:") + s.serialNumber + QStringLiteral("   Moντέλο:") +
                   s.model + QStringLiteral("   Αριθμός συστήματος:") + QString::number(s.locationNumber) +
                   QStringLiteral("   Περιγραφή:") +
                   (s.systemName.isEmpty() ? registry::UnnamedSystem : s.systemName);
    if (a.serial())
        return line + QStringLiteral("   Serial port:COM") + QString::number(a.comPort);
    return line + QStringLiteral("   Διεύθυνση:") + a.host + u':' + QString::number(a.tcpPort);
}

std::optional<SettingsChange> ReadSettingsForChange(registry::RegistryContext& c, const SystemRow& system) {
    SettingsChange change;
    change.system = system;
    change.address = AddressOfSystem(system);
    change.layout = registry::LayoutOfModel(system.model);
    change.information = InformationLine(system, change.address);
    const registry::LoggerAddress& a = change.address;
    if (!openChannel(c, system, a) || !identify(c, system, a))
        return std::nullopt;
    std::optional<registry::LoggerSettings> read = registry::ReadLoggerSettings(c, a, SettingsChangeTitle);
    if (!read)
        return std::nullopt;
    change.read = std::move(*read);
    if (!a.serial())
        c.link.DisconnectDeviceServer(0);
    c.progress(QString());
    base::yieldOnce();
    qCInfo(lcEditor).noquote() << system.serialNumber << "settings read";
    return change;
}

void EndSettingsChange(registry::RegistryContext& c) {
    c.link.CloseSerialChannel(0);
    c.link.DisconnectDeviceServer(0);
    c.progress(QString());
}

bool WriteSettings(registry::RegistryContext& c, const SettingsChange& change, const SettingsForm& form,
                   const base::Clock& clock) {
    const QByteArray image =
        EncodeSettingsImage(form, change.read.image, change.layout, change.system.softwareVersion);
    return UploadSettingsImage(c, change, image, form, clock);
}

bool ChangeSettings(registry::RegistryContext& c, const SystemRow& system, const EditSettings& edit,
                    const base::Clock& clock) {
    bool written = false;
    if (const std::optional<SettingsChange> change = ReadSettingsForChange(c, system)) {
        if (const std::optional<SettingsForm> form = edit(*change))
            written = WriteSettings(c, *change, *form, clock);
        else
            qCInfo(lcEditor).noquote() << system.serialNumber << "settings change cancelled";
    }
    EndSettingsChange(c);
    return written;
}

void TellSettingsStored(registry::RegistryContext& c, const QString& serialNumber, const QString& file) {
    const QString text =
        file.isEmpty()
            ? QStringLiteral("Οι ρυθμίσεις αποθηκεύτηκαν στο σύστημα με serial number %1.").arg(serialNumber)
            : QStringLiteral("Οι ρυθμίσεις του αρχείου %1 αποθηκεύτηκαν στο σύστημα με serial number %2.")
                  .arg(file, serialNumber);
    c.windows.message(ui::Icon::Information, ui::Buttons::Ok, c.title, text);
}

} // namespace editor
