#pragma once

namespace scan {

// The pacing of the scan. The defaults are the server's own; tests shrink them.
struct ScanTimings {
    int pendingIntervalMs = 500;     // next cycle while pages or requests are pending
    int cycleSpacingMs = 10000;      // from the start of one cycle to the start of the next
    int minimumIntervalMs = 1000;    // never sooner after a long cycle
    int clockBackIntervalMs = 10000; // when the computer's clock went back during a cycle
    int requestPollMs = 1000;        // NewTrmReqCheck: pending terminal requests while waiting
    int pingMs = 30000;              // PingRequest
    int deviceServerSeconds = 15;    // ConnectDeviceServer time-out
    int collectorsLookMs = 1000;     // several collectors: how often one looks, within a cycle,
                                     // whether collectors came or went
};

} // namespace scan
