#pragma once

#include <QString>

namespace devlink {

// Where a logger is reached: a serial port of this computer (COM n at a bit rate) or a device
// server (host and TCP port). The registration makes one from the operator's entry, the scan and
// the settings change from a system's Systems_Info columns: SyI_Commport 0 is a network system
// with SyI_Aux1 = host:port-speed (the speed of the device server's serial side, shown to the
// operator only); any other SyI_Commport a serial system with SyI_Aux1 = port-speed.
struct LoggerAddress {
    bool serial = false;
    // Network: the device server, split with AddressPart (first ":", last "-").
    QString host;
    int tcpPort = 0;
    // Serial: the COM number before the first "-", the bit rate after it.
    int comPort = 0;
    int bitRate = 0;
    // The address as entered and stored, without the speed: "3" or "10.0.0.5:4001".
    QString text;
    // The parts as the operator sees them: host:port or COMn, and the speed text.
    QString portText;
    QString speedText;
    // Every part is usable: a host, a TCP port 1..65535; or COM 1..16 and a bit rate above 0.
    // A logger whose address is not valid is never contacted.
    bool valid = false;

    // SyI_Aux1: the address and the speed after a "-".
    QString aux1() const { return text + u'-' + speedText; }
};

// A serial address from the text of the port number and of the speed.
LoggerAddress SerialAddress(const QString& port, const QString& speed);
// A network address from the texts of the host, the TCP port and the speed.
LoggerAddress NetworkAddress(const QString& host, const QString& port, const QString& speed);
// The address a system's SyI_Commport and SyI_Aux1 hold.
LoggerAddress ParseSystemAddress(int commport, const QString& aux1);

// A decimal number made of digits only (no sign, no blanks), or -1.
int StrictNumber(const QString& text);

} // namespace devlink
