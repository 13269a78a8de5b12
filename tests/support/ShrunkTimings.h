#pragma once

#include "devlink/LinkTimings.h"

// Shrunk time constants: every time-out and wait is short, and the assertions count attempts,
// waits and the time-outs chosen instead of measuring wall time.
inline devlink::LinkTimings shrunkTimings() {
    devlink::LinkTimings t;
    t.replyTimeoutMs = 250;
    t.replyTimeoutCommand3Ms = 400;
    t.ackTimeoutMs = 260;
    t.byteReplyTimeoutMs = 270;
    t.byteReplyTimeoutCommand3Ms = 450;
    t.blockRetryWaitMs = 20;
    t.byteRetryWaitMs = 30;
    t.connectAttemptMs = 200;
    t.programmingRepeatMs = 10;
    t.uploadSettleMs = 5;
    t.recordAckSerialMs = 400;
    t.recordAckNetworkMs = 300;
    t.afterRecordsMs = 5;
    return t;
}
