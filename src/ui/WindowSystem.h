#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace ui {

enum class Icon { Information, Warning, Error };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

// One modal message box as the operator sees it.
struct Message {
    Icon icon = Icon::Information;
    Buttons buttons = Buttons::Ok;
    QString caption;
    QString text;

    bool operator==(const Message&) const = default;
};

// The one seam between the server and the window system. Everything that asks the operator
// something or shows a modal dialog goes through it, so that tests can record and answer it.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Shows a modal message box and returns the button pressed.
    virtual Answer showMessage(const Message& message) = 0;

    // Shows an input box; returns the text typed, or the empty text when it was cancelled.
    virtual QString inputBox(const QString& caption, const QString& prompt) = 0;

    // Shows the dialog modally; returns once the dialog has hidden itself (or was closed).
    // The dialog reports its outcome through its own state, never through the return value.
    virtual void showModal(QDialog& dialog) = 0;

    // File-open dialog; returns the chosen full path, or the empty text on cancel. The operator may
    // also type the name of a file that does not exist yet.
    virtual QString openFileName(QWidget* owner, const QString& caption, const QString& filter,
                                 const QString& initialPath) = 0;

    Answer message(Icon icon, Buttons buttons, const QString& caption, const QString& text) {
        return showMessage(Message{icon, buttons, caption, text});
    }
};

// Lines of a message are joined with CR LF.
inline constexpr const char* CrLf = "\r\n";

} // namespace ui
