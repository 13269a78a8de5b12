/*
 * Builds the console's registry context for one command-line run, then exports or applies a
 * settings file for one registered system. The constructor wires the server's database, a device
 * link made for the console, the console code entry and a progress printer into the context.
 * RunSettingsFileCommand looks the system up by serial number and passes context, system and file
 * to the editor's export or apply.
 */
#include "app/cli/ConsoleLink.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/Server.h"
#include "editor/SettingsAudit.h"
#include "editor/SettingsFile.h"
#include "ui/ConsoleWindowSystem.h"

namespace app {

ConsoleLink::ConsoleLink(Server& server, ui::ConsoleWindowSystem& console, const std::optional<QString>& code)
    : codes_(console)
    , context_{server.database,
               server.makeLink(console),
               console,
               codes_,
               [this, &console](const QString& text) {
                   // Empty texts and repeats of the last text are not printed, so a progress line
                   // reported many times shows once. lastProgress_ is stored even when the text is
                   // empty, so the same text after an empty one prints again.
                   if (!text.isEmpty() && text != lastProgress_)
                       console.printLine(text);
                   lastProgress_ = text;
               },
               Title,
               editor::RegistryAuditOf(&server.trail)} {
    if (code)
        console.secretAnswers.append(*code);
}

int RunSettingsFileCommand(Server& server, ui::ConsoleWindowSystem& console, const CommandLine& line,
                           const QByteArray& file) {
    ConsoleLink link(server, console, line.code);
    registry::RegistryContext& context = link.context();
    bool notFound = false;
    const std::optional<editor::SystemRow> system = editor::LookUpSystem(context, line.target, &notFound);
    if (!system) {
        // When the lookup fails without notFound, nothing is printed here, but the exit is still a
        // failure.
        if (notFound)
            console.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                            text::NoSuchSystem + line.target + QStringLiteral(" !"));
        return ExitFailure;
    }
    const bool done = line.command == CommandLine::Command::ExportSettings
                          ? editor::ExportSettingsFile(context, *system, line.file, server.clock)
                          : editor::ApplySettingsFile(context, *system, line.file, file, server.clock);
    return done ? ExitSuccess : ExitFailure;
}

} // namespace app
