/*
 * Builds request frames and judges what a logger sent back. CompleteFrame pads a request to 15
 * bytes and seals it with an XOR checksum. EvaluateReply reads a reply's status byte and verifies
 * the payload, and EvaluateAcknowledgement reads one ByteMode acknowledgement. Both evaluators
 * return a Verdict: go on with the next byte, finish with a result, or count a failed attempt,
 * with or without a wait.
 */
#include "codec/Frame.h"

#include <algorithm>

namespace devlink {

namespace {

// An ending verdict never asks for a wait.
Verdict finish(Result result) {
    return {Verdict::Finish, result, false};
}

// LinkFailure by default: the result the transaction takes if this was its last attempt.
Verdict failure(bool wait, Result result = LinkFailure) {
    return {Verdict::CountFailure, result, wait};
}

} // namespace

quint8 XorChecksum(QByteArrayView bytes) {
    quint8 sum = 0;
    for (char c : bytes)
        sum ^= quint8(c);
    return sum;
}

void CompleteFrame(QByteArray& request, int firstClear) {
    if (request.size() < RequestSize)
        request.resize(RequestSize, '\0');
    // The clamp spares byte 0, the command code, and byte 14, the checksum slot. E.g. firstClear 3
    // zeroes bytes 3..13, firstClear 0 zeroes 1..13, and firstClear 20 zeroes none.
    for (int i = std::clamp(firstClear, 1, RequestSize - 1); i < RequestSize - 1; ++i)
        request[i] = '\0';
    request[RequestSize - 1] = char(XorChecksum(QByteArrayView(request).first(RequestSize - 1)));
}

Verdict EvaluateReply(QByteArrayView reply, int n, QByteArray& response, Mode mode) {
    // The reply must hold the status byte and n payload bytes; e.g. n 2 needs at least 3 bytes.
    if (n < 1 || reply.size() < n + 1)
        return failure(true);
    switch (quint8(reply[0])) {
    case code::NotSupported:
        return mode == BlockMode ? finish(NotSupported) : failure(true);
    case code::LocalProgramming:
        return finish(LocalProgramming);
    case code::Repeat:
        // The logger asked for the request again, so the attempt is retried without a wait.
        return failure(false);
    case code::PayloadFollows: {
        if (response.size() < n)
            response.resize(n);
        // All n bytes are copied, checksum byte included, before the check, so a reply that fails
        // the check still leaves its bytes in response.
        std::copy_n(reply.data() + 1, n, response.data());
        // The checksum covers reply bytes 1..n-1 and sits in reply[n]; e.g. for n 2, reply[1] must
        // equal reply[2].
        const bool valid = XorChecksum(reply.sliced(1, n - 1)) == quint8(reply[n]);
        return valid ? finish(Success) : failure(false);
    }
    default:
        return failure(true);
    }
}

Verdict EvaluateAcknowledgement(QByteArrayView arrived, int position) {
    if (arrived.isEmpty())
        return failure(true);
    switch (quint8(arrived[0])) {
    case code::CommandAccepted:
        // 0xFF and 0xFE only answer the command byte, and 0xFD only answers the parameters; one at
        // the wrong position is an invalid acknowledgement.
        return position == 0 ? Verdict{Verdict::Proceed, Success, false} : failure(true);
    case code::CommandRefused:
        // A refused command is counted without a wait, and NotSupported becomes the result if it
        // was the last attempt.
        return position == 0 ? failure(false, NotSupported) : failure(true);
    case code::ParameterAccepted:
        return position >= 1 ? Verdict{Verdict::Proceed, Success, false} : failure(true);
    case code::Repeat:
        return failure(false);
    case code::LocalProgramming:
        return finish(LocalProgramming);
    default: // 0xFC before the checksum byte, and anything else
        return failure(true);
    }
}

} // namespace devlink
