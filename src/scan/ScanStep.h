#pragma once

#include "codec/Frame.h"
#include "scan/ScanSystem.h"

#include <QByteArray>

namespace db {
class DbConnection;
}
namespace devlink {
class DeviceLink;
class Exchange;
} // namespace devlink

namespace scan {

// How a section of a system step ended.
struct SectionResult {
    devlink::Result link = devlink::Success; // the first transaction that failed, or Success
    bool dbFailed = false;                   // a statement failed (the connection's lastError says why)

    bool ok() const { return link == devlink::Success && !dbFailed; }
    static SectionResult linkFailed(devlink::Result r) { return {r, false}; }
    static SectionResult databaseFailed() { return {devlink::Success, true}; }
};

// What the sections of one system step work with. Nothing of the database is held across steps:
// every section finds the system's rows by its serial number.
struct StepContext {
    db::DbConnection& db;
    devlink::DeviceLink& link;
    ScanSystem& system;
    devlink::Exchange& exchange; // on the system's channel
    QByteArray& request;         // the exchange's, 15 bytes
    QByteArray& response;        // the exchange's, 300 bytes
    QByteArray& response2;       // 300 bytes, for the memory pointer check
    bool& memoryBlocked;

    // One BlockMode exchange with the system: request byte 0 = command, the parameters the caller
    // put in bytes 1..firstClear-1. The reply lands in `into` as it is.
    devlink::Result transact(int firstClear, QByteArray& into);
    // The same for a command without parameters.
    devlink::Result command(quint8 code, QByteArray& into);
    QString serial() const { return system.SerialNumber; }
};

} // namespace scan
