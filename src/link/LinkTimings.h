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
};

} // namespace devlink
