/*
 * Runs the window-system dialogs as text: each message or prompt is written to the output device
 * as UTF-8, and replies are read byte by byte from the terminal descriptor. showMessage prints
 * first, then takes the configured answer, asks the terminal through askTwoWay, or falls back to
 * the negative choice, and finally hands the message and its answer to messageLog. Hidden entries
 * switch terminal echo off around readLine and restore it afterwards.
 */
#include "ui/ConsoleWindowSystem.h"

#include <QFileDevice>
#include <QIODevice>

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace ui {

namespace {

const QString Indent = QStringLiteral("    ");
const QString Yes = QStringLiteral("Ναι");
const QString No = QStringLiteral("Όχι");
const QString Ok = QStringLiteral("OK");
const QString Cancel = QStringLiteral("Άκυρο");

QString kindOf(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QStringLiteral("Πληροφορία");
    case Icon::Warning:
        return QStringLiteral("Προειδοποίηση");
    case Icon::Error:
        return QStringLiteral("Σφάλμα");
    }
    return {};
}

// The caption and the kind in front of the first line, the other lines indented under it.
QString printed(const QString& caption, const QString& kind, const QString& text) {
    // Example: caption "Station", kind "Σφάλμα" and text "a" CrLf "b" print "Station [Σφάλμα] a",
    // then "    b", each line ended by "\n".
    QStringList lines = QString(text).replace(QLatin1String(CrLf), QLatin1String("\n")).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        lines[i] = Indent + lines[i];
    const QString head = kind.isEmpty() ? caption : caption + QStringLiteral(" [") + kind + u']';
    return head + u' ' + lines.join(u'\n') + u'\n';
}

QString answerText(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return Ok;
    case Answer::Cancel:
        return Cancel;
    case Answer::Yes:
        return Yes;
    case Answer::No:
        return No;
    }
    return {};
}

} // namespace

ConsoleWindowSystem::ConsoleWindowSystem(QIODevice& out, int terminal)
    : out_(out)
    , terminal_(terminal) {}

bool ConsoleWindowSystem::interactive() const {
    // A negative descriptor never asks; isatty is false for a pipe or file, so redirected input is
    // never read.
    return terminal_ >= 0 && ::isatty(terminal_) == 1;
}

void ConsoleWindowSystem::write(const QString& text) {
    out_.write(text.toUtf8());
    // Files are flushed so that a prompt shows before the read blocks on the terminal.
    if (auto* file = qobject_cast<QFileDevice*>(&out_))
        file->flush();
}

void ConsoleWindowSystem::printLine(const QString& text) {
    write(text + u'\n');
}

std::optional<QString> ConsoleWindowSystem::readLine(bool hidden) {
    termios saved{};
    // Echo goes off only when the entry is hidden and the descriptor's settings could be read;
    // otherwise the line is read as it comes.
    const bool echoOff = hidden && ::tcgetattr(terminal_, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(terminal_, TCSANOW, &quiet);
    }
    QByteArray line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(terminal_, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // At end of input or on a read error a partial line is still returned; nothing is
            // returned only when no byte came.
            ended = line.isEmpty();
            break;
        }
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    if (echoOff) {
        ::tcsetattr(terminal_, TCSANOW, &saved);
        // The typed Enter was not echoed, so a newline is written to move past the prompt.
        write(QStringLiteral("\n"));
    }
    if (ended)
        return std::nullopt;
    return QString::fromUtf8(line);
}

bool ConsoleWindowSystem::askTwoWay(const QString& first, const QString& second,
                                    const QStringList& firstWords, const QStringList& secondWords) {
    for (;;) {
        write(Indent + u'(' + first + u'/' + second + QStringLiteral(") "));
        const std::optional<QString> typed = readLine(false);
        if (!typed)
            return false;
        // Letter case and surrounding spaces are ignored; any other word asks again.
        const QString word = typed->trimmed().toLower();
        if (firstWords.contains(word))
            return true;
        if (secondWords.contains(word))
            return false;
    }
}

Answer ConsoleWindowSystem::showMessage(const Message& message) {
    write(printed(message.caption, kindOf(message.icon), message.text));
    Answer answer = Answer::Ok;
    if (message.buttons != Buttons::Ok) {
        const bool yesNo = message.buttons == Buttons::YesNo;
        const Answer positive = yesNo ? Answer::Yes : Answer::Ok;
        const Answer negative = yesNo ? Answer::No : Answer::Cancel;
        // A configured answer takes precedence over the terminal; OK-only messages never reach
        // here and answer Ok.
        if (!answer_ && interactive()) {
            const QStringList yesWords = {QStringLiteral("ν"), QStringLiteral("ναι"), QStringLiteral("y"),
                                          QStringLiteral("yes")};
            const QStringList noWords = {QStringLiteral("ο"), QStringLiteral("όχι"), QStringLiteral("οχι"),
                                         QStringLiteral("n"), QStringLiteral("no")};
            // OK/Cancel also takes the yes words as OK and the no words as Cancel.
            const QStringList okWords = QStringList{QStringLiteral("ok")} + yesWords;
            const QStringList cancelWords = QStringList{QStringLiteral("άκυρο"), QStringLiteral("ακυρο"),
                                                        QStringLiteral("cancel"), QStringLiteral("c")} +
                                            noWords;
            answer = askTwoWay(answerText(positive), answerText(negative), yesNo ? yesWords : okWords,
                               yesNo ? noWords : cancelWords)
                         ? positive
                         : negative;
        } else {
            // With no configured answer and no terminal the negative choice is taken and printed
            // as if typed.
            answer = answer_.value_or(false) ? positive : negative;
            write(Indent + QStringLiteral("-> ") + answerText(answer) + u'\n');
        }
    }
    if (messageLog)
        messageLog(message, answer);
    return answer;
}

QString ConsoleWindowSystem::inputBox(const QString& caption, const QString& prompt) {
    write(printed(caption, {}, prompt));
    // Without a terminal the box prints Cancel and returns an empty string; end of input also
    // gives an empty string.
    if (!interactive()) {
        write(Indent + QStringLiteral("-> ") + Cancel + u'\n');
        return {};
    }
    write(Indent + QStringLiteral("> "));
    return readLine(false).value_or(QString());
}

std::optional<QString> ConsoleWindowSystem::secretEntry(const QString& caption, const QString& prompt) {
    write(printed(caption, {}, prompt));
    // Queued texts come first, even without a terminal; only stars are printed, never the text.
    if (!secretAnswers.isEmpty()) {
        write(Indent + QStringLiteral("-> ****\n"));
        return secretAnswers.takeFirst();
    }
    if (!interactive()) {
        write(Indent + QStringLiteral("-> ") + Cancel + u'\n');
        return std::nullopt;
    }
    write(Indent + QStringLiteral("> "));
    return readLine(true);
}

void ConsoleWindowSystem::showModal(QDialog&) {}

QString ConsoleWindowSystem::openFileName(QWidget*, const QString& caption, const QString& filter,
                                          const QString& initialPath) {
    // The filter and the initial path are shown as two lines of the prompt; the typed line is the
    // file name.
    return inputBox(caption, filter + QLatin1String(CrLf) + initialPath);
}

} // namespace ui
