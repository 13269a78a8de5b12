#pragma once

#include "ui/WindowSystem.h"

#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace ui {

// The window system without windows, for the command line and the unattended service: it needs
// no display and no QApplication (a QCoreApplication is enough) and touches no widget.
//
// - Every message box is printed with its caption and its kind in front of its text, one line of
//   the message per printed line ("VALCORIN Server [Προειδοποίηση] …"), and handed to the message
//   log when one is set.
// - A question (Yes/No, OK/Cancel) takes the configured answer; without one it is asked on the
//   terminal when there is a terminal; otherwise it is answered No (Cancel). The answer is printed
//   after the question.
// - Input boxes ask on the terminal; hidden entries take the configured texts in order, then ask
//   on the terminal with the echo switched off. Without a terminal they are cancelled.
// - No modal dialog can be shown: showModal returns at once, as if the dialog had been closed.
class ConsoleWindowSystem final : public WindowSystem {
public:
    // Messages and prompts are written to `out` as UTF-8; the terminal is the file descriptor
    // questions are read from, used only while it is a terminal (-1: never ask).
    explicit ConsoleWindowSystem(QIODevice& out, int terminal = 0);

    // The answer to every question: true Yes (OK), false No (Cancel); nothing asks the terminal.
    void setAnswer(std::optional<bool> yes) { answer_ = yes; }
    // Texts for the coming hidden entries, taken in order before the terminal is asked.
    QStringList secretAnswers;
    // Called with every message shown and the answer it got (a log file, the system journal).
    std::function<void(const Message&, Answer)> messageLog;

    Answer showMessage(const Message& message) override;
    QString inputBox(const QString& caption, const QString& prompt) override;
    void showModal(QDialog& dialog) override;
    QString openFileName(QWidget* owner, const QString& caption, const QString& filter,
                         const QString& initialPath) override;

    // A hidden entry (a security code): the text entered, or nothing when it was cancelled.
    std::optional<QString> secretEntry(const QString& caption, const QString& prompt);
    // A line that is no message box (progress of a transfer).
    void printLine(const QString& text);
    // Whether questions can be asked: the terminal descriptor is a terminal.
    bool interactive() const;

private:
    void write(const QString& text);
    // A line typed on the terminal, without its line end; nothing at the end of the input.
    std::optional<QString> readLine(bool hidden);
    // Asks until the answer is one of the two; the end of the input is the second.
    bool askTwoWay(const QString& first, const QString& second, const QStringList& firstWords,
                   const QStringList& secondWords);

    QIODevice& out_;
    int terminal_;
    std::optional<bool> answer_;
};

} // namespace ui
