/*
 * Checks --register's target and the serial device behind a COM port, and builds the Greek
 * operator message when that device cannot be used. RegisterTargetProblem relies on the registry's
 * address entry and, for a bad network address, picks its message by where the colon is.
 * InspectSerialDevice looks with stat and access only; TryOpenSerialDevice runs it first and only
 * then opens the port, mapping each failure to a DeviceProblem. SerialPortPathOf and
 * SerialDeviceText turn the [Ports] entry and a check into one message of cause, origin and
 * remedy.
 */
#include "app/cli/RegisterChecks.h"

#include "app/cli/CommandLine.h"
#include "app/server/GeneralSettings.h"
#include "app/server/SettingsStore.h"
#include "base/SystemErrors.h"
#include "registry/Registration.h"
#include "ui/WindowSystem.h"

#include <QFile>
#include <QSerialPort>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

const QString CrLf = QLatin1String(ui::CrLf);

// Maps the errno of stat or access to a problem: the four not-found codes count as Missing, EACCES
// and EPERM as NoPermission, EBUSY as Busy; any other code keeps the system's own text as the
// reason.
DeviceCheck fromErrno(int errnum) {
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return {DeviceProblem::Missing, {}};
    case EACCES:
    case EPERM:
        return {DeviceProblem::NoPermission, {}};
    case EBUSY:
        return {DeviceProblem::Busy, {}};
    default:
        return {DeviceProblem::Other, base::SystemErrorText(errnum)};
    }
}

// The cause completes the sentence SerialDeviceText starts after the device name; None yields an
// empty text.
QString causeText(const DeviceCheck& check, const QString& user) {
    switch (check.problem) {
    case DeviceProblem::Missing:
        return QStringLiteral("δεν υπάρχει.");
    case DeviceProblem::NotADevice:
        return QStringLiteral("δεν είναι συσκευή σειριακής θύρας.");
    case DeviceProblem::NoPermission:
        return QStringLiteral("δεν επιτρέπει την πρόσβαση στον χρήστη %1.").arg(user);
    case DeviceProblem::Busy:
        return QStringLiteral("χρησιμοποιείται ήδη από άλλο πρόγραμμα.");
    case DeviceProblem::Other:
        return QStringLiteral("δεν ανοίγει: ") + check.reason + u'.';
    case DeviceProblem::None:
        break;
    }
    return {};
}

// Only NoPermission and Busy have remedies of their own; every other problem, Missing and
// NotADevice included, gets the advice to name the device in [Ports].
QString remedyText(const SerialPortPath& port, const DeviceCheck& check, const QString& user) {
    const QString com = QStringLiteral("COM%1").arg(port.comPort);
    switch (check.problem) {
    case DeviceProblem::NoPermission:
        return QStringLiteral("Προσθέστε τον χρήστη στην ομάδα dialout (sudo adduser %1 dialout) και "
                              "συνδεθείτε ξανά.")
            .arg(user);
    case DeviceProblem::Busy:
        return QStringLiteral("Τερματίστε το πρόγραμμα που την κρατά ανοιχτή, ή γράψτε στο [Ports] άλλη "
                              "συσκευή για τη θύρα %1.")
            .arg(com);
    default:
        return QStringLiteral("Γράψτε στο [Ports] τη συσκευή της θύρας, π.χ. %1=/dev/ttyUSB0 ή "
                              "%1=/dev/serial/by-id/… (ls /dev/serial/by-id δείχνει τους μετατροπείς USB).")
            .arg(com);
    }
}

} // namespace

std::optional<QString> RegisterTargetProblem(const QString& target) {
    if (NamesSerialPort(target)) {
        // mid(3) drops the three letters of COM, so COM7 is checked as the serial entry 7.
        if (registry::CheckAddressEntry(registry::LoggerKind::Serial, target.mid(3)).address)
            return std::nullopt;
        return QStringLiteral("Η σειριακή θύρα %1 δεν υπάρχει: δώστε COM1 έως COM16.").arg(target);
    }
    if (registry::CheckAddressEntry(registry::LoggerKind::Network, target).address)
        return std::nullopt;
    const QString form = QStringLiteral(": δώστε τη διεύθυνση του device server και το port του με τη μορφή "
                                        "HOST:PORT, π.χ. 10.0.0.5:4001.");
    const qsizetype colon = target.indexOf(u':');
    if (colon < 0)
        return QStringLiteral("Λείπει το port της διεύθυνσης %1").arg(target) + form;
    if (colon == 0)
        return QStringLiteral("Λείπει η διεύθυνση (HOST) πριν από το port στο %1").arg(target) + form;
    return QStringLiteral("Το port «%1» της διεύθυνσης %2 δεν είναι έγκυρο (0 έως 65535)")
               .arg(target.mid(colon + 1), target) +
           form;
}

DeviceCheck InspectSerialDevice(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // An empty path counts as Missing without calling stat.
    if (path.isEmpty())
        return {DeviceProblem::Missing, {}};
    if (::stat(name.constData(), &status) != 0)
        return fromErrno(errno);
    // A path that exists but is no character device, such as a regular file or a folder, is
    // refused before the access check.
    if (!S_ISCHR(status.st_mode))
        return {DeviceProblem::NotADevice, {}};
    if (::access(name.constData(), R_OK | W_OK) != 0)
        return fromErrno(errno);
    return {};
}

DeviceCheck TryOpenSerialDevice(const QString& path) {
    if (const DeviceCheck seen = InspectSerialDevice(path); seen.problem != DeviceProblem::None)
        return seen;
    QSerialPort port;
    port.setPortName(path);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return {};
    }
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {DeviceProblem::Missing, {}};
    // This user may read and write it (seen above): refused all the same, another program holds
    // it, by its lock file or by exclusive use.
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return {DeviceProblem::Busy, {}};
    // Any other open error carries the port's own error text as the reason.
    default:
        return {DeviceProblem::Other, base::SystemErrorText(port.errorString())};
    }
}

SerialPortPath SerialPortPathOf(const base::SettingsStore& settings, int comPort) {
    const QString none = QStringLiteral("\x01");
    const bool named =
        settings.ReadSetting(QLatin1String(key::Ports), QStringLiteral("COM%1").arg(comPort), none) != none;
    return {comPort, PortPathsFrom(settings)(comPort), named, settings.filePath()};
}

QString SerialDeviceText(const SerialPortPath& port, const DeviceCheck& check, const QString& user) {
    const QString com = QStringLiteral("COM%1").arg(port.comPort);
    const QString where =
        port.named
            ? QStringLiteral("Τη συσκευή την ορίζει η γραμμή %1=%2 του [Ports] στο αρχείο παραμέτρων %3.")
                  .arg(com, port.device, port.settingsFile)
            : QStringLiteral("Το [Ports] του αρχείου παραμέτρων %1 δεν έχει γραμμή %2: ισχύει η "
                             "προεπιλογή %3.")
                  .arg(port.settingsFile, com, port.device);
    // An empty device is shown as (κενή) so the sentence still names something; cause, origin and
    // remedy are joined with CR LF.
    return QStringLiteral("Η σειριακή θύρα %1 δεν μπορεί να χρησιμοποιηθεί: η συσκευή της %2 ")
               .arg(com, port.device.isEmpty() ? QStringLiteral("(κενή)") : port.device) +
           causeText(check, user) + CrLf + where + CrLf + remedyText(port, check, user);
}

} // namespace app
