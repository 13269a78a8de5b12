/*
 * Builds ready-made logger setups for the simulator. Three local helpers each fill one
 * SensorSetup: a temperature probe (type 2), a contact (type 3) or a 4-20 mA loop input. The two
 * factories assemble a whole LoggerSetup from them, and every field they leave alone keeps its
 * default from LoggerSetup.h. The sensors vector is positional: BuildImage gives entry j to input
 * j and marks inputs past its end inactive, so the order of the list fixes which input each sensor
 * sits on.
 */
#include "sim/logger/LoggerSetup.h"

namespace sim {

namespace {

// Both limits are checked: minUsed is switched on here and maxUsed is on by default. level is the
// reading the sensor's samples swing around.
SensorSetup probe(const QString& name, double level, float minLimit, float maxLimit, int rate) {
    SensorSetup s;
    s.type = 2;
    s.name = name;
    s.level = level;
    s.minUsed = true;
    s.minLimit = minLimit;
    s.maxLimit = maxLimit;
    s.recordingRate = rate;
    return s;
}

// A contact leaves level at NaN and keeps the default limits. Its alarm comes from alarmOnOpen,
// which BuildImage turns into the max-used flag. Its out-of-limits delay is 2 minutes instead of
// the default 5.
SensorSetup contact(const QString& name, bool alarmOnOpen, int rate) {
    SensorSetup s;
    s.type = 3;
    s.name = name;
    s.alarmOnOpen = alarmOnOpen;
    s.maxUsed = false;
    s.recordingRate = rate;
    s.outOfLimitsDelay = 2;
    return s;
}

SensorSetup loop(quint8 type, const QString& name, double level, float minLimit, float maxLimit, float r4,
                 float r20, int rate) {
    // Starts from a probe so limits and level are set the same way, then sets the type and the 4
    // and 20 mA readings; for r4 -20 and r20 80 BuildImage stores a slope of 6.25 per mA and an
    // offset of -45.
    SensorSetup s = probe(name, level, minLimit, maxLimit, rate);
    s.type = type;
    s.reading4mA = r4;
    s.reading20mA = r20;
    return s;
}

} // namespace

LoggerSetup LoggerSetup::TwentySensor(const QString& serialNumber, const QString& model) {
    LoggerSetup l;
    l.model = model;
    l.serialNumber = serialNumber;
    l.systemName = QStringLiteral("ΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ");
    l.voltageNames = {QStringLiteral("ΚΤΗΡΙΟ"), QStringLiteral("ΨΥΓΕΙΟ"), QStringLiteral("ΕΡΓΑΣΤΗΡΙΟ")};
    l.powerMode = 2;
    l.telephones = {QStringLiteral("2101234567"), QStringLiteral("6971234567")};
    // Digital inputs 1..10: temperature probes and two contacts; a few sit close to a limit.
    l.sensors = {
        probe(QStringLiteral("ΨΥΓΕΙΟ 1"), 4.0, 0, 8, 5),
        probe(QStringLiteral("ΨΥΓΕΙΟ 2"), 5.5, 0, 7, 5),
        probe(QStringLiteral("ΚΑΤΑΨΥΚΤΗΣ 1"), -20.0, -30, -15, 10),
        probe(QStringLiteral("ΚΑΤΑΨΥΚΤΗΣ 2"), -18.5, -30, -17, 10),
        contact(QStringLiteral("ΕΙΣΟΔΟΣ"), true, 1),
        contact(QStringLiteral("ΑΠΟΘΗΚΗ"), false, 1),
        probe(QStringLiteral("ΕΠΩΑΣΤΗΡΑΣ 1"), 37.0, 35.5, 38.5, 5),
        probe(QStringLiteral("ΕΡΓΑΣΤΗΡΙΟ"), 22.0, 16, 28, 15),
        probe(QStringLiteral("ΣΥΝΤΗΡΗΣΗ"), 2.0, -1, 6, 10),
        probe(QStringLiteral("ΚΛΙΒΑΝΟΣ"), 60.0, 50, 70, 15),
        // Analog inputs 11..20: 4-20 mA transmitters.
        loop(0, QStringLiteral("ΑΙΘΟΥΣΑ"), 21.0, 17, 25, -20, 80, 15),
        loop(1, QStringLiteral("ΑΙΘΟΥΣΑ"), 55.0, 30, 66, 0, 100, 15),
        loop(13, QStringLiteral("ΕΠΩΑΣΤΗΡΑΣ 2"), 5.0, 4.5, 5.5, 0, 20, 5),
        loop(5, QStringLiteral("ΔΕΞΑΜΕΝΗ"), 2.5, 1.5, 3.5, 0, 10, 15),
        loop(18, QStringLiteral("ΝΕΡΟ"), 7.0, 6.0, 8.0, 0, 14, 15),
        loop(6, QStringLiteral("ΚΤΗΡΙΟ"), 1013.0, 950, 1050, 800, 1200, 30),
        loop(14, QStringLiteral("CLEAN ROOM"), 20.9, 19.5, 23.5, 0, 25, 15),
        loop(17, QStringLiteral("ΟΡΟΦΟΣ 2"), 300.0, 0, 1000, 0, 1500, 15),
        loop(19, QStringLiteral("ΑΠΟΘΗΚΗ"), 400.0, 0, 1000, 0, 1600, 15),
        loop(16, QStringLiteral("ΥΓΡΟΥ ΑΖΩΤΟΥ"), 50.0, 20, 90, 0, 100, 60),
    };
    return l;
}

LoggerSetup LoggerSetup::EightSensor(const QString& serialNumber, const QString& model) {
    LoggerSetup l;
    l.model = model;
    l.serialNumber = serialNumber;
    // Both versions are below the struct defaults; softwareVersion also picks the checksum rule in
    // SettingsMemory.
    l.softwareVersion = QStringLiteral("1.28");
    l.hardwareVersion = QStringLiteral("1.4");
    l.systemName = QStringLiteral("ΚΑΤΑΣΤΗΜΑ");
    l.voltageNames = {QStringLiteral("ΚΤΗΡΙΟ")};
    l.powerMode = 1;
    l.telephones = {QStringLiteral("2310123456")};
    l.sensors = {
        probe(QStringLiteral("ΨΥΓΕΙΟ"), 4.5, 0, 7, 5),
        probe(QStringLiteral("ΚΑΤΑΨΥΞΗ"), -19.0, -30, -17, 10),
        contact(QStringLiteral("ΕΙΣΟΔΟΣ"), true, 1),
        probe(QStringLiteral("ΑΠΟΘΗΚΗ"), 18.0, 10, 25, 15),
        loop(0, QStringLiteral("ΚΑΤΑΣΤΗΜΑ"), 22.0, 18, 26, -20, 80, 15),
        loop(1, QStringLiteral("ΚΑΤΑΣΤΗΜΑ"), 50.0, 30, 70, 0, 100, 15),
        loop(5, QStringLiteral("ΔΕΞΑΜΕΝΗ"), 2.5, 1.5, 3.5, 0, 10, 15),
        loop(19, QStringLiteral("ΑΠΟΘΗΚΗ"), 400.0, 0, 1000, 0, 1600, 15),
    };
    return l;
}

} // namespace sim
