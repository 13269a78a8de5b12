#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

// The conditions that hold, from a snapshot of what the server writes: the live tables and the
// registrations, as read (docs/alarms.md, "Conditions"). Pure: the engine reads, this decides.
namespace alarms {

// A row of Systems_Info, with whether the server has written its live row (Systems_Current_Condition).
struct SystemRead {
    QString serial;
    QString name;
    bool used = false;
    QVariant online; // SyI_Online: 1 on line, 0 not answering, 2 programmed at its keypad; null: never read
    bool live = false;
};

// A row of Sensors_Info with its live row (Sensors_Current_Condition), when there is one.
struct SensorRead {
    QString serial;
    int number = 0;
    QString name;
    QVariant dbType; // SeI_Sensortype
    bool used = false;
    bool live = false;
    QVariant value, outOfBounds, notPowered, alarm;
};

// A row of Powermonitoring_Info with its live row (Powermonitoring_Current_Condit), when there is one.
struct PowerRead {
    QString serial;
    int number = 0;
    QString name;
    bool used = false;
    bool live = false;
    QVariant fault, condition;
};

// A row of Systems_Faults.
struct FaultRead {
    QString serial;
    int type = 0;
    QString info;
};

// The server as a station sees it through its ping rows.
struct ServerView {
    std::optional<bool> silent; // its pings unserved past the time-out; nothing: not known yet
    QDateTime servedAt;         // UTC: when this station last saw one served; invalid: never
};

struct Snapshot {
    QList<SystemRead> systems;
    QList<SensorRead> sensors;
    QList<PowerRead> power;
    QList<FaultRead> faults;
    ServerView server;
};

// A condition that holds now.
struct Condition {
    QString key;              // "sensor-out/SERIAL/4": unique on the database
    QString kind;             // alarms::kind
    QString serial;           // empty for server-silent
    std::optional<int> point; // the sensor or the power channel; none for the others
    QString text;             // "4. ΘΑΛΑΜΟΣ 1: Εκτός ορίων, 9,3 °C"
    QString value;            // "9,3 °C" for a sensor's; empty for none
    bool operator==(const Condition&) const = default;
};

// The conditions that hold, and what is not known: a source whose live row the server has not
// written (since its start empties the live tables) is neither a condition nor its end, so that an
// alarm outlives the server's restart instead of clearing and coming back as a new activation.
struct Evaluation {
    QList<Condition> conditions; // in key order
    QSet<QString> unknownKeys;   // the sensors' and the channels' conditions, the server's silence
    QSet<QString> unknownFaults; // the systems whose faults are not known (no live row of the system)
    QDateTime serverServedAt;    // as ServerView has it
    // Whether the state of the condition of this kind, system and key is known.
    bool known(const QString& kind, const QString& serial, const QString& key) const;
};

Evaluation Evaluate(const Snapshot& snapshot);

// The keys, as the alarms' rows keep them.
QString SensorKey(const QString& kind, const QString& serial, int sensor);
QString FaultKey(const QString& serial, int type, const QString& info);
QString MainsKey(const QString& serial, int channel);
QString OfflineKey(const QString& serial);

// The sensor of an alarm's source, for the audit trail's entry: a sensor's conditions and a
// sensor's fault (type 1) name one; the others none.
std::optional<int> SensorOfSource(const QString& kind, std::optional<int> point);

} // namespace alarms
