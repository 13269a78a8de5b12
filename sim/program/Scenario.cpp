/*
 * Reads a simulator scenario from JSON and applies its fault settings to a built logger.
 * ParseScenario checks the root keys and reads speed-up, baud and round-trip time. It turns each
 * loggers entry into a ScenarioLogger through parseLogger, which starts from an eight- or
 * twenty-sensor default set-up chosen by model and overlays the given keys and sensors with
 * applySensor. Every object is checked for unknown keys, and the first error stops parsing with a
 * message naming its place. The faults object is kept raw; ApplyFaults and ApplyLineFaults read it
 * later against a logger and its frame layer.
 */
#include "sim/program/Scenario.h"

#include "sim/link/FrameLayer.h"

#include "base/Clock.h"
#include "codec/SettingsImageLayout.h"
#include "sim/logger/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace sim {

namespace {

// Complains about keys an object should not have, so that a typing error in a scenario shows.
bool onlyKeys(const QJsonObject& o, const QStringList& known, const QString& where, QString* error) {
    // The first unknown key fails the check; on success *error is left untouched.
    for (const QString& key : o.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("%1: unknown key \"%2\"").arg(where, key);
            return false;
        }
    }
    return true;
}

bool applySensor(LoggerSetup& setup, const QJsonObject& o, const QString& where, QString* error) {
    static const QStringList known = {
        QStringLiteral("number"),       QStringLiteral("active"),  QStringLiteral("type"),
        QStringLiteral("name"),         QStringLiteral("rate"),    QStringLiteral("max"),
        QStringLiteral("min"),          QStringLiteral("maxUsed"), QStringLiteral("minUsed"),
        QStringLiteral("level"),        QStringLiteral("delay"),   QStringLiteral("alarmOnOpen"),
        QStringLiteral("alarmOnClosed")};
    if (!onlyKeys(o, known, where, error))
        return false;
    // A missing "number" reads as 0 and is rejected, so every sensor entry must name its input.
    const int n = o.value(QStringLiteral("number")).toInt();
    if (n < 1 || n > int(setup.sensors.size())) {
        *error = QStringLiteral("%1: \"number\" must be 1..%2").arg(where).arg(setup.sensors.size());
        return false;
    }
    SensorSetup& s = setup.sensors[size_t(n - 1)];
    // Each field falls back to its current value, so omitted keys keep the default set-up. Two
    // entries for the same number are layered in array order.
    s.active = o.value(QStringLiteral("active")).toBool(s.active);
    const int type = o.value(QStringLiteral("type")).toInt(s.type);
    // Inputs numbered up to the model layout's digitalCount are digital and accept only types 2 to
    // 4; the others accept any type below SensorTypeCount.
    const bool digital = n <= registry::LayoutOffsets(registry::LayoutOfModel(setup.model)).digitalCount;
    if (type < 0 || type >= registry::SensorTypeCount || (digital && (type < 2 || type > 4))) {
        *error = QStringLiteral("%1: type %2 does not suit this input").arg(where).arg(type);
        return false;
    }
    s.type = quint8(type);
    s.name = o.value(QStringLiteral("name")).toString(s.name);
    s.recordingRate = o.value(QStringLiteral("rate")).toInt(s.recordingRate);
    s.maxLimit = float(o.value(QStringLiteral("max")).toDouble(s.maxLimit));
    s.minLimit = float(o.value(QStringLiteral("min")).toDouble(s.minLimit));
    s.maxUsed = o.value(QStringLiteral("maxUsed")).toBool(s.maxUsed);
    s.minUsed = o.value(QStringLiteral("minUsed")).toBool(s.minUsed);
    s.alarmOnOpen = o.value(QStringLiteral("alarmOnOpen")).toBool(s.alarmOnOpen);
    s.alarmOnClosed = o.value(QStringLiteral("alarmOnClosed")).toBool(s.alarmOnClosed);
    s.level = o.value(QStringLiteral("level")).toDouble(s.level);
    s.outOfLimitsDelay = o.value(QStringLiteral("delay")).toInt(s.outOfLimitsDelay);
    return true;
}

std::optional<ScenarioLogger> parseLogger(const QJsonObject& o, int index, QString* error) {
    static const QStringList known = {QStringLiteral("serial"),
                                      QStringLiteral("model"),
                                      QStringLiteral("tcp"),
                                      QStringLiteral("pty"),
                                      QStringLiteral("com"),
                                      QStringLiteral("backlogPages"),
                                      QStringLiteral("backlogHours"),
                                      QStringLiteral("systemNumber"),
                                      QStringLiteral("securityCode"),
                                      QStringLiteral("entryCode"),
                                      QStringLiteral("systemName"),
                                      QStringLiteral("voltageNames"),
                                      QStringLiteral("softwareVersion"),
                                      QStringLiteral("hardwareVersion"),
                                      QStringLiteral("powerMode"),
                                      QStringLiteral("outageDelay"),
                                      QStringLiteral("firstPageSerial"),
                                      QStringLiteral("clock"),
                                      QStringLiteral("sensors"),
                                      QStringLiteral("faults")};
    const QString where = QStringLiteral("loggers[%1]").arg(index);
    if (!onlyKeys(o, known, where, error))
        return std::nullopt;
    ScenarioLogger l;
    // The default serial is VCSIM plus the 1-based index padded to four digits, so the first
    // logger gets VCSIM0001.
    const QString serial = o.value(QStringLiteral("serial"))
                               .toString(QStringLiteral("VCSIM%1").arg(index + 1, 4, 10, QLatin1Char('0')));
    const QString model = o.value(QStringLiteral("model")).toString(QStringLiteral("VALCORIN-1F"));
    // Only a model whose layout is TwentySensor gets the twenty-sensor defaults; every other
    // model, known or not, gets the eight-sensor ones. The set-up is built first so the keys below
    // override its defaults.
    l.setup = registry::LayoutOfModel(model) == registry::Layout::TwentySensor
                  ? LoggerSetup::TwentySensor(serial, model)
                  : LoggerSetup::EightSensor(serial, model);
    LoggerSetup& s = l.setup;
    // The system number defaults to the 1-based position in the loggers array.
    s.systemNumber = o.value(QStringLiteral("systemNumber")).toInt(index + 1);
    s.securityCode = o.value(QStringLiteral("securityCode")).toString(s.securityCode);
    s.entryCode = o.value(QStringLiteral("entryCode")).toString(s.entryCode);
    s.systemName = o.value(QStringLiteral("systemName")).toString(s.systemName);
    // voltageNames replaces the default list wholesale, and only when the key is present.
    if (o.contains(QStringLiteral("voltageNames")))
        s.voltageNames = o.value(QStringLiteral("voltageNames")).toVariant().toStringList();
    s.softwareVersion = o.value(QStringLiteral("softwareVersion")).toString(s.softwareVersion);
    s.hardwareVersion = o.value(QStringLiteral("hardwareVersion")).toString(s.hardwareVersion);
    s.powerMode = o.value(QStringLiteral("powerMode")).toInt(s.powerMode);
    s.outageDelay = o.value(QStringLiteral("outageDelay")).toInt(s.outageDelay);
    // The value is read as a double because toInt falls back to its default for whole numbers
    // outside int range. Reading a double keeps page serials up to the full unsigned 32-bit range.
    s.firstPageSerial = quint32(o.value(QStringLiteral("firstPageSerial")).toDouble(s.firstPageSerial));
    const QJsonArray sensors = o.value(QStringLiteral("sensors")).toArray();
    // Sensor entries are applied in array order. An error names its place in the form
    // loggers[0].sensors[2].
    for (int i = 0; i < sensors.size(); ++i)
        if (!applySensor(s, sensors[i].toObject(), QStringLiteral("%1.sensors[%2]").arg(where).arg(i), error))
            return std::nullopt;

    // "pty": true selects a pseudo-terminal and reads "com" (default 1, allowed 1 to 16).
    // Otherwise the logger uses TCP with "tcp" (default 0, allowed 0 to 65535). The key of the
    // unchosen transport is ignored.
    if (o.value(QStringLiteral("pty")).toBool(false)) {
        l.transport = ScenarioLogger::Pty;
        l.comNumber = o.value(QStringLiteral("com")).toInt(1);
        if (l.comNumber < 1 || l.comNumber > 16) {
            *error = QStringLiteral("%1: \"com\" must be 1..16").arg(where);
            return std::nullopt;
        }
    } else {
        const int port = o.value(QStringLiteral("tcp")).toInt(0);
        if (port < 0 || port > 65535) {
            *error = QStringLiteral("%1: \"tcp\" must be a port number").arg(where);
            return std::nullopt;
        }
        l.tcpPort = quint16(port);
    }
    l.backlogPages = o.value(QStringLiteral("backlogPages")).toInt(l.backlogPages);
    // backlogHours defaults to 0, which makes LoggerHost::start use backlogPages instead.
    l.backlogHours = o.value(QStringLiteral("backlogHours")).toInt(0);
    // Without "clock", l.clock stays empty and the host starts the logger at the system clock's
    // present time. An unparseable ISO string is rejected.
    if (o.contains(QStringLiteral("clock"))) {
        const QDateTime t = QDateTime::fromString(o.value(QStringLiteral("clock")).toString(), Qt::ISODate);
        if (!t.isValid()) {
            *error = QStringLiteral("%1: \"clock\" must be YYYY-MM-DDTHH:MM:SS").arg(where);
            return std::nullopt;
        }
        l.clock = base::naive(t.date(), t.time());
    }
    // Fault keys are not checked here, so a mistyped fault surfaces only when ApplyFaults runs at
    // start.
    l.faults = o.value(QStringLiteral("faults")).toObject();
    return l;
}

// A non-array value yields an empty list, and non-numeric entries become 0.
QList<int> numbers(const QJsonValue& v) {
    QList<int> out;
    for (const QJsonValue& n : v.toArray())
        out.append(n.toInt());
    return out;
}

} // namespace

std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error) {
    QJsonParseError parse;
    // Only a syntax error gives a null document. A valid JSON array at the root yields an empty
    // object below and fails as "no loggers".
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (doc.isNull()) {
        *error = parse.errorString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (!onlyKeys(root,
                  {QStringLiteral("speedup"), QStringLiteral("baud"), QStringLiteral("rttMs"),
                   QStringLiteral("loggers")},
                  QStringLiteral("scenario"), error))
        return std::nullopt;
    Scenario scenario;
    // The defaults are speed-up 1 (real time), baud 0 and round-trip 0 ms.
    scenario.speedup = root.value(QStringLiteral("speedup")).toDouble(1);
    scenario.baud = root.value(QStringLiteral("baud")).toInt(0);
    scenario.rttMs = root.value(QStringLiteral("rttMs")).toInt(0);
    const QJsonArray loggers = root.value(QStringLiteral("loggers")).toArray();
    if (loggers.isEmpty()) {
        *error = QStringLiteral("scenario: no loggers");
        return std::nullopt;
    }
    // Serial numbers must be unique across loggers. The check runs after each entry parses, so the
    // error names the later duplicate's index.
    QSet<QString> serials;
    for (int i = 0; i < loggers.size(); ++i) {
        std::optional<ScenarioLogger> l = parseLogger(loggers[i].toObject(), i, error);
        if (!l)
            return std::nullopt;
        if (serials.contains(l->setup.serialNumber)) {
            *error =
                QStringLiteral("loggers[%1]: serial number %2 used twice").arg(i).arg(l->setup.serialNumber);
            return std::nullopt;
        }
        serials.insert(l->setup.serialNumber);
        scenario.loggers.append(*l);
    }
    return scenario;
}

bool ApplyFaults(Logger& logger, const QJsonObject& f, QString* error) {
    static const QStringList known = {
        QStringLiteral("reportedSerial"),        QStringLiteral("keypadBusySeconds"),
        QStringLiteral("clockInvalid"),          QStringLiteral("memoryBlocked"),
        QStringLiteral("systemFaults"),          QStringLiteral("sensorFaults"),
        QStringLiteral("settingsReadErrorPage"), QStringLiteral("failStore"),
        QStringLiteral("programmingWaits"),      QStringLiteral("acknowledgement"),
        QStringLiteral("slotHoldMinutes"),       QStringLiteral("corruptReads"),
        QStringLiteral("ringAdvanceChannel"),    QStringLiteral("lateReplies")};
    if (!onlyKeys(f, known, QStringLiteral("faults of %1").arg(logger.serialNumber()), error))
        return false;
    LoggerFaults& x = logger.faults();
    // An absent reportedSerial leaves an empty string.
    x.reportedSerial = f.value(QStringLiteral("reportedSerial")).toString();
    // The seconds become a deadline counted from when ApplyFaults runs. For example, 2.5 gives a
    // 2500 ms QDeadlineTimer; without the key, keypadBusyUntil keeps its value.
    if (f.contains(QStringLiteral("keypadBusySeconds")))
        x.keypadBusyUntil =
            QDeadlineTimer(qint64(f.value(QStringLiteral("keypadBusySeconds")).toDouble() * 1000));
    // Both settingsReadErrorPage and, below, ringAdvanceChannel default to -1 when absent.
    x.settingsReadErrorPage = f.value(QStringLiteral("settingsReadErrorPage")).toInt(-1);
    x.failStore = f.value(QStringLiteral("failStore")).toBool(false);
    x.programmingWaits = f.value(QStringLiteral("programmingWaits")).toInt(0);
    // Only the first character of acknowledgement is used: "ok" gives 'o'. An absent or empty
    // string gives '~'.
    const QString ack = f.value(QStringLiteral("acknowledgement")).toString(QStringLiteral("~"));
    x.acknowledgement = ack.isEmpty() ? '~' : char(ack[0].toLatin1());
    x.slotHoldMinutes = f.value(QStringLiteral("slotHoldMinutes")).toInt(x.slotHoldMinutes);
    x.ringAdvanceChannel = f.value(QStringLiteral("ringAdvanceChannel")).toInt(-1);
    // Corrupt-read entries are appended to whatever the list already holds. Missing channel, ring
    // or half read as 0, block defaults to -1 and times to 1.
    for (const QJsonValue& v : f.value(QStringLiteral("corruptReads")).toArray()) {
        const QJsonObject c = v.toObject();
        x.corruptReads.push_back(
            {c.value(QStringLiteral("channel")).toInt(), c.value(QStringLiteral("ring")).toInt(),
             c.value(QStringLiteral("half")).toInt(), c.value(QStringLiteral("block")).toInt(-1),
             c.value(QStringLiteral("times")).toInt(1)});
    }
    // systemFaults lists bit numbers 0 to 8 and others are dropped silently; [0, 3] gives 0x0009.
    // clockInvalid and memoryBlocked then add their named bits.
    quint16 system = 0;
    for (int bit : numbers(f.value(QStringLiteral("systemFaults"))))
        if (bit >= 0 && bit <= 8)
            system |= quint16(1 << bit);
    if (f.value(QStringLiteral("clockInvalid")).toBool(false))
        system |= 1 << SystemFault::ClockInvalid;
    if (f.value(QStringLiteral("memoryBlocked")).toBool(false))
        system |= 1 << SystemFault::MemoryBlocked;
    // The fault word is always set, so an empty faults object clears any system faults.
    logger.setSystemFaults(system);
    quint32 sensors = 0;
    // Sensor numbers 1 to 20 map to bits 0 to 19, and out-of-range numbers are ignored; [1, 5]
    // gives 0x11.
    for (int n : numbers(f.value(QStringLiteral("sensorFaults"))))
        if (n >= 1 && n <= 20)
            sensors |= 1u << (n - 1);
    logger.setSensorFaults(sensors);
    return true;
}

void ApplyLineFaults(FrameLayer& layer, const QJsonObject& f) {
    // Each lateReplies entry injects one delayed reply: the command byte, a delay in milliseconds
    // and a repeat count, which defaults to 1.
    for (const QJsonValue& v : f.value(QStringLiteral("lateReplies")).toArray()) {
        const QJsonObject late = v.toObject();
        layer.injectLateReply(quint8(late.value(QStringLiteral("command")).toInt()),
                              late.value(QStringLiteral("ms")).toInt(),
                              late.value(QStringLiteral("times")).toInt(1));
    }
}

} // namespace sim
