#pragma once

#include "sim/link/FrameResponder.h"
#include "sim/logger/EventRecords.h"
#include "sim/logger/HexRecordReceiver.h"
#include "sim/logger/LoggerClock.h"
#include "sim/logger/LoggerSetup.h"
#include "sim/logger/MemoryRing.h"
#include "sim/logger/SampleModel.h"
#include "sim/logger/SettingsMemory.h"

#include <QDeadlineTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

// A half-page read that the logger answers with a block whose checksum is wrong.
struct CorruptRead {
    int channel = 0; // memory channel 0..20
    int ring = 0;    // ring index of the page
    int half = 0;    // 0 first half, 1 second half
    int block = -1;  // block of the half (0..5) to spoil; -1 all of them
    int times = 1;   // reads answered so, from the first one on
};

// Faults injected on top of the transport's: what the logger itself does wrong on request.
struct LoggerFaults {
    QString reportedSerial;         // identify reports this serial number (empty: its own)
    QDeadlineTimer keypadBusyUntil; // answers 0xFA to everything until then (someone at its keypad)
    std::vector<CorruptRead> corruptReads;
    int ringAdvanceChannel = -1;    // once: after the first half of this channel's oldest page is
                                    // read, the ring moves on until that page is overwritten
    int settingsReadErrorPage = -1; // the settings page answered with status 1 (16: every page)
    bool failStore = false;         // uploads are refused at the store (status bit 1)
    int programmingWaits = 0;       // "wait" answers (255) before programming mode is granted
    char acknowledgement = '~';     // acceptance character for HEX records ('~' or '@')
    int slotHoldMinutes = 30;       // minutes an event stays in its slot until it is delivered
    std::chrono::milliseconds programmingIdleTimeout{60000}; // programming mode ends without input
};

// System fault bits of the status answer.
namespace SystemFault {
inline constexpr int MemoryBlocked = 2;
inline constexpr int ClockInvalid = 4;
} // namespace SystemFault

// A complete stand-in logger: identity, settings memory, clock, sensors with their readings and
// alarm states, mains monitoring, event slots, memory rings and event log; it answers every
// request frame a logger answers. Time moves only when advanced (by a runner or a test).
class Logger : public FrameResponder {
public:
    Logger(const LoggerSetup& setup, const QDateTime& wallNow);

    const LoggerSetup& setup() const { return setup_; }
    QString model() const { return setup_.model; }
    QString serialNumber() const { return setup_.serialNumber; }
    const SettingsMemory& settings() const { return settings_; }
    int sensorCount() const { return settings_.sensorCount(); }
    int powerChannels() const { return settings_.offsets().powerChannels; }

    // Clock.
    const LoggerClock& clock() const { return clock_; }
    // Runs the logger for a while of standard time: samples, alarms, mains, event deliveries.
    void advanceSeconds(qint64 seconds);
    // Sets the clock (as the keypad or command 19 would).
    void setClock(const QDateTime& wall);

    // Fills every active sensor's ring with about pagesPerSensor pages of samples ending now, the
    // newest page half full (more than 204 wraps the ring), and the event log with the alarm
    // crossings among them, without stepping through the time. For a logger that has not run yet.
    void preloadBacklog(int pagesPerSensor);
    // The same with what every sensor recorded over the last hours, at its own rate.
    void preloadHours(int hours);

    // Memory.
    const RecordRing& records(int sensorIndex) const { return *records_[size_t(sensorIndex)]; }
    const EventRing& eventLog() const { return *events_; }
    const MemoryRing& channel(int c) const;

    // Live state.
    double liveValue(int j) const;
    // Holds sensor j's reading steady at value from now on (a probe put into a calibration bath):
    // live values, samples and limit alarms all follow it.
    void holdReading(int j, double value);
    quint8 sensorState(int j) const; // bit 0 powered, bit 1 out of bounds, bit 2 in alarm
    quint8 mainsByte() const;        // bit p-1 condition of channel p, bit p+3 its fault
    quint8 systemAlarm() const { return systemAlarm_; }
    quint8 relayB() const { return relayB_; }
    void setMainsPresent(int channel, bool present); // channel 1..4; stops the automatic pattern
    const SensorEventSlots& sensorEvents(int j) const { return sensorSlots_[size_t(j)]; }
    const SensorEventSlots& powerEvents() const { return powerSlots_; }
    void setSensorEvent(int j, int k, const EventSlot& slot) { sensorSlots_[size_t(j)][size_t(k)] = slot; }
    void setPowerEvent(int k, const EventSlot& slot) { powerSlots_[size_t(k)] = slot; }

    // Faults reported in the status answer (and logged when they change).
    quint16 systemFaults() const;
    quint32 sensorFaults() const { return sensorFaults_; }
    void setSystemFaults(quint16 bits);
    void setSensorFaults(quint32 bits);
    void setClockInvalid(bool invalid);
    void setMemoryBlocked(bool blocked);
    LoggerFaults& faults() { return faults_; }

    // Settings upload.
    bool inProgrammingMode() const { return programming_; }
    bool lastStoreFailed() const { return storeFailed_; }
    int storedUploads() const { return storedUploads_; }

    // The logger's answer to one request frame.
    Reply respond(const QByteArray& frame) override;
    bool byteModeExpected() const override { return awaitingRepeat_; }
    bool rawInputExpected() const override;
    QByteArray consumeRaw(QByteArray& pending) override;

    // The answers, also usable without a frame (tests, benchmarks).
    QByteArray identifyAnswer() const;
    QByteArray statusAnswer() const;
    QByteArray pointerTableAnswer() const;

private:
    struct SensorState {
        SampleProfile profile;
        qint64 nextSample = 0; // standard minute
        bool out = false;      // outside its limits at the last evaluation
        qint64 outSince = 0;
        bool alarm = false;
        double last = 0;
    };
    struct MainsState {
        bool present = true;
        bool fault = false;
        qint64 absentSince = 0;
        bool automatic = true;
    };

    Reply answer(const QByteArray& data) const { return Reply{0xFC, data, false}; }
    Reply settingsPage(const QByteArray& frame) const;
    Reply halfPage(const QByteArray& frame);
    Reply request(const QByteArray& frame);
    Reply programmingRequest(const QByteArray& frame);
    Reply clockAndCode(const QByteArray& frame);
    bool codeMatches(const QByteArray& frame) const;

    void preload(const std::function<qint64(int rate)>& samplesFor);
    void alignSamples();
    void sample(int j, qint64 minute, std::vector<std::pair<qint64, LogSlot>>* collected);
    void evaluateLimits(int j, double value, qint64 minute,
                        std::vector<std::pair<qint64, LogSlot>>* collected);
    void stepMinute(qint64 minute);
    void log(const LogSlot& slot) { events_->append(slot.data()); }
    void raiseEvent(SensorEventSlots& slots, EventSlot e);
    EventSlot newEvent(qint64 minute) const;
    bool limitsOut(int j, double value, bool wasOut) const;
    void changeMains(int channel, bool present);
    void powerEvent(qint64 minute);
    void finishUpload();
    void fillUntilOldestMoves(int channel);

    LoggerSetup setup_;
    SettingsMemory settings_;
    LoggerClock clock_;
    qint64 powerUpMinute_ = 0;
    double pendingSeconds_ = 0;
    std::vector<SensorState> sensors_;
    std::array<MainsState, 4> mains_{};
    std::vector<std::unique_ptr<RecordRing>> records_;
    std::unique_ptr<EventRing> events_;
    std::array<SensorEventSlots, 20> sensorSlots_{};
    SensorEventSlots powerSlots_{};
    quint8 systemAlarm_ = 0;
    quint8 relayB_ = 0;
    quint16 systemFaultBits_ = 0;
    quint32 sensorFaults_ = 0;
    LoggerFaults faults_;

    // Programming mode and the HEX upload.
    bool awaitingRepeat_ = false;
    int waitsLeft_ = 0;
    bool programming_ = false;
    QDeadlineTimer programmingDeadline_;
    HexRecordReceiver receiver_;
    bool storeFailed_ = false;
    int storedUploads_ = 0;
};

} // namespace sim
