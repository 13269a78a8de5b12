/*
 * Builds the simulated logger's binary event records: nine-byte log slots and the fixed-size
 * answers that list pending sensor and power events. slot fills K, D1 and D2, then the wall-clock
 * stamp and summer flag that LoggerClock gives for a standard-time second count. The encoders pack
 * each event slot behind a flags byte.
 */
#include "sim/logger/EventRecords.h"

#include "sim/logger/LoggerClock.h"
#include "sim/logger/ValueEncoders.h"

namespace sim {

namespace {

LogSlot slot(quint8 kind, quint8 d1, quint8 d2, qint64 standardSeconds) {
    LogSlot s{};
    s[0] = char(kind);
    s[1] = char(d1);
    s[2] = char(d2);
    // The stamp fills bytes 3 to 7, before the flag at byte 8.
    WriteTimeStamp(s.data() + 3, LoggerClock::WallAt(standardSeconds));
    s[8] = LoggerClock::SummerAt(standardSeconds) ? 1 : 0;
    return s;
}

void writeWhen(char* at, const EventSlot& e) {
    if (e.counter)
        WriteLe32(at, e.count);
    else
        WritePackedTimeStamp(at, e.time);
}

} // namespace

LogSlot SensorReadingEvent(int sensorIndex, bool inAlarm, double value, qint64 standardSeconds) {
    const quint16 tenths = TenthsWord(value);
    // Sensor 5 in alarm gives K = 0x05 | 0x20 = 0x25; indexes above 31 wrap.
    return slot(quint8((sensorIndex & 0x1F) | (inAlarm ? 0x20 : 0)), quint8(tenths >> 8), quint8(tenths),
                standardSeconds);
}

LogSlot SystemConditionEvent(quint8 condition, qint64 standardSeconds) {
    return slot(0x40, condition, 0, standardSeconds);
}

LogSlot SensorFaultsEvent(quint32 sensorBits, qint64 standardSeconds) {
    // sensorBits 0x10003 gives K 0x61, D1 0x00, D2 0x03.
    return slot(quint8(0x60 | ((sensorBits >> 16) & 0x0F)), quint8(sensorBits >> 8), quint8(sensorBits),
                standardSeconds);
}

LogSlot SystemFaultsEvent(quint16 faultBits, qint64 standardSeconds) {
    // Low byte first here, unlike the sensor faults.
    return slot(0x7C, quint8(faultBits), quint8(faultBits >> 8), standardSeconds);
}

LogSlot SystemHappeningEvent(quint8 what, quint8 detail, qint64 standardSeconds) {
    return slot(0x78, what, detail, standardSeconds);
}

LogSlot NotificationEvent(int telephone, int sensorIndex, quint8 outcome, qint64 standardSeconds) {
    // Telephone 2, sensor 7: (2 << 5) | 7 = 0x47.
    return slot(0x70, quint8(((telephone & 7) << 5) | (sensorIndex & 31)), outcome, standardSeconds);
}

QByteArray EncodeSensorEvents(const std::array<SensorEventSlots, 20>& slots) {
    QByteArray out(20 * 13, '\0');
    for (int n = 0; n < 20; ++n) {
        char* block = out.data() + 13 * n;
        // Bit k: event k present; bit 2 + k: out of limits; bit 4 + k: counter instead of time
        // stamp.
        quint8 flags = 0;
        for (int k = 0; k < 2; ++k) {
            const EventSlot& e = slots[size_t(n)][size_t(k)];
            if (!e.present)
                continue;
            flags |= quint8(1 << k);
            if (e.type)
                flags |= quint8(4 << k);
            if (e.counter)
                flags |= quint8(16 << k);
            // Event k starts at 1 + 6k: four bytes of counter or time, then two of value, so 13
            // bytes per sensor.
            writeWhen(block + 1 + 6 * k, e);
            WriteTenths(block + 5 + 6 * k, e.value);
        }
        block[0] = char(flags);
    }
    return out;
}

QByteArray EncodePowerEvents(const SensorEventSlots& slots) {
    QByteArray out(11, '\0');
    quint8 flags = 0;
    for (int k = 0; k < 2; ++k) {
        const EventSlot& e = slots[size_t(k)];
        if (!e.present)
            continue;
        flags |= quint8(1 << k);
        if (e.counter)
            flags |= quint8(16 << k);
        writeWhen(out.data() + 1 + 5 * k, e);
        // Five bytes per event here: four of counter or time, then the condition, with no type
        // bit.
        out[5 + 5 * k] = char(e.condition);
    }
    out[0] = char(flags);
    return out;
}

} // namespace sim
