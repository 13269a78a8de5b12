#pragma once

#include "app/CommandLine.h"
#include "link/DeviceLink.h"
#include "registry/Registration.h"
#include "registry/SecurityCode.h"

namespace db {
class DbConnection;
}
namespace ui {
class ConsoleWindowSystem;
}

namespace app {

class SettingsStore;

// What a command of the command line talks to loggers with: the device link on the settings' COM
// ports, the console's code entry (the --code given first, then the terminal) and the registry
// context, whose progress line is printed whenever it changes.
class ConsoleLink {
public:
    ConsoleLink(const SettingsStore& settings, db::DbConnection& database, ui::ConsoleWindowSystem& console,
                const std::optional<QString>& code);

    registry::RegistryContext& context() { return context_; }

private:
    devlink::DeviceLink link_;
    registry::ConsoleCodeEntry codes_;
    QString lastProgress_;
    registry::RegistryContext context_;
};

// --export-settings and --apply-settings: the settings of the registered system line.target read
// into the file line.file, or the settings of `file`, the text read from line.file, written into
// it. The exit code.
int RunSettingsFileCommand(const SettingsStore& settings, db::DbConnection& database,
                           ui::ConsoleWindowSystem& console, const CommandLine& line, const QByteArray& file);

} // namespace app
