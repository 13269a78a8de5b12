/*
 * Builds what console commands talk to loggers with, and runs the export and apply settings
 * commands on a registered system looked up by its serial.
 */
#include "app/ConsoleLink.h"

#include "app/AppInfo.h"
#include "app/GeneralSettings.h"
#include "app/Texts.h"
#include "base/Clock.h"
#include "editor/SettingsFile.h"
#include "ui/ConsoleWindowSystem.h"

namespace app {

// context_ refers to link_ and codes_, which the class declares, and so constructs, before it.
ConsoleLink::ConsoleLink(const SettingsStore& settings, db::DbConnection& database,
                         ui::ConsoleWindowSystem& console, const std::optional<QString>& code)
    : link_(PortPathsFrom(settings))
    , codes_(console)
    , context_{database,
               link_,
               console,
               codes_,
               [this, &console](const QString& text) {
                   // Prints a progress text only when it is non-empty and differs from the last;
                   // an empty text is still remembered, so the same text after an empty one prints
                   // again.
                   if (!text.isEmpty() && text != lastProgress_)
                       console.printLine(text);
                   lastProgress_ = text;
               },
               Title} {
    link_.setUnknownCommandHandler([&console](quint8) {
        console.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::UnknownCommand);
    });
    // The given --code goes first into the secret answers, ahead of anything typed.
    if (code)
        console.secretAnswers.append(*code);
}

int RunSettingsFileCommand(const SettingsStore& settings, db::DbConnection& database,
                           ui::ConsoleWindowSystem& console, const CommandLine& line,
                           const QByteArray& file) {
    ConsoleLink link(settings, database, console, line.code);
    registry::RegistryContext& context = link.context();
    bool notFound = false;
    const std::optional<editor::SystemRow> system = editor::LookUpSystem(context, line.target, &notFound);
    if (!system) {
        // Only a system that is not registered is reported here; other lookup failures just return
        // ExitFailure.
        if (notFound)
            console.message(ui::Icon::Error, ui::Buttons::Ok, Title,
                            text::NoSuchSystem + line.target + QStringLiteral(" !"));
        return ExitFailure;
    }
    const base::SystemClock clock;
    const bool done = line.command == CommandLine::Command::ExportSettings
                          ? editor::ExportSettingsFile(context, *system, line.file, clock)
                          : editor::ApplySettingsFile(context, *system, line.file, file, clock);
    return done ? ExitSuccess : ExitFailure;
}

} // namespace app
