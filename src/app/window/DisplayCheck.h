#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QApplication;

// The window needs a display. Without one Qt's platform plugin aborts the process with a core dump
// and advice to reinstall; the server says instead, in Greek, what to run without a display.
namespace app {

// What the window will try to show itself on: the platform named (-platform NAME or QT_QPA_PLATFORM),
// else the display of the environment (DISPLAY, WAYLAND_DISPLAY). Nothing when there is none.
std::optional<QString> WindowScreen(const QStringList& arguments, const QString& display,
                                    const QString& waylandDisplay, const QString& platform);

// The same from this process's arguments and environment.
std::optional<QString> WindowScreen(int argc, char** argv);

// The window's application made on `screen`; when its platform cannot start there, the reason is
// written to standard error with the application's caption and the process ends with exit code 1.
std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char** argv, const QString& screen);

// The message of a process without a screen, as printed ("VALCORIN Server [Σφάλμα] …").
QString NoScreenLine(const std::optional<QString>& screen);

} // namespace app
