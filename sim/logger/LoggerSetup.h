#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <vector>

namespace sim {

// How one sensor input of a simulated logger is set up.
struct SensorSetup {
    bool active = true;
    quint8 type = 0; // type code 0..22; digital inputs take 2, 3 or 4
    QString name;
    // Limits (analog and temperature inputs); contact inputs use alarmOnOpen / alarmOnClosed.
    bool maxUsed = true;
    bool minUsed = false;
    float maxLimit = 100;
    float minLimit = 0;
    bool alarmOnOpen = false;
    bool alarmOnClosed = false;
    float deviation = 0;
    float hysteresis = 0.5f;
    int outOfLimitsDelay = 5; // minutes
    int recordingRate = 15;   // minutes
    bool logLeaving = true;
    bool logReturning = true;
    bool messages = true;
    // The sensor's typical reading (NaN: the usual one of its type); the readings swing around it.
    double level = std::numeric_limits<double>::quiet_NaN();
    // Analog inputs: the readings at 4 mA and at 20 mA.
    float reading4mA = 0;
    float reading20mA = 100;
};

// How a simulated logger is set up: its identity and the settings it starts with.
struct LoggerSetup {
    QString model = QStringLiteral("VALCORIN-1F");
    QString serialNumber = QStringLiteral("VC1F00001");
    QString softwareVersion = QStringLiteral("1.30");
    QString hardwareVersion = QStringLiteral("2.1");
    int systemNumber = 1;
    QString securityCode = QStringLiteral("1234");
    QString entryCode = QStringLiteral("4321");
    QString systemName;
    QStringList voltageNames; // monitored voltages 1..3
    int powerMode = 1;        // monitored voltages besides the supply: 0..3 (0..1 for eight sensors)
    int outageDelay = 10;     // minutes
    bool logPowerEvents = true;
    bool powerMessages = true;
    int bypassHours = 2;
    int zq2Supply = 0; // twenty-sensor models without a bypass duration: 0 = 5 V, 1 = 12 V
    int ringCount = 5;
    QStringList telephones;
    std::vector<SensorSetup> sensors; // one per input of the layout
    quint32 firstPageSerial = 1;      // serial number of the first page of every memory ring

    // A complete twenty-sensor ("VALCORIN-1…") or eight-sensor ("VALCORIN-2") logger as it might
    // stand on a site: a mix of temperature probes, contacts and 4-20 mA transmitters, named.
    static LoggerSetup TwentySensor(const QString& serialNumber,
                                    const QString& model = QStringLiteral("VALCORIN-1F"));
    static LoggerSetup EightSensor(const QString& serialNumber,
                                   const QString& model = QStringLiteral("VALCORIN-2"));
};

} // namespace sim
