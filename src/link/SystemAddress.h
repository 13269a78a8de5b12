#pragma once

#include <QString>

namespace devlink {

// Where a registered system is reached, from its Systems_Info columns: SyI_Commport 0 is a network
// system with SyI_Aux1 = host:port-speed (the speed of the device server's serial side, shown to
// the operator only); any other SyI_Commport a serial system with SyI_Aux1 = port-speed.
struct SystemAddress {
    bool serial = false;
    // Network: the device server, split with AddressPart (first ":", last "-").
    QString host;
    int tcpPort = 0;
    // Serial: the COM number before the first "-", the bit rate after it.
    int comPort = 0;
    int bitRate = 0;
    // The parts as the operator sees them: host:port or COMn, and the speed text.
    QString portText;
    QString speedText;
    // Every part is usable: a host, a TCP port 1..65535; or COM 1..16 and a bit rate above 0.
    // A system whose address is not valid is never contacted.
    bool valid = false;
};

SystemAddress ParseSystemAddress(int commport, const QString& aux1);

// A decimal number made of digits only (no sign, no blanks), or -1.
int StrictNumber(const QString& text);

} // namespace devlink
