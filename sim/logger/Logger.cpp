/*
 * Simulates a data logger that answers request frames, with time that moves only through
 * advanceSeconds. The constructor builds settings from the setup, 20 sensor rings, an event ring
 * and one seeded sample profile per sensor. advanceSeconds runs stepMinute for each minute it
 * crosses, which drives the mains outage pattern, power faults, sampling, limit alarms and
 * event-slot delivery. respond dispatches on a frame's first byte. Once programming mode is
 * granted, raw input goes through consumeRaw to the HEX receiver, and finishUpload swaps in the
 * uploaded settings. LoggerFaults bend individual answers.
 */
#include "sim/logger/Logger.h"

#include "codec/CodePage1253.h"
#include "codec/Commands.h"
#include "codec/ValueDecoders.h"
#include "sim/logger/NameCoding.h"
#include "sim/logger/ValueEncoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace command = devlink::command;

using registry::SensorRecord::FlagLogLeaving;
using registry::SensorRecord::FlagLogReturning;
using registry::SensorRecord::FlagMaxUsed;
using registry::SensorRecord::FlagMessages;
using registry::SensorRecord::FlagMinUsed;

namespace {

// Samples in a page without block breaks: 15 in the header block, 17 in each of the other 11.
constexpr int SamplesPerPage = 15 + 11 * 17;

// Outcome of a delivered notification in the event log (kind 25, D2).
constexpr quint8 NotificationDelivered = 1;

// The text is cut to width-1 bytes, so the zero-filled buffer always keeps at least one
// terminating zero in the field.
void putText(QByteArray& data, int at, int width, const QString& text) {
    const QByteArray bytes = base::ToCp1253(text).left(width - 1);
    std::memcpy(data.data() + at, bytes.constData(), size_t(bytes.size()));
}

} // namespace

Logger::Logger(const LoggerSetup& setup, const QDateTime& wallNow)
    : setup_(setup)
    , settings_(setup.model, setup.softwareVersion, SettingsMemory::BuildImage(setup))
    , receiver_(registry::ImageSize) {
    clock_.setWall(wallNow);
    // This minute is the base for the counter that newEvent reports while the clock is flagged
    // invalid.
    powerUpMinute_ = clock_.standardMinute();
    for (int c = 0; c < 20; ++c)
        records_.push_back(std::make_unique<RecordRing>(setup.firstPageSerial));
    events_ = std::make_unique<EventRing>(setup.firstPageSerial);
    const quint64 seed = StableSeed(setup.serialNumber);
    sensors_.resize(size_t(sensorCount()));
    for (int j = 0; j < sensorCount(); ++j) {
        // Sensors beyond those listed in the setup get a NaN level. Each profile's seed is derived
        // from the serial number and the sensor index, so runs repeat.
        const double level = j < int(setup.sensors.size()) ? setup.sensors[size_t(j)].level
                                                           : std::numeric_limits<double>::quiet_NaN();
        sensors_[size_t(j)].profile =
            SampleProfile::ForType(settings_.sensorType(j), level, seed * 31 + quint64(j));
    }
    // The first samples are placed before the power-up event is logged, so a fresh logger already
    // knows when each sensor records next.
    alignSamples();
    log(SystemHappeningEvent(Happening::PowerUp, 0, clock_.standardSeconds()));
}

const MemoryRing& Logger::channel(int c) const {
    if (c == EventLogChannel)
        return *events_;
    // Any c other than EventLogChannel indexes records_ directly, so it must be a sensor ring
    // index.
    return *records_[size_t(c)];
}

// ---- time ----

void Logger::alignSamples() {
    const qint64 now = clock_.standardMinute();
    for (int j = 0; j < sensorCount(); ++j) {
        const int rate = settings_.recordingRate(j);
        // The next sample falls on the next multiple of rate strictly after now: now 125 or 120
        // with rate 10 both give 130.
        sensors_[size_t(j)].nextSample = LoggerClock::floorDiv(now, rate) * rate + rate;
    }
}

void Logger::advanceSeconds(qint64 seconds) {
    if (seconds <= 0)
        return;
    const qint64 target = clock_.standardSeconds() + seconds;
    // Each whole minute crossed is stepped with the clock set to its start. From minute 2 with
    // target 350 s, minutes 3, 4 and 5 run at 180, 240 and 300 s, and then the clock lands on 350.
    for (qint64 m = clock_.standardMinute() + 1; m <= LoggerClock::floorDiv(target, 60); ++m) {
        clock_.setStandardSeconds(m * 60);
        stepMinute(m);
    }
    clock_.setStandardSeconds(target);
}

void Logger::setClock(const QDateTime& wall) {
    clock_.setWall(wall);
    alignSamples();
    log(SystemHappeningEvent(Happening::ClockSet, 0, clock_.standardSeconds()));
}

void Logger::stepMinute(qint64 minute) {
    // Mains: the monitored voltages drop out now and then for twenty minutes after 13:00.
    const qint64 day = LoggerClock::floorDiv(minute, 1440);
    const qint64 minuteOfDay = minute - day * 1440;
    // Channel 1 never follows the automatic pattern. Each later channel has its own daily hash, so
    // its outage days differ.
    for (int p = 2; p <= powerChannels(); ++p) {
        MainsState& ms = mains_[size_t(p - 1)];
        if (!ms.automatic)
            continue;
        // On about a quarter of days this drops the channel for minutes 780..799, standard time
        // 13:00 to 13:19. changeMains runs only when the state actually flips.
        const bool outage = Hash01(StableSeed(setup_.serialNumber, quint64(p)), day) < 0.25 &&
                            minuteOfDay >= 780 && minuteOfDay < 800;
        if (outage == ms.present)
            changeMains(p, !outage);
    }
    const int delay = settings_.outageDelay();
    for (int p = 1; p <= powerChannels(); ++p) {
        MainsState& ms = mains_[size_t(p - 1)];
        // A channel absent for outageDelay minutes turns into a fault once. Its return clears the
        // fault in changeMains.
        if (!ms.present && !ms.fault && minute - ms.absentSince >= delay) {
            ms.fault = true;
            powerEvent(minute);
        }
    }
    for (int j = 0; j < sensorCount(); ++j) {
        if (!settings_.sensorActive(j))
            continue;
        const int rate = settings_.recordingRate(j);
        SensorState& s = sensors_[size_t(j)];
        // This catches up every sample due by this minute, which matters after the rate changed or
        // the clock was set back.
        while (s.nextSample <= minute) {
            sample(j, s.nextSample, nullptr);
            s.nextSample += rate;
        }
    }
    // Delivered notifications leave their slots.
    for (int j = 0; j < 20; ++j) {
        SensorEventSlots& slots = sensorSlots_[size_t(j)];
        // When slot 0's hold ends, slot 1 moves up. Only sensor slots leave a delivery record in
        // the event log; power slots just shift.
        if (slots[0].present && slots[0].clearAt <= minute) {
            log(NotificationEvent(0, j, NotificationDelivered, minute * 60));
            slots[0] = slots[1];
            slots[1] = EventSlot{};
        }
    }
    if (powerSlots_[0].present && powerSlots_[0].clearAt <= minute) {
        powerSlots_[0] = powerSlots_[1];
        powerSlots_[1] = EventSlot{};
    }
}

void Logger::sample(int j, qint64 minute, std::vector<std::pair<qint64, LogSlot>>* collected) {
    SensorState& s = sensors_[size_t(j)];
    // The stored and evaluated value includes the sensor's configured deviation on top of the
    // profile.
    const double value = s.profile.valueAt(minute) + settings_.deviation(j);
    records_[size_t(j)]->append(minute, value, settings_.recordingRate(j));
    s.last = value;
    evaluateLimits(j, value, minute, collected);
}

bool Logger::limitsOut(int j, double value, bool wasOut) const {
    const bool maxUsed = settings_.flag(j, FlagMaxUsed);
    const bool minUsed = settings_.flag(j, FlagMinUsed);
    if (registry::IsContactType(settings_.sensorType(j))) {
        // For contacts, a min limit means out when the contact is closed. Otherwise a max limit
        // means out when it is open.
        const bool open = value >= 0.5;
        return minUsed ? !open : (maxUsed && open);
    }
    // Hysteresis applies only while already out, which widens the way back. With max 30 and
    // hysteresis 0.5, the sensor stays out above 29.5. A negative hysteresis counts as zero.
    const double h = wasOut ? std::max(0.0f, settings_.hysteresis(j)) : 0.0;
    return (maxUsed && value > settings_.maxLimit(j) - h) || (minUsed && value < settings_.minLimit(j) + h);
}

void Logger::evaluateLimits(int j, double value, qint64 minute,
                            std::vector<std::pair<qint64, LogSlot>>* collected) {
    SensorState& s = sensors_[size_t(j)];
    // During preload, readings go into collected for later sorting instead of straight into the
    // log.
    auto record = [&](const LogSlot& slot) {
        if (collected)
            collected->emplace_back(minute, slot);
        else
            log(slot);
    };
    auto message = [&](bool type) {
        // Preload never raises messages, and neither does a sensor without the messages flag.
        if (collected || !settings_.flag(j, FlagMessages))
            return;
        EventSlot e = newEvent(minute);
        e.type = type;
        e.value = value;
        raiseEvent(sensorSlots_[size_t(j)], e);
    };
    const bool out = limitsOut(j, value, s.out);
    // Leaving and returning are each logged once, at the transition. Returning also ends an alarm
    // and announces it.
    if (out != s.out) {
        s.out = out;
        s.outSince = minute;
        if (out && settings_.flag(j, FlagLogLeaving))
            record(SensorReadingEvent(j, true, value, minute * 60));
        if (!out && settings_.flag(j, FlagLogReturning))
            record(SensorReadingEvent(j, false, value, minute * 60));
        if (!out && s.alarm) {
            s.alarm = false;
            message(false);
        }
    }
    // The alarm starts once outOfLimitsDelay minutes have passed since leaving. With delay 15 and
    // leaving at minute 100, it starts at the first evaluation from minute 115. With delay 0, it
    // starts on the leaving sample itself.
    if (out && !s.alarm && minute - s.outSince >= settings_.outOfLimitsDelay(j)) {
        s.alarm = true;
        message(true);
    }
}

EventSlot Logger::newEvent(qint64 minute) const {
    EventSlot e;
    e.present = true;
    // While the clock is flagged invalid, an event carries minutes since power-up instead of a
    // wall time.
    if (systemFaults() & (1 << SystemFault::ClockInvalid)) {
        e.counter = true;
        e.count = quint32(std::max<qint64>(0, minute - powerUpMinute_));
    } else {
        e.time = LoggerClock::WallAt(minute * 60);
    }
    // The event leaves its slot after slotHoldMinutes, and after at least one minute: at minute
    // 600 with 30, that is minute 630.
    e.clearAt = minute + std::max(1, faults_.slotHoldMinutes);
    return e;
}

void Logger::raiseEvent(SensorEventSlots& slots, EventSlot e) {
    if (!slots[0].present) {
        slots[0] = e;
    } else if (!slots[1].present) {
        // A second event clears at least one minute after the first, so the slots empty in order.
        e.clearAt = std::max(e.clearAt, slots[0].clearAt + 1);
        slots[1] = e;
    } else {
        // With both slots full, the oldest event is dropped.
        slots[0] = slots[1];
        slots[1] = e;
    }
}

void Logger::preloadBacklog(int pagesPerSensor) {
    // The newest of the pages is the one being written, about half full.
    const qint64 samples = std::max<qint64>(0, qint64(pagesPerSensor) * SamplesPerPage - SamplesPerPage / 2);
    preload([samples](int) { return samples; });
}

void Logger::preloadHours(int hours) {
    // A rate of 0 gives no samples. 24 hours at rate 10 gives 144.
    preload([hours](int rate) { return rate > 0 ? qint64(hours) * 60 / rate : 0; });
}

void Logger::preload(const std::function<qint64(int rate)>& samplesFor) {
    // The rings are rebuilt empty, so the constructor's power-up record and any earlier data are
    // discarded.
    for (auto& ring : records_)
        ring = std::make_unique<RecordRing>(setup_.firstPageSerial);
    events_ = std::make_unique<EventRing>(setup_.firstPageSerial);
    const qint64 now = clock_.standardMinute();
    qint64 earliest = now;
    std::vector<std::pair<qint64, LogSlot>> collected;
    for (int j = 0; j < sensorCount(); ++j) {
        const int rate = settings_.recordingRate(j);
        const qint64 samples = samplesFor(rate);
        if (!settings_.sensorActive(j) || samples <= 0)
            continue;
        SensorState& s = sensors_[size_t(j)];
        // The last sample lies on the rate boundary at or before now. The first lies samples-1
        // steps earlier.
        const qint64 last = LoggerClock::floorDiv(now, rate) * rate;
        const qint64 first = last - (samples - 1) * rate;
        // Limit state restarts from inside the limits, so the first sample out of limits shows up
        // as a leaving transition.
        s.out = false;
        s.alarm = false;
        for (qint64 m = first; m <= last; m += rate)
            sample(j, m, &collected);
        s.nextSample = last + rate;
        earliest = std::min(earliest, first);
    }
    // The stable sort orders the events of all sensors by minute while keeping each minute's
    // order. The power-up event at the earliest sample goes first.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    log(SystemHappeningEvent(Happening::PowerUp, 0, earliest * 60));
    for (const auto& [minute, slot] : collected)
        log(slot);
    powerUpMinute_ = earliest;
}

void Logger::fillUntilOldestMoves(int c) {
    const MemoryRing& ring = channel(c);
    const int oldest = ring.pointer().oldestPage;
    if (c == EventLogChannel) {
        // The event log is padded with memory-check records until its oldest page changes.
        while (ring.pointer().oldestPage == oldest)
            log(SystemHappeningEvent(Happening::MemoryCheck, 0, clock_.standardSeconds()));
        return;
    }
    SensorState& s = sensors_[size_t(c)];
    const int rate = settings_.recordingRate(c);
    while (ring.pointer().oldestPage == oldest) {
        // These samples bypass sample(), so limits are not evaluated, and nextSample moves ahead
        // of the clock.
        records_[size_t(c)]->append(s.nextSample, s.profile.valueAt(s.nextSample), rate);
        s.nextSample += rate;
    }
}

// ---- live state ----

double Logger::liveValue(int j) const {
    if (!settings_.sensorActive(j))
        return 0;
    return sensors_[size_t(j)].profile.valueAt(clock_.standardMinute()) + settings_.deviation(j);
}

void Logger::holdReading(int j, double value) {
    SampleProfile& p = sensors_[size_t(j)].profile;
    // The profile level absorbs the deviation, so level plus deviation equals value. Swings and
    // noise are zeroed so the reading stays flat.
    p.level = value - settings_.deviation(j);
    p.dailySwing = 0;
    p.weeklySwing = 0;
    p.noise = 0;
    p.contact = false;
}

quint8 Logger::sensorState(int j) const {
    if (!settings_.sensorActive(j))
        return 0;
    const SensorState& s = sensors_[size_t(j)];
    // Bit 0 stays set unless sensor j's bit is set in the sensor fault mask.
    quint8 bits = (sensorFaults_ >> j) & 1 ? 0 : 1;
    if (s.out)
        bits |= 2;
    if (s.alarm)
        bits |= 4;
    return bits;
}

quint8 Logger::mainsByte() const {
    quint8 bits = 0;
    for (int p = 1; p <= powerChannels(); ++p) {
        // Channels above 1 count only when powerMode reaches p-1, so powerMode 1 reports channels
        // 1 and 2.
        if (p >= 2 && settings_.powerMode() < p - 1)
            continue;
        const MainsState& ms = mains_[size_t(p - 1)];
        // Channel 2 both present and faulted sets bits 1 and 5, which gives 0x22.
        if (ms.present)
            bits |= quint8(1 << (p - 1));
        if (ms.fault)
            bits |= quint8(1 << (p + 3));
    }
    return bits;
}

void Logger::setMainsPresent(int p, bool present) {
    if (p < 1 || p > powerChannels())
        return;
    mains_[size_t(p - 1)].automatic = false;
    changeMains(p, present);
}

void Logger::changeMains(int p, bool present) {
    MainsState& ms = mains_[size_t(p - 1)];
    if (ms.present == present)
        return;
    ms.present = present;
    // absentSince starts the outageDelay countdown that stepMinute checks.
    if (!present)
        ms.absentSince = clock_.standardMinute();
    if (present && ms.fault) {
        ms.fault = false;
        powerEvent(clock_.standardMinute());
    }
    // The condition is logged after the change, so mainsByte shows the new state.
    if (settings_.logPowerEvents())
        log(SystemConditionEvent(mainsByte(), clock_.standardSeconds()));
}

void Logger::powerEvent(qint64 minute) {
    if (!settings_.powerMessages())
        return;
    EventSlot e = newEvent(minute);
    e.condition = mainsByte();
    raiseEvent(powerSlots_, e);
}

quint16 Logger::systemFaults() const {
    return systemFaultBits_;
}

void Logger::setSystemFaults(quint16 bits) {
    // Only nine fault bits are kept, and unchanged bits log nothing. setSensorFaults does the same
    // with twenty bits.
    bits &= 0x1FF;
    if (bits == systemFaultBits_)
        return;
    systemFaultBits_ = bits;
    log(SystemFaultsEvent(bits, clock_.standardSeconds()));
}

void Logger::setSensorFaults(quint32 bits) {
    bits &= 0xFFFFF;
    if (bits == sensorFaults_)
        return;
    sensorFaults_ = bits;
    log(SensorFaultsEvent(bits, clock_.standardSeconds()));
}

void Logger::setClockInvalid(bool invalid) {
    const quint16 bit = 1 << SystemFault::ClockInvalid;
    setSystemFaults(invalid ? (systemFaultBits_ | bit) : (systemFaultBits_ & ~bit));
}

void Logger::setMemoryBlocked(bool blocked) {
    const quint16 bit = 1 << SystemFault::MemoryBlocked;
    setSystemFaults(blocked ? (systemFaultBits_ | bit) : (systemFaultBits_ & ~bit));
}

// ---- answers ----

QByteArray Logger::identifyAnswer() const {
    // The layout is software version at 0, hardware version at 8, serial number at 16 and system
    // number at byte 32.
    QByteArray data(33, '\0');
    putText(data, 0, 8, setup_.softwareVersion);
    putText(data, 8, 8, setup_.hardwareVersion);
    putText(data, 16, 16, faults_.reportedSerial.isEmpty() ? setup_.serialNumber : faults_.reportedSerial);
    data[32] = char(settings_.systemNumber());
    return data;
}

QByteArray Logger::statusAnswer() const {
    QByteArray data(75, '\0');
    char* d = data.data();
    for (int j = 0; j < sensorCount(); ++j) {
        // Each sensor takes three bytes, the reading in tenths and then its state byte, so 20
        // sensors fill bytes 0..59. The timestamp follows the mains byte at 61.
        WriteTenths(d + 3 * j, liveValue(j));
        d[3 * j + 2] = char(sensorState(j));
    }
    d[60] = char(mainsByte());
    WriteTimeStamp(d + 61, clock_.wall());
    d[66] = clock_.summer() ? 1 : 0;
    d[67] = char(systemAlarm_);
    d[68] = char(relayB_);
    d[69] = char(sensorFaults_ & 0xFF);
    d[70] = char((sensorFaults_ >> 8) & 0xFF);
    d[71] = char((sensorFaults_ >> 16) & 0x0F);
    d[73] = char(systemFaultBits_ & 0xFF);
    d[74] = char((systemFaultBits_ >> 8) & 1);
    return data;
}

QByteArray Logger::pointerTableAnswer() const {
    QByteArray data(MemoryChannels * PointerEntryBytes, '\0');
    for (int c = 0; c < MemoryChannels; ++c)
        WriteMemoryPointer(data.data() + PointerEntryBytes * c, channel(c).pointer());
    return data;
}

Reply Logger::respond(const QByteArray& frame) {
    if (frame.isEmpty())
        return Reply{0xFB, {}, false};
    // An expired programming deadline ends programming mode with a failed store, even when no raw
    // input arrives.
    if (programming_ && programmingDeadline_.hasExpired()) {
        programming_ = false;
        storeFailed_ = true;
    }
    // A busy keypad makes every frame, of any kind, get 0xFA.
    if (!faults_.keypadBusyUntil.hasExpired())
        return Reply{0xFA, {}, false};
    const quint8 code = quint8(frame[0]);
    // Any other command breaks off a pending programming-mode repetition.
    if (code != command::ProgrammingMode)
        awaitingRepeat_ = false;
    switch (code) {
    case command::Identify:
        return answer(identifyAnswer());
    case command::Model: {
        QByteArray data(32, '\0');
        putText(data, 0, 32, setup_.model);
        return answer(data);
    }
    case command::SensorTypes: {
        QByteArray data(20, '\0');
        for (int j = 0; j < sensorCount(); ++j)
            data[j] = char(settings_.sensorType(j));
        return answer(data);
    }
    case command::SensorConfiguration: {
        QByteArray data(100, '\0');
        const int j = quint8(devlink::ByteAt(frame, 1));
        // An unknown sensor index still gets the 100 zero bytes.
        if (j < sensorCount()) {
            char* d = data.data();
            d[0] = settings_.sensorActive(j) ? 1 : 0;
            d[1] = char(settings_.sensorType(j));
            WriteLe16(d + 2, quint16(settings_.recordingRate(j)));
            WriteLe16(d + 4, quint16(settings_.outOfLimitsDelay(j)));
            d[10] = settings_.flag(j, FlagMaxUsed) ? 1 : 0;
            d[11] = settings_.flag(j, FlagMinUsed) ? 1 : 0;
            WriteTenths(d + 12, settings_.maxLimit(j));
            WriteTenths(d + 16, settings_.minLimit(j));
            WriteTenths(d + 18, settings_.hysteresis(j));
            std::memcpy(d + 20, settings_.image().constData() + settings_.offsets().sensorName(j),
                        registry::NameFieldSize);
        }
        return answer(data);
    }
    case command::PowerConfiguration: {
        QByteArray data(27, '\0');
        data[0] = char(settings_.powerMode());
        WriteLe16(data.data() + 1, quint16(settings_.outageDelay()));
        data[3] = char(quint8(settings_.image()[settings_.offsets().powerFlags]));
        return answer(data);
    }
    case command::SettingsPage:
        return settingsPage(frame);
    case command::ReadStatus:
        return answer(statusAnswer());
    case command::ReadSensorEvents:
        return answer(EncodeSensorEvents(sensorSlots_));
    case command::ReadPowerEvents:
        return answer(EncodePowerEvents(powerSlots_));
    case command::ReadMemoryPointers:
        return answer(pointerTableAnswer());
    case command::ReadMemoryPointer: {
        const int c = quint8(devlink::ByteAt(frame, 1));
        if (c >= MemoryChannels)
            return Reply{0xFB, {}, false};
        QByteArray data(PointerEntryBytes, '\0');
        WriteMemoryPointer(data.data(), channel(c).pointer());
        return answer(data);
    }
    case command::ReadHalfPage:
        return halfPage(frame);
    case command::SetSystemAlarm:
    case command::SwitchRelayB:
    case command::SetSensorAlarm:
        return request(frame);
    case command::ProgrammingMode:
        return programmingRequest(frame);
    case command::SetClock:
        return clockAndCode(frame);
    case command::ProgrammingStatus: {
        QByteArray data(15, '\0');
        data[0] = programming_ ? 1 : 0;
        data[1] = storeFailed_ ? 2 : 0;
        return answer(data);
    }
    default:
        return Reply{0xF9, {}, false};
    }
}

bool Logger::codeMatches(const QByteArray& frame) const {
    const QString code = devlink::ReadCString(frame.mid(1, registry::CodeFieldSize), 0);
    // An empty code in the frame never matches.
    return !code.isEmpty() && code == settings_.securityCode();
}

Reply Logger::settingsPage(const QByteArray& frame) const {
    QByteArray data(257, '\0');
    if (!codeMatches(frame))
        return answer(data); // status 0: wrong code
    const int address = devlink::ReadU16(frame, 10);
    const int page = address / registry::ImagePageSize;
    // Status 1 is given for an unaligned or out-of-range address, for the faulted page, and for
    // every page when the fault page equals ImagePageCount.
    if (address % registry::ImagePageSize != 0 || page >= registry::ImagePageCount ||
        faults_.settingsReadErrorPage == page || faults_.settingsReadErrorPage == registry::ImagePageCount) {
        data[0] = 1; // read error
        return answer(data);
    }
    data[0] = 2; // the page follows
    std::memcpy(data.data() + 1, settings_.image().constData() + address, registry::ImagePageSize);
    return answer(data);
}

Reply Logger::halfPage(const QByteArray& frame) {
    const int c = quint8(devlink::ByteAt(frame, 1));
    const int offset = devlink::ReadU16(frame, 2);
    const int ring = devlink::ReadU16(frame, 4);
    // Only offset 0 or HalfPageBytes is accepted. Anything else, an unknown channel or a ring
    // index past the ring gets 0xFB.
    if (c >= MemoryChannels || (offset != 0 && offset != HalfPageBytes) || ring >= channel(c).pages())
        return Reply{0xFB, {}, false};
    const int half = offset / HalfPageBytes;
    QByteArray data = channel(c).half(ring, half);
    for (CorruptRead& spoil : faults_.corruptReads) {
        // Only the first matching entry that still has times left applies. It spoils the last byte
        // of each selected block.
        if (spoil.times <= 0 || spoil.channel != c || spoil.ring != ring || spoil.half != half)
            continue;
        --spoil.times;
        for (int b = 0; b < HalfPageBytes / BlockBytes; ++b)
            if (spoil.block < 0 || spoil.block == b)
                data[b * BlockBytes + BlockBytes - 1] = char(data[b * BlockBytes + BlockBytes - 1] ^ 0x5A);
        break;
    }
    // This one-shot fault fills the ring after the data was copied, so this answer still shows the
    // page as it was before it moved on.
    if (faults_.ringAdvanceChannel == c && half == 0 && ring == channel(c).pointer().oldestPage) {
        faults_.ringAdvanceChannel = -1;
        fillUntilOldestMoves(c);
    }
    return answer(data);
}

Reply Logger::request(const QByteArray& frame) {
    const QByteArray declined(1, '\0');
    const QByteArray done(1, char(0xFF));
    if (!codeMatches(frame))
        return answer(declined);
    const quint8 value = quint8(devlink::ByteAt(frame, 10));
    switch (quint8(frame[0])) {
    case command::SetSystemAlarm:
        // The system alarm takes only values 0..9.
        if (value > 9)
            return answer(declined);
        systemAlarm_ = value;
        return answer(done);
    case command::SwitchRelayB:
        relayB_ = value ? 1 : 0;
        return answer(done);
    default: { // command::SetSensorAlarm
        if (value >= sensorCount())
            return answer(declined);
        // This sets the alarm flag directly, without a transition message.
        sensors_[value].alarm = devlink::ByteAt(frame, 11) != 0;
        return answer(done);
    }
    }
}

Reply Logger::programmingRequest(const QByteArray& frame) {
    if (!codeMatches(frame)) {
        awaitingRepeat_ = false;
        return answer(QByteArray(1, '\0'));
    }
    if (!awaitingRepeat_)
        waitsLeft_ = faults_.programmingWaits;
    if (waitsLeft_ > 0) {
        --waitsLeft_;
        awaitingRepeat_ = true; // the repetition comes byte by byte
        return answer(QByteArray(1, char(0xFF)));
    }
    awaitingRepeat_ = false;
    programming_ = true;
    storeFailed_ = false;
    // Granting resets the receiver and starts the idle deadline that respond and rawInputExpected
    // check.
    receiver_.begin();
    programmingDeadline_ = QDeadlineTimer(faults_.programmingIdleTimeout);
    return answer(QByteArray(1, 1));
}

bool Logger::rawInputExpected() const {
    return programming_ && !programmingDeadline_.hasExpired();
}

QByteArray Logger::consumeRaw(QByteArray& pending) {
    // Any raw input renews the idle deadline, whether or not it completes a record.
    programmingDeadline_ = QDeadlineTimer(faults_.programmingIdleTimeout);
    const QByteArray acks = receiver_.consume(pending, faults_.acknowledgement);
    if (receiver_.finished())
        finishUpload();
    return acks;
}

void Logger::finishUpload() {
    programming_ = false;
    const QByteArray& image = receiver_.image();
    // The image is stored only if every block arrived, no store fault is set and the image is
    // consistent with the layout and software version.
    const bool ok = receiver_.complete() && !faults_.failStore &&
                    SettingsMemory::IsConsistent(image, settings_.layout(), setup_.softwareVersion);
    if (!ok) {
        storeFailed_ = true;
        return;
    }
    std::vector<quint8> typesBefore;
    for (int j = 0; j < sensorCount(); ++j)
        typesBefore.push_back(settings_.sensorType(j));
    settings_.replace(image);
    ++storedUploads_;
    storeFailed_ = false;
    for (int j = 0; j < sensorCount(); ++j) {
        SampleProfile& p = sensors_[size_t(j)].profile;
        // Only sensors whose type changed get a new profile. That profile keeps the old seed and
        // takes a NaN level.
        if (settings_.sensorType(j) != typesBefore[size_t(j)])
            p = SampleProfile::ForType(settings_.sensorType(j), std::numeric_limits<double>::quiet_NaN(),
                                       p.seed);
    }
    // Recording rates may have changed with the settings, so the next samples are placed again.
    alignSamples();
    log(SystemHappeningEvent(Happening::SettingsStored, quint8(settings_.systemNumber()),
                             clock_.standardSeconds()));
}

Reply Logger::clockAndCode(const QByteArray& frame) {
    if (!codeMatches(frame))
        return answer(QByteArray(1, '\0'));
    // setClock logs the clock change and realigns samples. Clearing the invalid flag then logs a
    // fault change only if it was set.
    setClock(devlink::ReadPackedTimeStamp(frame, 10));
    setClockInvalid(false);
    return answer(QByteArray(1, char(0xFF)));
}

} // namespace sim
