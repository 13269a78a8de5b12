#pragma once

namespace devlink {

// The time and retry constants of the device link. The defaults are the loggers' own; tests
// shrink them.
struct LinkTimings {
    int attempts = 3;                       // attempts per transaction
    int replyTimeoutMs = 5000;              // BlockMode reply
    int replyTimeoutCommand3Ms = 40000;     // BlockMode reply to command 3 (5 s + 35 s)
    int ackTimeoutMs = 15000;               // ByteMode acknowledgement of one byte
    int byteReplyTimeoutMs = 15000;         // ByteMode final reply
    int byteReplyTimeoutCommand3Ms = 50000; // ByteMode final reply to command 3 (15 s + 35 s)
    int blockRetryWaitMs = 5000;            // BlockMode wait before the next attempt
    int byteRetryWaitMs = 13000;            // ByteMode wait before the next attempt
    int connectAttemptMs = 3000;            // window of one device-server connection attempt

    // A settings upload.
    int programmingRepeatMs = 2000; // before the programming request is repeated after a "wait" answer
    int uploadSettleMs = 200;       // in text mode, before the waiting input is dropped and "*" sent
    int recordAckSerialMs = 25000;  // acknowledgement of one record on a serial line
    int recordAckNetworkMs = 10000; // acknowledgement of one record through a device server
    int afterRecordsMs = 2000;      // after the end record, before the clock is set
};

} // namespace devlink
