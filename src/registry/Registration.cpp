/*
 * Registers a logger reached at an address the operator enters. The entry is checked and the
 * channel opened; the logger is identified, its settings image is read page by page under a
 * security code, and its model, sensors and power settings are collected. The active systems are
 * then searched for one already at that address, and a different serial number there needs the
 * operator's consent to be replaced. Only then, inside one database transaction, the occupant is
 * marked unused, the Systems_Info, Sensors_Info and Powermonitoring_Info rows are written, the
 * image is applied and the audit trail is written before the commit. RegisterSystem closes the
 * channel at the end.
 */
#include "registry/Registration.h"

#include "audit/AuditTrail.h"
#include "base/EventWait.h"
#include "codec/ValueDecoders.h"
#include "db/ErrorExplanation.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "devlink/DeviceLink.h"
#include "devlink/LoggerAddress.h"
#include "registry/RegistryLog.h"
#include "registry/SecurityCode.h"
#include "registry/SystemUpdate.h"
#include "ui/WindowSystem.h"

namespace registry {

namespace {

// The line break used inside every multi-line operator message.
const QString CrLf = QLatin1String(ui::CrLf);
// Settings page status (payload byte 0): 0 the code was rejected, 1 the logger could not read the
// page; any other value: the page follows.
constexpr quint8 WrongCodeStatus = 0;
constexpr quint8 ReadErrorStatus = 1;

// The TCP port of a network address as decimal text.
QString portText(const devlink::LoggerAddress& a) {
    return QString::number(a.tcpPort);
}

// Serial addresses are named by their COM number, network ones by host and TCP port.
QString noAnswerText(const devlink::LoggerAddress& a) {
    if (a.serial)
        return QStringLiteral("Δεν αποκρίθηκε σύστημα στο serial port ") + QString::number(a.comPort) +
               QStringLiteral(" !");
    return QStringLiteral("Δεν αποκρίθηκε σύστημα στη διεύθυνση ") + a.host + QStringLiteral(" και port ") +
           portText(a) + QStringLiteral(" !");
}

QString waitingText(const devlink::LoggerAddress& a) {
    if (a.serial)
        return QStringLiteral("Αναμονή απάντησης από το σύστημα στο serial port ") +
               QString::number(a.comPort) + QStringLiteral("...");
    return QStringLiteral("Αναμονή απάντησης από το σύστημα στη διεύθυνση ") + a.host +
           QStringLiteral(" και port ") + portText(a) + QStringLiteral("...");
}

// The percentage of pages read. Page 0 gives 0% and the last page, ImagePageCount - 1, gives 100%,
// with integer division rounding down in between.
QString progressText(int page) {
    return QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα: ") +
           QString::number(page * 100 / (ImagePageCount - 1)) + u'%';
}

// A failed read ends: the progress line is emptied and the window may catch up.
std::optional<LoggerSettings> endRead(RegistryContext& c) {
    c.progress(QString());
    base::yieldOnce();
    // Returning nullopt lets a caller write return endRead(c). The wrong-code path calls it only
    // for its effects.
    return std::nullopt;
}

} // namespace

// Shown when a network channel cannot be opened, that is, when no device server answered.
QString NoDeviceServerText(const QString& host, int port) {
    return QStringLiteral("Δεν αποκρίθηκε device server στη διεύθυνση ") + host +
           QStringLiteral(" και port ") + QString::number(port) + QStringLiteral(" !");
}

// Shown when the device server cannot be reached again after being released.
QString DeviceServerBusyText(const QString& host, int port) {
    return QStringLiteral("Το σύστημα στη διεύθυνση ") + host + QStringLiteral(" και port ") +
           QString::number(port) + QStringLiteral(" είναι αυτή τη στιγμή απασχολημένο !") + CrLf +
           QStringLiteral("Παρακαλώ ξαναδοκιμάστε αργότερα.");
}

// Keypad programming under way and an unsupported command are warnings with their own text. Every
// other result is an error showing communicationText.
ui::Message RefusedExchangeMessage(devlink::Result result, const QString& title, const QString& keypadText,
                                   const QString& communicationText) {
    switch (result) {
    case devlink::LocalProgramming:
        return {ui::Icon::Warning, ui::Buttons::Ok, title,
                keypadText + CrLf +
                    QStringLiteral("Παρακαλώ ξαναπροσπαθήστε όταν ολοκληρωθεί η διαδικασία.")};
    case devlink::NotSupported:
        return {ui::Icon::Warning, ui::Buttons::Ok, title,
                QStringLiteral("Η τρέχουσα έκδοση λογισμικού του συστήματος δεν υποστηρίζει αλλαγή ρυθμίσεων "
                               "από τον Η/Υ !")};
    default:
        return {ui::Icon::Error, ui::Buttons::Ok, title, communicationText};
    }
}

QString AddressPrompt(LoggerKind kind) {
    return kind == LoggerKind::Serial
               ? QStringLiteral("Παρακαλώ εισάγετε τον αριθμό του serial port (1 έως 16).")
               : QStringLiteral(
                     "Παρακαλώ εισάγετε τη διεύθυνση IP και το PORT με τη μορφή xxx.xxx.xxx.xxx:ppppp");
}

AddressEntry CheckAddressEntry(LoggerKind kind, const QString& text) {
    const QString speed = QString::number(RegisteredBitRate);
    if (kind == LoggerKind::Serial) {
        // Digits only: the scan reads the stored port back by the same rule.
        const devlink::LoggerAddress a = devlink::SerialAddress(text, speed);
        if (a.comPort < 1 || a.comPort > 16)
            return {std::nullopt, QStringLiteral("Ο αριθμός serial port που δώσατε δεν είναι έγκυρος !")};
        return {a, {}};
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return {std::nullopt, QStringLiteral("Η διεύθυνση IP που δώσατε δεν είναι έγκυρη !")};
    const devlink::LoggerAddress a = devlink::NetworkAddress(text.left(colon), text.mid(colon + 1), speed);
    if (a.tcpPort < 0 || a.tcpPort > 65535)
        return {std::nullopt, QStringLiteral("Το port που δώσατε δεν είναι έγκυρο !")};
    return {a, {}};
}

// Serial addresses match by COM number alone, whatever the bit rate; network ones match by host
// text and TCP port. A serial and a network address never match.
bool UsesAddress(const devlink::LoggerAddress& address, int commport, const QString& aux1) {
    const devlink::LoggerAddress stored = devlink::ParseSystemAddress(commport, aux1);
    if (stored.serial != address.serial)
        return false;
    if (address.serial)
        return stored.comPort == address.comPort;
    return stored.host == address.host && stored.tcpPort == address.tcpPort;
}

// Three C strings from payload offsets 0, 8 and 16, and the byte at offset 32.
LoggerIdentity IdentityFromPayload(QByteArrayView payload) {
    return {devlink::ReadCString(payload, 0), devlink::ReadCString(payload, 8),
            devlink::ReadCString(payload, 16), devlink::ByteAt(payload, 32)};
}

// Offsets in the sensor configuration reply: byte 0 is in use, bytes 10 and 11 are the maximum and
// minimum limit flags, and the tenths at 12 and 16 are the maximum and minimum limits.
SensorRow SensorRowFromPayload(int number, quint8 typeCode, QByteArrayView payload) {
    SensorRow row;
    row.number = number;
    row.type = DbSensorType(typeCode);
    // A limit outside the tenths encoding is written as 0; the image's limit replaces it at once.
    row.maxLimit = devlink::ReadTenths(payload, 12).value_or(0.0f);
    row.minLimit = devlink::ReadTenths(payload, 16).value_or(0.0f);
    row.maxUsed = devlink::ByteAt(payload, 10) != 0;
    row.minUsed = devlink::ByteAt(payload, 11) != 0;
    row.used = devlink::ByteAt(payload, 0) != 0;
    return row;
}

// Four lines joined with CrLf: where the new system was found, which registered system has that
// address, what adding it needs, and the yes/no question.
QString ReplaceQuestion(const devlink::LoggerAddress& address, const QString& model, const QString& newSerial,
                        const QString& oldSerial) {
    const QString where = address.serial
                              ? QStringLiteral("Στο serial port ") + QString::number(address.comPort)
                              : QStringLiteral("Στη διεύθυνση ") + address.host;
    const QString inUse =
        address.serial
            ? QStringLiteral("Το ίδιο serial port χρησιμοποιείται ήδη από το σύστημα με serial number ")
            : QStringLiteral("Η ίδια διεύθυνση χρησιμοποιείται ήδη από το σύστημα με serial number ");
    return QStringList{where + QStringLiteral(" εντοπίστηκε ένα σύστημα τύπου ") + model +
                           QStringLiteral(" με serial number ") + newSerial + u'.',
                       inUse + oldSerial + u'.',
                       QStringLiteral("Για να προσθέσετε το καινούριο σύστημα με serial number ") +
                           newSerial + QStringLiteral(" πρέπει να καταργήσετε το σύστημα με serial number ") +
                           oldSerial + u'.',
                       QStringLiteral("Θέλετε να συνεχίσετε ;")}
        .join(CrLf);
}

// Only serial failures are logged, with the reason open gives. A network failure shows
// NoDeviceServerText with the address's host and port instead of serialRefused.
bool OpenLoggerChannel(RegistryContext& c, const devlink::LoggerChannel& channel,
                       const QString& serialRefused) {
    QString why;
    if (channel.open(devlink::DeviceServerSeconds, &why))
        return true;
    const devlink::LoggerAddress& a = channel.address();
    if (a.serial)
        qCInfo(lcRegistry).noquote() << "COM" << a.comPort << "cannot be opened:" << why;
    c.windows.message(ui::Icon::Warning, ui::Buttons::Ok, c.title,
                      a.serial ? serialRefused : NoDeviceServerText(a.host, a.tcpPort));
    return false;
}

bool ReachLoggerAgain(RegistryContext& c, const devlink::LoggerChannel& channel) {
    if (channel.reach())
        return true;
    // The busy warning carries the application title, whoever reads.
    c.windows.message(ui::Icon::Warning, ui::Buttons::Ok, c.title,
                      DeviceServerBusyText(channel.address().host, channel.address().tcpPort));
    return false;
}

// Asks for the code and reads the settings image page by page until every page is in. A wrong code
// shows its message and asks again. Cancel, an unreachable device server, a failed exchange or a
// logger read error end with nullopt and an empty progress line.
std::optional<LoggerSettings> ReadLoggerSettings(RegistryContext& c, const devlink::LoggerChannel& channel,
                                                 const QString& title) {
    for (;;) {
        // The device server stays free while the operator types.
        channel.release();
        const std::optional<QString> code = AskSecurityCode(c.windows, c.codes);
        if (!code) {
            c.progress(QString());
            return std::nullopt;
        }
        c.progress(progressText(0));
        if (!ReachLoggerAgain(c, channel)) {
            c.progress(QString());
            return std::nullopt;
        }
        QByteArray image(ImageSize, '\0');
        devlink::Exchange x(channel);
        bool wrongCode = false;
        // wrongCode stops the page loop; the outer loop then asks for the code again.
        for (int p = 0; p < ImagePageCount && !wrongCode; ++p) {
            // Each request starts zeroed, so nothing of the previous page's request remains.
            x.request.fill('\0');
            x.request[0] = char(devlink::command::SettingsPage);
            devlink::WriteCString(x.request, 1, *code);
            // The request carries the byte offset of the page in the image: page 2 asks for offset
            // 2 * ImagePageSize.
            devlink::WriteU16(x.request, 10, p * ImagePageSize);
            const devlink::Result result = x.run(12);
            if (result != devlink::Success) {
                qCInfo(lcRegistry).noquote() << "settings page" << p << "not read, result" << result;
                // The device server is released before any message, so it is free while the
                // operator reads.
                channel.release();
                c.windows.showMessage(
                    RefusedExchangeMessage(result, title, KeypadAlreadyText, LoggerCommunicationText));
                return endRead(c);
            }
            const quint8 status = quint8(x.response[0]);
            if (status == WrongCodeStatus) {
                channel.release();
                c.windows.message(ui::Icon::Error, ui::Buttons::Ok, title, QStringLiteral("Λάθος κωδικός !"));
                endRead(c);
                wrongCode = true;
            } else if (status == ReadErrorStatus) {
                channel.release();
                c.windows.message(
                    ui::Icon::Error, ui::Buttons::Ok, title,
                    QStringLiteral("Παρουσιάστηκε σφάλμα κατά την ανάγνωση των ρυθμίσεων από το "
                                   "σύστημα !") +
                        CrLf + QStringLiteral("Παρακαλώ επικοινωνήστε με το service."));
                return endRead(c);
            } else {
                // Byte 0 of the reply is the status; the ImagePageSize bytes after it fill the
                // page's place in the image.
                image.replace(p * ImagePageSize, ImagePageSize, x.response.mid(1, ImagePageSize));
                c.progress(progressText(p));
                base::yieldOnce();
            }
        }
        // Reached only after all ImagePageCount pages were copied.
        if (!wrongCode)
            return LoggerSettings{image, *code};
    }
}

namespace {

// What a registration collected from the logger before it writes anything.
struct NewSystem {
    devlink::LoggerAddress address;
    LoggerIdentity identity;
    QString model;
    Layout layout = Layout::EightSensor;
    LoggerSettings settings;
    QList<SensorRow> sensors;
    // Byte 0 of the power configuration reply; PowerChannelUsed reads each channel's use from it.
    int powerMode = 0;
};

// The rows of one system in a table of sensors or power channels: the serial number column and
// the number column.
struct NumberedRows {
    const char* table;
    QString serialColumn;
    QString numberColumn;
};

const NumberedRows SensorRows{db::table::SensorsInfo, QStringLiteral("SeI_SyI_Serialnumber"),
                              QStringLiteral("SeI_Sensornumber")};
const NumberedRows PowerRows{db::table::PowermonitoringInfo, QStringLiteral("PmI_SyI_Serialnumber"),
                             QStringLiteral("PmI_Powernumber")};

// Row `number` of the system, added with `added` when there is none, changed by `change`, saved.
bool writeNumberedRow(db::DbConnection& db, const NumberedRows& rows, const QString& serial, int number,
                      const QList<std::pair<QString, QVariant>>& added,
                      const std::function<void(db::Row&)>& change, db::DbError& error) {
    // Opens the rows that match both serial and number. A new row gets the key columns and the
    // defaults in added, while an existing row keeps its values except what change sets. Only the
    // first matching row is changed and saved.
    db::QuerySet set(db);
    if (!set.open(QLatin1String(rows.table), QStringLiteral("*"),
                  rows.serialColumn + QStringLiteral("=? AND ") + rows.numberColumn + QStringLiteral("=?"),
                  {serial, number})) {
        error = set.lastError();
        return false;
    }
    if (set.isEmpty()) {
        db::Row& row = set.addNew();
        row.set(rows.serialColumn, serial);
        row.set(rows.numberColumn, number);
        for (const auto& [column, value] : added)
            row.set(column, value);
    }
    change(set.first());
    if (!set.update(set.first())) {
        error = set.lastError();
        return false;
    }
    return true;
}

// Deletes the system's rows whose number lies outside 1..count (every row for count 0).
bool deleteRowsBeyond(db::DbConnection& db, const NumberedRows& rows, const QString& serial, int count,
                      db::DbError& error) {
    db::QuerySet set(db);
    bool ok = set.open(QLatin1String(rows.table), QStringLiteral("*"),
                       rows.serialColumn + QStringLiteral("=?"), {serial});
    // i advances only past a kept row, since remove shifts the next row into place i. With count 3
    // and rows numbered 1, 2, 5 and 0, rows 5 and 0 are deleted.
    for (qsizetype i = 0; ok && i < set.size();) {
        const int number = set[i].value(rows.numberColumn).toInt();
        if (number >= 1 && number <= count)
            ++i;
        else
            ok = set.remove(i);
    }
    if (!ok)
        error = set.lastError();
    return ok;
}

// The name of every new system, sensor and power row.
const QString EmptyName = QStringLiteral("");

// The rows of Systems_Info, Sensors_Info and Powermonitoring_Info: a new system gets new rows; a
// system registered before (removed since or not) keeps its rows and their download bookkeeping
// and has the rows beyond its layout deleted.
bool writeRows(db::DbConnection& db, const NewSystem& s, db::DbError& error) {
    const QString& serial = s.identity.serialNumber;
    const ImageLayout& l = LayoutOffsets(s.layout);
    db::QuerySet systems(db);
    if (!systems.open(QLatin1String(db::table::SystemsInfo), QStringLiteral("*"),
                      QStringLiteral("SyI_Serialnumber=?"), {serial})) {
        error = systems.lastError();
        return false;
    }
    // Only a new Systems_Info row gets an empty name and zeroed event bookkeeping; a known serial
    // keeps its own.
    const bool isNew = systems.isEmpty();
    db::Row& system = isNew ? systems.addNew() : systems.first();
    if (isNew) {
        system.set(QStringLiteral("SyI_Serialnumber"), serial);
        system.set(QStringLiteral("SyI_Systemname"), EmptyName);
        system.set(QStringLiteral("SyI_EventsTable_Pagebyteswritt"), 0);
        system.set(QStringLiteral("SyI_EventsTable_Lastpagesn"), 0);
        system.set(QStringLiteral("SyI_EventsTable_LastrecSN"), 0);
    }
    // LoggerKind::Serial or LoggerKind::Network is stored as an int, which UsesAddress reads back
    // when a later registration looks for the address.
    system.assign(QStringLiteral("SyI_Commport"),
                  int(s.address.serial ? LoggerKind::Serial : LoggerKind::Network));
    system.assign(QStringLiteral("SyI_Baudrate"), 0);
    system.assign(QStringLiteral("SyI_Locationnumber"), s.identity.systemNumber);
    system.assign(QStringLiteral("SyI_Softver"), s.identity.softwareVersion);
    system.assign(QStringLiteral("SyI_Hardver"), s.identity.hardwareVersion);
    system.assign(QStringLiteral("SyI_Online"), 0);
    system.assign(QStringLiteral("SyI_Model"), s.model);
    system.assign(QStringLiteral("SyI_SecurityPIN"), s.settings.code);
    // SyI_Used 1 makes the system one of the active ones that a later registration searches.
    system.assign(QStringLiteral("SyI_Used"), 1);
    system.assign(QStringLiteral("SyI_Aux1"), s.address.aux1());
    if (!systems.update(system)) {
        error = systems.lastError();
        return false;
    }
    // A new system starts from no rows at all, whatever an earlier one left under its number.
    if (isNew && (!deleteRowsBeyond(db, SensorRows, serial, 0, error) ||
                  !deleteRowsBeyond(db, PowerRows, serial, 0, error)))
        return false;
    // Defaults for sensor rows created now; existing rows keep their names and download
    // bookkeeping.
    const QList<std::pair<QString, QVariant>> newSensor = {
        {QStringLiteral("SeI_Sensorname"), EmptyName},
        {QStringLiteral("SeI_RecordsTable_Pagebyteswrit"), 0},
        {QStringLiteral("SeI_RecordsTable_Lastpagesn"), 0},
        {QStringLiteral("SeI_RecordsTable_LastrecSN"), 0}};
    // Each collected sensor is written under its 1-based number, with the types, limits and flags
    // read from the logger.
    for (const SensorRow& sensor : s.sensors) {
        const bool ok = writeNumberedRow(
            db, SensorRows, serial, sensor.number, newSensor,
            [&sensor](db::Row& row) {
                row.assign(QStringLiteral("SeI_Sensortype"), sensor.type);
                row.assign(QStringLiteral("SeI_Maxlimit"), sensor.maxLimit);
                row.assign(QStringLiteral("SeI_Minlimit"), sensor.minLimit);
                row.assign(QStringLiteral("SeI_Maxlimitused"), sensor.maxUsed ? 1 : 0);
                row.assign(QStringLiteral("SeI_Minlimitused"), sensor.minUsed ? 1 : 0);
                row.assign(QStringLiteral("SeI_Used"), sensor.used ? 1 : 0);
            },
            error);
        if (!ok)
            return false;
    }
    // Rows numbered above the layout's sensor count are deleted, so a system registered again with
    // a smaller layout keeps no stray sensors.
    if (!deleteRowsBeyond(db, SensorRows, serial, l.sensorCount, error))
        return false;
    // Power channels are numbered 1..powerChannels, and each is marked used as PowerChannelUsed
    // reports for the collected powerMode.
    for (int p = 1; p <= l.powerChannels; ++p) {
        const bool ok = writeNumberedRow(
            db, PowerRows, serial, p, {{QStringLiteral("PmI_Powername"), EmptyName}},
            [&s, p](db::Row& row) {
                row.assign(QStringLiteral("PmI_Used"), PowerChannelUsed(s.powerMode, p) ? 1 : 0);
            },
            error);
        if (!ok)
            return false;
    }
    if (!deleteRowsBeyond(db, PowerRows, serial, l.powerChannels, error))
        return false;
    // The settings image is applied last, after every row of the layout is written.
    return UpdateSystemFromImage(db, serial, s.layout, s.settings.image, &error);
}

// One registration at one address: channel_ is the link's channel for the address and x_ is the
// exchange over it. x_ is declared after channel_, so it is built from a constructed channel. a_
// is a reference, so the address must outlive the object.
class Registration {
public:
    Registration(RegistryContext& context, const devlink::LoggerAddress& address)
        : c_(context)
        , a_(address)
        , channel_(context.link.loggerChannel(address))
        , x_(channel_) {}

    std::optional<QString> run();

private:
    void warn(const QString& text) { c_.windows.message(ui::Icon::Warning, ui::Buttons::Ok, c_.title, text); }
    // No answer; when the logger had answered before, the operator also reads where it stopped
    // (a line that drops late is not a logger that is not there).
    std::optional<QString> noAnswer(const char* what, const QString& broke = {}) {
        // Logs the step that failed and warns; broke, when given, adds where the reading stopped.
        qCInfo(lcRegistry).noquote() << a_.text << "no answer:" << what << broke;
        warn(broke.isEmpty() ? noAnswerText(a_)
                             : noAnswerText(a_) + CrLf +
                                   QStringLiteral("Το σύστημα είχε απαντήσει, αλλά η επικοινωνία διακόπηκε "
                                                  "κατά την ανάγνωση ") +
                                   broke + u'.');
        return std::nullopt;
    }
    // The operator sees ExplainFailure's text for the database kind; the log keeps the raw
    // description.
    std::optional<QString> databaseFailure(const db::DbError& error) {
        qCWarning(lcRegistry).noquote() << a_.text << "not registered, database:" << error.description;
        c_.windows.message(ui::Icon::Error, ui::Buttons::Ok, c_.title,
                           db::ExplainFailure(c_.db.kind(), error));
        return std::nullopt;
    }
    bool collect(NewSystem& s, QString* broke);
    bool record(const NewSystem& s, const QString& replaced);

    RegistryContext& c_;
    const devlink::LoggerAddress& a_;
    devlink::LoggerChannel channel_;
    devlink::Exchange x_;
};

// The model, the sensor types, every sensor of the layout and the power monitoring. On failure
// *broke names, in the operator's words, what was being read.
bool Registration::collect(NewSystem& s, QString* broke) {
    *broke = QStringLiteral("του μοντέλου");
    // Each step sets *broke before its exchange, so a failure reports the last step begun. The
    // model picks the layout, and the layout sets how many sensor types are kept and how many
    // sensors are asked.
    if (x_.command(devlink::command::Model) != devlink::Success)
        return false;
    s.model = devlink::ReadCString(x_.response, 0);
    s.layout = LayoutOfModel(s.model);
    const ImageLayout& l = LayoutOffsets(s.layout);
    *broke = QStringLiteral("των τύπων των αισθητηρίων");
    if (x_.command(devlink::command::SensorTypes) != devlink::Success)
        return false;
    const QByteArray types = x_.response.left(l.sensorCount);
    for (int j = 0; j < l.sensorCount; ++j) {
        *broke = QStringLiteral("των ρυθμίσεων του αισθητηρίου ") + QString::number(j + 1);
        x_.request[0] = char(devlink::command::SensorConfiguration);
        // The sensor is asked by its 0-based index and stored as number j + 1.
        x_.request[1] = char(j);
        if (x_.run(2) != devlink::Success)
            return false;
        s.sensors.append(SensorRowFromPayload(j + 1, devlink::ByteAt(types, j), x_.response));
    }
    *broke = QStringLiteral("των ρυθμίσεων τροφοδοσίας");
    if (x_.command(devlink::command::PowerConfiguration) != devlink::Success)
        return false;
    s.powerMode = devlink::ByteAt(x_.response, 0);
    return true;
}

// The registration in the audit trail, and the removal of the system it replaces at its address:
// what the logger reported and its settings as read, the reference for what its sensors' limits
// were from now on (the codes left out).
bool Registration::record(const NewSystem& s, const QString& replaced) {
    // Without a trail nothing is recorded and the registration goes on. When a serial is replaced,
    // its removal is recorded first, and a failed removal keeps the registration entry from being
    // written. details carry the address, model, software version and, when a settings callback is
    // set, the settings.
    audit::Trail* trail = c_.audit.trail;
    if (trail == nullptr)
        return true;
    const QString& serial = s.identity.serialNumber;
    QJsonObject details{{QStringLiteral("address"), a_.portText},
                        {QStringLiteral("model"), s.model},
                        {QStringLiteral("softwareVersion"), s.identity.softwareVersion}};
    if (c_.audit.settings)
        details.insert(QStringLiteral("settings"), c_.audit.settings(s.layout, s.model, s.settings.image));
    return (replaced.isEmpty() ||
            trail->record(
                c_.db,
                {audit::action::Remove, replaced, std::nullopt, {{QStringLiteral("replacedBy"), serial}}})) &&
           trail->record(c_.db, {audit::action::Register, serial, std::nullopt, details});
}

std::optional<QString> Registration::run() {
    // Each early return gives nullopt after its message; RegisterSystem closes the channel
    // afterwards.
    if (!OpenLoggerChannel(
            c_, channel_,
            QStringLiteral("Το serial port που επιλέξατε δεν είναι διαθέσιμο ή χρησιμοποιείται "
                           "από άλλη εφαρμογή !")))
        return std::nullopt;
    NewSystem s;
    s.address = a_;
    // A silent line takes the link's every retry before it counts as no answer: say what we wait for.
    c_.progress(waitingText(a_));
    const devlink::Result identified = x_.command(devlink::command::Identify);
    c_.progress(QString());
    if (identified != devlink::Success)
        return noAnswer("identify");
    s.identity = IdentityFromPayload(x_.response);
    const QString& serial = s.identity.serialNumber;
    // A serial number is the key of every row of the system: an answer without one is no answer.
    if (serial.isEmpty())
        return noAnswer("identify without a serial number");
    // The code the operator enters for the settings is the one stored as SyI_SecurityPIN.
    std::optional<LoggerSettings> settings = ReadLoggerSettings(c_, channel_, c_.title);
    if (!settings)
        return std::nullopt;
    s.settings = std::move(*settings);
    // Clears the last page's progress and lets the window catch up before the model and sensors
    // are read.
    c_.progress(QString());
    base::yieldOnce();
    QString broke;
    if (!collect(s, &broke))
        return noAnswer("model, sensor or power configuration", broke);

    // Only systems in use are searched, so a removed system at the same address does not block the
    // new one.
    db::QuerySet used(c_.db);
    if (!used.open(QLatin1String(db::table::SystemsInfo),
                   QStringLiteral("SyI_Serialnumber, SyI_Commport, SyI_Aux1, SyI_Used"),
                   QStringLiteral("SyI_Used=1")))
        return databaseFailure(used.lastError());
    db::Row* occupant = nullptr;
    // The first active row at the address is the occupant.
    for (db::Row& row : used.rows()) {
        if (UsesAddress(a_, row.value("SyI_Commport").toInt(), row.value("SyI_Aux1").toString())) {
            occupant = &row;
            break;
        }
    }
    if (occupant != nullptr) {
        const QString oldSerial = occupant->value("SyI_Serialnumber").toString();
        // The same serial at its own address is a re-registration and asks nothing.
        if (oldSerial != serial) {
            // Released before the question, so the device server is free while the operator
            // decides; nothing has been written yet.
            channel_.release();
            if (c_.windows.message(ui::Icon::Warning, ui::Buttons::YesNo, c_.title,
                                   ReplaceQuestion(a_, s.model, serial, oldSerial)) != ui::Answer::Yes) {
                qCInfo(lcRegistry).noquote() << serial << "not registered: the operator keeps" << oldSerial;
                return std::nullopt;
            }
        }
    }

    // Everything from here on is kept together or not at all.
    db::Transaction transaction(c_.db);
    // Every return below that comes before the commit leaves the transaction uncommitted.
    if (!transaction.isActive())
        return databaseFailure(c_.db.lastError());
    db::DbError error;
    QString replaced;
    if (occupant != nullptr) {
        replaced = occupant->value("SyI_Serialnumber").toString();
        // The occupant is marked unused first. For the same serial, writeRows sets SyI_Used to 1
        // again through its own query of the row.
        occupant->set(QStringLiteral("SyI_Used"), 0);
        if (!used.update(*occupant))
            return databaseFailure(used.lastError());
    }
    if (!writeRows(c_.db, s, error))
        return databaseFailure(error);
    // A re-registration of the same serial records no removal.
    if (!record(s, replaced == serial ? QString() : replaced) || !transaction.commit())
        return databaseFailure(c_.db.lastError());
    qCInfo(lcRegistry).noquote() << serial << s.model << "registered at" << a_.aux1();
    c_.windows.message(ui::Icon::Information, ui::Buttons::Ok, c_.title,
                       QStringLiteral("Το σύστημα τύπου ") + s.model + QStringLiteral(" με serial number ") +
                           serial + QStringLiteral(" προστέθηκε στη λίστα των διαθέσιμων συστημάτων !"));
    // The registered serial number is the caller's sign of success.
    return serial;
}

} // namespace

// An invalid entry shows its warning and returns nullopt without opening anything. After the run,
// the link's channel for the address is closed on every path, success or not.
std::optional<QString> RegisterSystem(RegistryContext& context, LoggerKind kind, const QString& entered) {
    const AddressEntry entry = CheckAddressEntry(kind, entered);
    if (!entry.address) {
        context.windows.message(ui::Icon::Warning, ui::Buttons::Ok, context.title, entry.warning);
        return std::nullopt;
    }
    const std::optional<QString> registered = Registration(context, *entry.address).run();
    // The channel is closed whatever happened, errors ignored.
    context.link.loggerChannel(*entry.address).close();
    return registered;
}

std::optional<QString> RegisterSystem(RegistryContext& context, LoggerKind kind) {
    // Asks for the address with the prompt for the logger kind and registers what was typed.
    return RegisterSystem(context, kind, context.windows.inputBox(context.title, AddressPrompt(kind)));
}

} // namespace registry
