/*
 * Turns one snapshot of the rows the server keeps live into an Evaluation: the conditions that
 * hold now, each with its alarm key, source, text and value, and the keys or serial numbers whose
 * state cannot be told because their live data is missing. Only systems in use count, and sensors,
 * power channels and faults of other systems are skipped. The key functions give every alarm a
 * stable identity, and the tick matches rows with conditions by it. It leaves a row whose key is
 * unknown as it was instead of clearing it. The result is sorted by key with duplicates removed.
 */
#include "alarms/Conditions.h"

#include "alarms/AlarmWords.h"
#include "db/RowTexts.h"
#include "db/SensorTypes.h"

#include <QHash>

#include <algorithm>

namespace alarms {

namespace {

// A live flag that is set; a null (a column the server left empty) is not.
bool set(const QVariant& flag) {
    // Only an exact 1 counts: null, 0 or any other number such as 2 is not set.
    return !flag.isNull() && flag.toInt() == 1;
}

// "4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C"; without a value, the part before it.
QString withValue(const QString& what, const QString& value) {
    // With value "9,3 °C" the text becomes "…: Εκτός ορίων, 9,3 °C"; with an empty value no
    // trailing comma is added.
    return value.isEmpty() ? what : what + QStringLiteral(", ") + value;
}

// A power channel as operators name it: "2. ΓΕΝΙΚΗ ΠΑΡΟΧΗ", or "Τροφοδοσία 2" when it has no name.
QString channelLabel(int number, const QString& name) {
    // A name of only spaces counts as none: channel 2 named "  " becomes "Τροφοδοσία 2".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Τροφοδοσία %1").arg(number)
                             : QStringLiteral("%1. %2").arg(number).arg(trimmed);
}

QString systemLabel(const SystemRead& s) {
    const QString name = s.name.trimmed();
    // A system without a name is shown by its serial number.
    return name.isEmpty() ? s.serial : name;
}

void sensorConditions(const SensorRead& s, Evaluation& out) {
    // Pointers to members let one loop treat the three sensor flags alike, each with its own kind
    // and key.
    static const QList<std::pair<QString, QVariant SensorRead::*>> kinds = {
        {kind::SensorOut, &SensorRead::outOfBounds},
        {kind::SensorAlarm, &SensorRead::alarm},
        {kind::SensorUnpowered, &SensorRead::notPowered},
    };
    const db::SensorType type = db::sensorTypeOf(s.dbType);
    for (const auto& [k, flag] : kinds) {
        const QString key = SensorKey(k, s.serial, s.number);
        // A sensor without a live row marks all three of its keys unknown, so alarms already
        // active for it are kept instead of cleared.
        if (!s.live) {
            out.unknownKeys.insert(key);
            continue;
        }
        if (!set(s.*flag))
            continue;
        // A sensor without power reads nothing worth showing.
        const QString value =
            k == kind::SensorUnpowered || s.value.isNull() ? QString() : db::valueText(s.value, type);
        out.conditions.append(
            {key, k, s.serial, s.number,
             withValue(db::sensorLabel(s.number, s.name) + QStringLiteral(": ") + KindWords(k), value),
             value});
    }
}

void powerCondition(const PowerRead& p, Evaluation& out) {
    const QString key = MainsKey(p.serial, p.number);
    if (!p.live) {
        out.unknownKeys.insert(key);
        return;
    }
    // Mains counts as lost only on an explicit 0; a null condition is not taken as a loss, though
    // the fault flag alone still raises the condition.
    const bool lost = !p.condition.isNull() && p.condition.toInt() == 0;
    if (lost || set(p.fault))
        out.conditions.append({key, kind::Mains, p.serial, p.number,
                               channelLabel(p.number, p.name) + QStringLiteral(": ") + KindWords(kind::Mains),
                               QString()});
}

void offlineCondition(const SystemRead& s, Evaluation& out) {
    const QString key = OfflineKey(s.serial);
    // A null online column means the state is unknown, not offline, so an existing offline alarm
    // stays as it was.
    if (s.online.isNull()) {
        out.unknownKeys.insert(key);
        return;
    }
    const int online = s.online.toInt();
    // Anything but 1 is offline: 0 plainly, and 2 with the keypad note added.
    if (online == 1)
        return;
    QString text = systemLabel(s) + QStringLiteral(": ") + KindWords(kind::Offline);
    // Someone at its keypad: the logger answers nothing else meanwhile, and the operator should know why.
    if (online == 2)
        text += QStringLiteral(" (προγραμματίζεται από το πληκτρολόγιό του)");
    out.conditions.append({key, kind::Offline, s.serial, std::nullopt, text, QString()});
}

} // namespace

QString SensorKey(const QString& kind, const QString& serial, int sensor) {
    // SensorKey("sensor-out", "X", 4) gives "sensor-out/X/4", so the same sensor has a different
    // key for each of its three kinds.
    return QStringLiteral("%1/%2/%3").arg(kind, serial).arg(sensor);
}

QString FaultKey(const QString& serial, int type, const QString& info) {
    // The fault's info text is part of the key, so two faults of one type on one system are
    // separate alarms: "fault/X/1/4" and "fault/X/1/5".
    return QStringLiteral("%1/%2/%3/%4").arg(kind::Fault, serial).arg(type).arg(info);
}

QString MainsKey(const QString& serial, int channel) {
    return QStringLiteral("%1/%2/%3").arg(kind::Mains, serial).arg(channel);
}

QString OfflineKey(const QString& serial) {
    return kind::Offline + u'/' + serial;
}

std::optional<int> SensorOfSource(const QString& k, std::optional<int> point) {
    // The point of a mains alarm is a power channel and an offline alarm has none, so only sensor
    // kinds and faults yield a sensor number.
    return k == kind::SensorOut || k == kind::SensorAlarm || k == kind::SensorUnpowered || k == kind::Fault
               ? point
               : std::nullopt;
}

bool Evaluation::known(const QString& k, const QString& serial, const QString& key) const {
    // Fault keys contain info text that cannot be known in advance, so their knowledge is tracked
    // per system serial; every other kind is tracked per key.
    return k == kind::Fault ? !unknownFaults.contains(serial) : !unknownKeys.contains(key);
}

Evaluation Evaluate(const Snapshot& snapshot) {
    Evaluation out;
    QHash<QString, const SystemRead*> inUse;
    for (const SystemRead& s : snapshot.systems) {
        if (!s.used)
            continue;
        // Indexed by serial so the loops below can skip rows of systems that are not in use.
        inUse.insert(s.serial, &s);
        offlineCondition(s, out);
        // A system without a live row has unknown faults, so its existing fault alarms are not
        // cleared.
        if (!s.live)
            out.unknownFaults.insert(s.serial);
    }
    // Names are collected for every sensor of a system in use, including unused ones, so a fault
    // can still name its sensor.
    QHash<QString, QHash<int, QString>> sensorNames;
    for (const SensorRead& s : snapshot.sensors) {
        if (!inUse.contains(s.serial))
            continue;
        sensorNames[s.serial].insert(s.number, s.name);
        if (s.used)
            sensorConditions(s, out);
    }
    for (const PowerRead& p : snapshot.power) {
        if (p.used && inUse.contains(p.serial))
            powerCondition(p, out);
    }
    for (const FaultRead& f : snapshot.faults) {
        const SystemRead* system = inUse.value(f.serial);
        // The faults of a system whose live row is not there are from before the server's start.
        if (!system || !system->live)
            continue;
        const QString info = f.info.trimmed();
        bool numbered = false;
        const int sensor = info.toInt(&numbered);
        // Only a type 1 fault whose info reads as a whole number points at a sensor: info " 4 "
        // gives point 4, while "A" gives none.
        const std::optional<int> point = f.type == 1 && numbered ? std::optional(sensor) : std::nullopt;
        out.conditions.append(
            {FaultKey(f.serial, f.type, info), kind::Fault, f.serial, point,
             db::faultText(f.type, info, point ? sensorNames[f.serial].value(sensor) : QString()),
             QString()});
    }
    out.serverServedAt = snapshot.server.servedAt;
    // An empty optional means silence cannot be told and the alarm is marked unknown; true raises
    // a condition whose key is the kind itself; false raises nothing.
    if (!snapshot.server.silent)
        out.unknownKeys.insert(kind::ServerSilent);
    else if (*snapshot.server.silent)
        out.conditions.append({kind::ServerSilent, kind::ServerSilent, QString(), std::nullopt,
                               KindWords(kind::ServerSilent), QString()});
    // Sorting puts equal keys next to each other, which std::unique needs, since it removes only
    // adjacent repeats and keeps the first of each.
    std::sort(out.conditions.begin(), out.conditions.end(),
              [](const Condition& a, const Condition& b) { return a.key < b.key; });
    // The same fault twice (the server never writes it so): one condition.
    out.conditions.erase(std::unique(out.conditions.begin(), out.conditions.end(),
                                     [](const Condition& a, const Condition& b) { return a.key == b.key; }),
                         out.conditions.end());
    return out;
}

} // namespace alarms
