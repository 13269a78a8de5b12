#pragma once

#include <QString>
#include <QtGlobal>

namespace scan {

// The link state of a system, as SyI_Online keeps it.
enum class LinkState : quint8 {
    Offline = 0,     // not answering
    Online = 1,      // on line
    Programming = 2, // being programmed from its own keypad
};

// One registered system while connected, in the order of the Systems_Info rows.
struct ScanSystem {
    quint8 ChannelKind = 0;  // 0 network (device server over TCP), 1 serial
    QString HostAddress;     // network: device server address
    qint32 HostPort = 0;     // network: device server TCP port
    qint16 ComPort = 0;      // serial: port number
    qint32 BitRate = 0;      // serial: bit rate
    qint16 ChannelIndex = 0; // serial: its own serial channel; network: TCP channel 0
    scan::LinkState LinkState = scan::LinkState::Offline;
    qint16 SkipCycles = 0; // coming cycles in which an offline system is not contacted
    QString SerialNumber;
    bool MorePending = false; // memory pages remain to be read after this cycle's step

    bool isSerial() const { return ChannelKind != 0; }
};

} // namespace scan
