#pragma once

#include "codec/Commands.h"

#include <QByteArray>
#include <QByteArrayView>

namespace devlink {

// Results of LoggerTransaction.
enum Result : quint8 {
    Success = 0,          // valid payload in the response buffer
    NoAnswer = 1,         // the logger did not answer
    LocalProgramming = 2, // the logger is being programmed from its own keypad menu
    LinkFailure = 3,      // channel error, or wrong answers up to the attempt limit
    NotSupported = 4,     // the logger's firmware does not support the command
};

// Sending modes: the whole frame at once, or byte by byte with an acknowledgement per byte.
enum Mode { BlockMode, ByteMode };

// The request frame: byte 0 the command code, bytes 1..13 the parameters, byte 14 the XOR of
// bytes 0..13.
inline constexpr int RequestSize = 15;
// Size of the response buffers the callers keep.
inline constexpr int ResponseBufferSize = 300;

// Status bytes of a reply, and the per-byte acknowledgements of ByteMode.
namespace code {
inline constexpr quint8 PayloadFollows = 0xFC;
inline constexpr quint8 Repeat = 0xFB;
inline constexpr quint8 LocalProgramming = 0xFA;
inline constexpr quint8 NotSupported = 0xF9;
inline constexpr quint8 CommandAccepted = 0xFF;   // after byte 0
inline constexpr quint8 CommandRefused = 0xFE;    // after byte 0
inline constexpr quint8 ParameterAccepted = 0xFD; // after bytes 1..13
} // namespace code

// XOR of the bytes.
quint8 XorChecksum(QByteArrayView bytes);

// Completes a request frame: grows it to 15 bytes when shorter, zeroes bytes firstClear..13
// (firstClear is held to 1..14) and sets byte 14 to the XOR of bytes 0..13.
void CompleteFrame(QByteArray& request, int firstClear);

// What one step of a transaction decided.
struct Verdict {
    enum Kind {
        Proceed,      // acknowledgement: go on with the next byte
        Finish,       // the transaction ends with result
        CountFailure, // a failed attempt; result is the outcome if it was the last attempt
    };
    Kind kind = CountFailure;
    Result result = LinkFailure;
    bool wait = false; // wait before the next attempt

    bool operator==(const Verdict&) const = default;
};

// Evaluates a complete reply (status byte, then N payload bytes; bytes beyond N + 1 are ignored)
// to a command of reply length n >= 1. On a status 0xFC the payload is copied to response bytes
// 0..n-1 (response grows to n bytes when shorter) and its checksum verified. A reply shorter than
// n + 1 bytes is invalid (a failure with a wait). The final reply of ByteMode knows no 0xF9 and
// takes the acknowledgement bytes for invalid.
Verdict EvaluateReply(QByteArrayView reply, int n, QByteArray& response, Mode mode);

// Evaluates the acknowledgement of request byte position (0..13) in ByteMode: the first byte of
// what arrived. Nothing arrived counts as an invalid acknowledgement.
Verdict EvaluateAcknowledgement(QByteArrayView arrived, int position);

} // namespace devlink
