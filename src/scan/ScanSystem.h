#pragma once

#include "devlink/LoggerChannel.h"
#include "scan/SystemHealth.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace scan {

// The link state of a system, as SyI_Online keeps it.
enum class LinkState : quint8 {
    Offline = 0,     // not answering
    Online = 1,      // on line
    Programming = 2, // being programmed from its own keypad
};

// How far a memory channel was read: the serial number of the last page read (0: never), the bytes
// of it already taken, and the last running number given to what was stored.
struct Bookkeeping {
    qint64 L = 0;
    int B = 0;
    qint64 N = 0;

    bool operator==(const Bookkeeping&) const = default;
};

inline constexpr int MemoryChannels = 21; // 0..19 sensors 1..20, 20 the event log

// One registered system while connected, in the order of the Systems_Info rows.
struct ScanSystem {
    // The way to the logger: its address from Systems_Info, and its own serial channel or TCP
    // channel 0. A system whose address is not valid (a TCP port outside 1..65535, COM outside
    // 1..16) is never contacted and stays offline.
    devlink::LoggerChannel Channel;
    scan::LinkState LinkState = scan::LinkState::Offline;
    qint16 SkipCycles = 0; // coming cycles in which an offline system is not contacted
    QString SerialNumber;
    bool MorePending = false; // memory pages remain to be read after this cycle's step
    // Channels whose stored bookkeeping was out of range: where the reading stands while it
    // recovers, held here until it has passed what the database holds (the stored position is
    // rewritten only then, so a restart on the way recovers again instead of storing twins).
    std::array<std::optional<Bookkeeping>, MemoryChannels> Recovering;
    // Memory pages the channels read in this step still have to read after it.
    qint64 PagesCounted = 0;
    // This server serves the system: always, unless several collectors share the database and
    // another one holds it.
    bool Claimed = true;
    SystemHealth Health;

    bool isSerial() const { return Channel.serial(); }
};

} // namespace scan
