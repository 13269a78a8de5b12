#pragma once

#include "app/cli/CommandLine.h"
#include "registry/Registration.h"
#include "registry/SecurityCode.h"

namespace ui {
class ConsoleWindowSystem;
}

namespace app {

class Server;

// What a command of the command line talks to loggers with: the server's device link, the
// console's code entry (the --code given first, then the terminal) and the registry context, whose
// progress line is printed whenever it changes and whose audit is the server's trail.
class ConsoleLink {
public:
    ConsoleLink(Server& server, ui::ConsoleWindowSystem& console, const std::optional<QString>& code);

    registry::RegistryContext& context() { return context_; }

private:
    registry::ConsoleCodeEntry codes_;
    QString lastProgress_;
    registry::RegistryContext context_;
};

// --export-settings and --apply-settings: the settings of the registered system line.target read
// into the file line.file, or the settings of `file`, the text read from line.file, written into
// it. The exit code.
int RunSettingsFileCommand(Server& server, ui::ConsoleWindowSystem& console, const CommandLine& line,
                           const QByteArray& file);

} // namespace app
