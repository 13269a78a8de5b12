/*
 * Works out which screen the window will use and makes the QApplication under a temporary message
 * handler. A fatal platform-plugin failure then prints one line and exits with code 1. Messages Qt
 * logs while the application is being made are held in file-level state and passed on to the
 * previous handler once it has been made.
 */
#include "app/window/DisplayCheck.h"

#include "app/AppInfo.h"
#include "app/Texts.h"

#include <QApplication>

#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace app {

namespace {

// While the application is made: the screen it tries, and the platform plugin's own complaints,
// passed on only when it starts after all.
QString tried;
QtMessageHandler previous = nullptr;
std::vector<std::pair<QtMsgType, QString>> held;

void writeError(const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    // Writes straight to standard error, looping over short writes; a failed or empty write ends
    // the loop without retrying.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

void whileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // The plugin gave up: no core dump, no advice to reinstall.
        writeError(NoScreenLine(tried));
        ::_exit(1);
    }
    held.emplace_back(type, message);
    Q_UNUSED(context)
}

} // namespace

std::optional<QString> WindowScreen(const QStringList& arguments, const QString& display,
                                    const QString& waylandDisplay, const QString& platform) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Arguments come before the environment, and both the "-platform NAME" and
        // "-platform=NAME" forms are read: "--platform=offscreen" gives "-platform offscreen". A
        // bare "-platform" as the last argument is skipped.
        for (const QLatin1String option : {QLatin1String("-platform"), QLatin1String("--platform")}) {
            if (a == option && i + 1 < arguments.size())
                return QStringLiteral("-platform ") + arguments[i + 1];
            if (a.startsWith(option + u'='))
                return QStringLiteral("-platform ") + a.mid(option.size() + 1);
        }
    }
    // QT_QPA_PLATFORM is tried before DISPLAY, then WAYLAND_DISPLAY; when all three are empty the
    // result is nothing.
    if (!platform.isEmpty())
        return QStringLiteral("QT_QPA_PLATFORM=") + platform;
    if (!display.isEmpty())
        return QStringLiteral("DISPLAY=") + display;
    if (!waylandDisplay.isEmpty())
        return QStringLiteral("WAYLAND_DISPLAY=") + waylandDisplay;
    return std::nullopt;
}

std::optional<QString> WindowScreen(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return WindowScreen(arguments, qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                        qEnvironmentVariable("QT_QPA_PLATFORM"));
}

std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char** argv, const QString& screen) {
    tried = screen;
    held.clear();
    previous = qInstallMessageHandler(whileStarting);
    auto application = std::make_unique<QApplication>(argc, argv);
    // The previous handler is put back before the replay, so it receives the held messages, with
    // an empty context in place of the original one.
    qInstallMessageHandler(previous);
    for (const auto& [type, message] : std::exchange(held, {}))
        qt_message_output(type, QMessageLogContext(), message);
    return application;
}

QString NoScreenLine(const std::optional<QString>& screen) {
    return Title + QStringLiteral(" [Σφάλμα] ") +
           (screen ? text::DisplayUnusable.arg(*screen) : text::NoDisplay);
}

} // namespace app
