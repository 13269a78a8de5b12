#pragma once

#include <QDateTime>
#include <QString>

namespace scan {

// The last thing the link check or the online sections found out about a system.
enum class LinkVerdict {
    None,             // not contacted yet
    Online,           // answered, with its own serial number
    NoAnswer,         // nothing came back
    LinkFailure,      // wrong answers or a channel error
    DeviceServerDown, // its device server cannot be reached
    WrongSerial,      // another logger answers on its channel (detail: its serial number)
    LocalProgramming, // someone is at its keypad
    AddressUnusable,  // its Systems_Info address cannot be used
};

// How a system is doing, for the operator and the site engineer: kept by the scan, shown by the
// main window and summed up for the service manager.
struct SystemHealth {
    QDateTime lastContact; // the last step in which the logger answered (naive local time)
    int failedSteps = 0;   // steps in a row in which it was asked and did not answer properly
    LinkVerdict verdict = LinkVerdict::None;
    QString verdictDetail;     // WrongSerial: the serial number that answered
    qint64 pagesPending = 0;   // memory pages not yet read completely, as of its last memory read
    bool memoryRead = false;   // its memory pointers were read once: pagesPending counts for it
    QString lastDatabaseError; // the database error of its last step (empty: the step went without)
    QString collector;         // several collectors: the one that holds the system (empty: none)

    bool operator==(const SystemHealth&) const = default;
};

// What the systems of a scan, or of one lane of it, sum up to for the service manager.
struct ScanCounts {
    int online = 0;
    int served = 0;  // the systems this server serves (a collector: the ones it claims)
    int others = 0;  // the systems another collector serves
    int notRead = 0; // served systems whose memory was not read yet: their pages are not counted
    qint64 pages = 0;
    qint64 cycleMs = 0;        // the last cycle (of lanes: the longest lane's)
    QString lastDatabaseError; // of the last cycle with database trouble, until one goes without

    void add(const ScanCounts& other);
    // One short line: "3/4 systems online, 120 pages to download, cycle 2.4 s", counting a
    // collector's own systems only (and telling how many it leaves to others), with the systems
    // whose memory was not read yet ("…, 120 pages to download, 8 systems not read yet, cycle …"),
    // and the database error while the database is in trouble.
    QString summary() const;
};

} // namespace scan
