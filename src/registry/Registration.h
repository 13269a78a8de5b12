#pragma once

#include "codec/Frame.h"
#include "codec/SettingsImageLayout.h"
#include "devlink/LoggerAddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace audit {
class Trail;
}
namespace db {
class DbConnection;
}
namespace devlink {
class DeviceLink;
class LoggerChannel;
} // namespace devlink
namespace ui {
struct Message;
class WindowSystem;
} // namespace ui

// Bringing a logger under the server's watch: the address the operator enters, the logger's
// identity, its settings image read with the security code, and the rows of Systems_Info,
// Sensors_Info and Powermonitoring_Info written from them in one transaction, so that a system is
// either registered completely or not changed at all. The windows and the console ask the
// operator through the same calls (RegistryContext).
namespace registry {

class CodeEntry;

// The two add commands of the systems dialog: Command1(0) a network system behind a device
// server, Command1(1) a local system on a serial port. The value is SyI_Commport.
enum class LoggerKind { Network = 0, Serial = 1 };

// The speed a registered logger's line runs at: a serial port is opened at it, and SyI_Aux1 keeps it
// after the address ("3-115200", "10.0.0.5:4001-115200").
inline constexpr int RegisteredBitRate = 115200;

// The input box prompt of the address entry.
QString AddressPrompt(LoggerKind kind);

// The checks of the address entry: the address, or the warning that refuses the text. A cancelled
// input box gives the empty text, refused like any other. A serial port takes 1..16; a network
// address is the host before the first ":" and a TCP port 0..65535 after it.
struct AddressEntry {
    std::optional<devlink::LoggerAddress> address;
    QString warning;
};
AddressEntry CheckAddressEntry(LoggerKind kind, const QString& text);

// Whether a registered system (its SyI_Commport and SyI_Aux1) uses the address: the same COM port
// number, or the same host text and port text (names and numbers are not resolved).
bool UsesAddress(const devlink::LoggerAddress& address, int commport, const QString& aux1);

// "Δεν αποκρίθηκε device server στη διεύθυνση HOST και port PORT !"
QString NoDeviceServerText(const QString& host, int port);
// The device server a logger answered on cannot be reached again: busy (two lines).
QString DeviceServerBusyText(const QString& host, int port);

// The first line of the message of a logger busy at its keypad: the settings read and the upload
// say it is "already" being programmed there; the identify of a settings change does not.
inline const QString KeypadAlreadyText =
    QStringLiteral("Το σύστημα βρίσκεται ήδη σε διαδικασία προγραμματισμού μέσω του ενσωματωμένου μενού !");
// A logger that did not answer as it should (two lines).
inline const QString LoggerCommunicationText =
    QStringLiteral("Παρουσιάστηκε πρόβλημα επικοινωνίας με το σύστημα !\r\n"
                   "Βεβαιωθείτε ότι το σύστημα βρίσκεται σε λειτουργία και ελέγξτε τη σύνδεσή του.");

// The message of a settings exchange that did not end in Success: LocalProgramming warns with the
// keypad text and the line that asks to retry once the logger is free, NotSupported warns that the
// logger's software cannot change settings from the computer, any other result is the error
// communicationText.
ui::Message RefusedExchangeMessage(devlink::Result result, const QString& title, const QString& keypadText,
                                   const QString& communicationText);

// The identify answer: versions, serial number and system number.
struct LoggerIdentity {
    QString softwareVersion; // text at 0
    QString hardwareVersion; // text at 8
    QString serialNumber;    // text at 16
    int systemNumber = 0;    // byte 32
};
LoggerIdentity IdentityFromPayload(QByteArrayView payload);

// One sensor as the registration first writes it, from the types payload and the sensor payload.
struct SensorRow {
    int number = 0; // 1-based
    int type = 0;   // SeI_Sensortype: the compacted type
    float maxLimit = 0;
    float minLimit = 0;
    bool maxUsed = false;
    bool minUsed = false;
    bool used = false;
};
SensorRow SensorRowFromPayload(int number, quint8 typeCode, QByteArrayView payload);

// The question asked before a system at the same address is replaced (four lines).
QString ReplaceQuestion(const devlink::LoggerAddress& address, const QString& model, const QString& newSerial,
                        const QString& oldSerial);

// What the commands record in the audit trail: a registration and a removal in their own
// transactions, a settings change in the database copy's, a failed upload in one of its own. A
// registration records the logger's settings as `settings` gives them from the settings image read
// (the settings file's values, which the editor composes); without a trail nothing is recorded.
struct RegistryAudit {
    audit::Trail* trail = nullptr;
    std::function<QJsonObject(Layout layout, const QString& model, QByteArrayView image)> settings;
};

// What a registration or a settings read works with. The progress line is the ProgressLabel of
// the systems dialog, or the console; title is the caption of the message boxes.
struct RegistryContext {
    db::DbConnection& db;
    devlink::DeviceLink& link;
    ui::WindowSystem& windows;
    CodeEntry& codes;
    std::function<void(const QString&)> progress;
    QString title;
    RegistryAudit audit = {};
};

// A settings image read from a logger, with the security code it accepted.
struct LoggerSettings {
    QByteArray image; // 4096 bytes
    QString code;
};

// Opens the logger's channel. When it cannot be opened the operator is told, caption the
// application title: `serialRefused` for a serial port, that no device server answered for a
// network address.
bool OpenLoggerChannel(RegistryContext& context, const devlink::LoggerChannel& channel,
                       const QString& serialRefused);

// Before the next exchanges: a device server a logger has answered on is connected again; when it
// does not accept, the operator is told the logger is busy (caption the application title). A
// serial port is taken as it is.
bool ReachLoggerAgain(RegistryContext& context, const devlink::LoggerChannel& channel);

// Asks for the security code and reads the 16 pages of the settings image on the logger's channel:
// a serial port that is open, or a device server a logger has answered on (its connection is
// closed while the operator types, and opened again for the read). A code the logger rejects is
// reported and asked again, without limit. Nothing when the operator cancelled or the read failed
// (the operator has been told); the progress line is then empty and a TCP channel closed. On
// success the channel stays open and the caller clears the progress line.
std::optional<LoggerSettings> ReadLoggerSettings(RegistryContext& context,
                                                 const devlink::LoggerChannel& channel, const QString& title);

// A registration at the address `entered` (the text of the address entry, checked as there): the
// logger, its settings, the address check with its question, the rows. Returns the registered
// serial number; nothing when nothing was registered (refused entry, cancelled, no answer, a
// failure: each told to the operator; or No to the replacement question). The channel is closed
// afterwards in every case.
std::optional<QString> RegisterSystem(RegistryContext& context, LoggerKind kind, const QString& entered);
// The same with the address asked of the operator in an input box (a cancelled box is refused).
std::optional<QString> RegisterSystem(RegistryContext& context, LoggerKind kind);

} // namespace registry
