#pragma once

#include "scan/ScanSystem.h"

#include <QList>
#include <QStringList>

namespace scan {

// What the scan needs of the main window: its flags, its grid and status line, and the two ways
// a scan ends.
class ScanHost {
public:
    virtual ~ScanHost() = default;

    virtual bool disconnectRequested() const = 0;
    virtual bool terminateRequested() const = 0;

    // The grid rows of the registered systems (each 8 cells), column 8 filled by setOnlineCell.
    virtual void setSystemRows(const QList<QStringList>& rows) = 0;
    virtual void setOnlineCell(int system, LinkState state) = 0;
    // How the system is doing, after each of its steps.
    virtual void setSystemHealth(int system, const SystemHealth& health) = 0;
    virtual void clearOnlineColumn() = 0;
    // The status line.
    virtual void setStatusText(const QString& text) = 0;

    // After a disconnect: the idle window again, ScanActive cleared.
    virtual void restoreIdle() = 0;
    // After Exit: the database connection closed and the process ended.
    virtual void endProcess() = 0;
};

// What the main window asks of the scan.
class ScanControl {
public:
    virtual ~ScanControl() = default;
    // The scan part of the connect command, called with ScanActive set: start the ping timer and
    // run the first scan cycle (which runs inside this call).
    virtual void StartScan() = 0;
    // The process is being closed by the system: the exchange with a logger in progress ends at
    // once, so that the scan closes down promptly.
    virtual void AbortExchange() = 0;
    // Disconnect or Exit was confirmed (the host's flags are set): a scan whose lanes run in threads
    // of their own tells them now, so that each closes down at its next step boundary. The scan in
    // the window's own thread reads the flags there anyway.
    virtual void CloseDownRequested() {}
};

} // namespace scan
