#pragma once

#include <QString>

#include <optional>

namespace base {
class SettingsStore;
}

// What --register checks before it pauses a service or opens anything, and the serial device it
// is about to open: so that a mistyped address, or a COM port whose device is not there, is told
// what is wrong without holding up the collection.
namespace app {

// What is wrong with --register's target (COMn or HOST:PORT), by the address entry's own rules,
// saying which part is wrong and how it is written; nothing when the address is good.
std::optional<QString> RegisterTargetProblem(const QString& target);

// Why a serial device cannot be used.
enum class DeviceProblem {
    None,
    Missing,      // no such device
    NotADevice,   // a file or a folder, no device
    NoPermission, // this user may not read and write it
    Busy,         // another program holds it
    Other,        // the system's reason in DeviceCheck::reason
};
struct DeviceCheck {
    DeviceProblem problem = DeviceProblem::None;
    QString reason; // Other: why, as the operator reads it
};

// The device as far as it can be seen without opening it: there, a device, readable and writable
// by this user. A service may hold it open meanwhile: that is found once it has let go of it.
DeviceCheck InspectSerialDevice(const QString& path);
// The device opened as the registration opens it, and closed again: also whether another program
// holds it.
DeviceCheck TryOpenSerialDevice(const QString& path);

// Where COM n leads: the device, and whether [Ports] names it (else it is the default).
struct SerialPortPath {
    int comPort = 0;
    QString device;
    bool named = false;
    QString settingsFile;
};
SerialPortPath SerialPortPathOf(const base::SettingsStore& settings, int comPort);

// The operator's message: the port, the device tried and where it came from, the cause, and what
// to write into [Ports] or do about it.
QString SerialDeviceText(const SerialPortPath& port, const DeviceCheck& check, const QString& user);

} // namespace app
