#pragma once

#include "codec/Frame.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The terminals' requests as the logger is asked to carry them out: reading a request row, the
// frame it becomes and the reply it earns. Pure functions; serving them is in ServeRequests.cpp.
namespace scan {

// A request a terminal placed in Terminal_Requests.
struct TerminalRequest {
    int type = 0;       // 1 system alarm, 2 relay B, 3 sensor alarm
    QString accessCode; // the system's security code, at most 8 characters
    int value = 0;      // type 1: the digit's value 0..9; types 2 and 3: 0 off, 1 on
    int sensor = 0;     // type 3: sensor number 1..20
};

// The reply codes written to TrmReq_Requestreply.
namespace reply {
inline constexpr int CarriedOut = 1;
inline constexpr int Declined = 2;
inline constexpr int Unreachable = 3;
inline constexpr int Busy = 4;
inline constexpr int Unexpected = 5;
inline constexpr int Unrecognised = 6;
} // namespace reply

// Characters of TrmReq_SyI_Serialnumber and TrmReq_Attributes the server reads: a longer value
// means nothing more (no serial number is this long, and the attributes' ";" lies far earlier).
inline constexpr int RequestTextLength = 64;

// The request type as stored: exactly the integer 1, 2 or 3, else nothing. A real with a
// fraction, a number beyond them (a 64-bit 4294967297 is not 1), a text or NULL is no type.
std::optional<int> RequestType(const QVariant& stored);

// Reads a request row's type and attributes ("code;digit", "code;flag", "code;sensor;flag"). A code
// longer than 8 characters is cut to its first 8. Nothing when the type is not exactly 1, 2 or 3
// or the attributes do not follow its form (no ";", an empty code, a value that is not one digit, a
// missing flag, no second ";", a sensor number outside 1..20): such a request is answered as
// unrecognised without anything being sent.
std::optional<TerminalRequest> ParseTerminalRequest(const QVariant& type, const QString& attributes);

// The request frame for the logger (bytes up to the first one the transaction zeroes) and that
// firstClear: type 1 command 9, type 2 command 6, type 3 command 32; the code from byte 1 with its
// terminating 0; byte 10 the value (type 1), 0 or 255 (type 2), sensor number - 1 (type 3); byte 11
// the flag 0 or 1 (type 3).
QByteArray RequestFrame(const TerminalRequest& request, int* firstClear);

// The reply for a request that was sent: 1 carried out (answer 255), 2 declined (answer 0), 5 any
// other answer; 3 when the logger did not answer (also NotSupported for types 1 and 2), 4 when it
// is being programmed, 5 for NotSupported of a sensor alarm.
int RequestReply(int type, devlink::Result result, quint8 answer);

} // namespace scan
