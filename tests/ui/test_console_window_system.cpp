// The window system of the command line: messages printed with their caption and kind, questions
// answered by the configured answer, on the terminal, or No; input boxes and hidden entries; the
// hidden entry never echoes what is typed.
#include "ui/ConsoleWindowSystem.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Registering these types lets QTest::addColumn and QFETCH carry ui::Message and
// std::optional<bool> through the data rows of messages().
Q_DECLARE_METATYPE(ui::Message)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

const QString Title = QStringLiteral("VALCORIN Server");

// A pseudo-terminal: the console reads the slave as its terminal, the test types into the master.
struct Terminal {
    // The master is made non-blocking so that screen() takes only what is already there and
    // returns, instead of waiting for more echo.
    Terminal() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            qFatal("no pseudo-terminal");
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    // Goes through closeMaster() so that a master the test has already closed is not closed a
    // second time.
    ~Terminal() {
        closeMaster();
        ::close(slave);
    }
    // Whatever is written to the master is what the console reads from the slave as typed input;
    // the whole text must go in one write.
    void type(const QByteArray& text) const {
        QCOMPARE(::write(master, text.constData(), text.size()), text.size());
    }
    // Closing the master ends the slave's input; questionsOnTheTerminal relies on this to reach
    // the end-of-input case. Setting -1 marks it as closed.
    void closeMaster() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // Reads the ECHO bit of the slave's local flags, which secretEntry turns off while the secret
    // is typed.
    bool echoing() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t.c_lflag & ECHO;
    }
    // What the terminal has shown since (its echo).
    QByteArray screen() const {
        QByteArray shown;
        char buffer[256];
        // Stops at end of file or at the first read that fails, which on the non-blocking master
        // includes the case where nothing is left.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
        return shown;
    }

    int master = -1;
    int slave = -1;
};

} // namespace

class TestConsoleWindowSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row holds the message, the configured answer (empty when none is set), the exact text
    // printed and the expected answer as an int.
    void messages_data() {
        QTest::addColumn<ui::Message>("message");
        QTest::addColumn<std::optional<bool>>("configured");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("answer");
        const ui::Message info{ui::Icon::Information, ui::Buttons::Ok, Title, QStringLiteral("Προστέθηκε !")};
        const ui::Message error{ui::Icon::Error, ui::Buttons::Ok, QStringLiteral("Μη έγκυρος κωδικός !"),
                                QStringLiteral("Γραμμή 1\r\nΓραμμή 2")};
        const ui::Message question{ui::Icon::Warning, ui::Buttons::YesNo, Title,
                                   QStringLiteral("Συνέχεια ;")};
        const ui::Message okCancel{ui::Icon::Warning, ui::Buttons::OkCancel, Title,
                                   QStringLiteral("Ορισμός ;")};
        // With no configured answer and no terminal, an Ok-only message is still answered Ok.
        QTest::newRow("information") << info << std::optional<bool>()
                                     << QStringLiteral("VALCORIN Server [Πληροφορία] Προστέθηκε !\n")
                                     << int(ui::Answer::Ok);
        // The message's own caption replaces Title, and its "\r\n" becomes "\n" followed by a
        // four-space indent.
        QTest::newRow("two lines, its own caption")
            << error << std::optional<bool>(true)
            << QStringLiteral("Μη έγκυρος κωδικός ! [Σφάλμα] Γραμμή 1\n    Γραμμή 2\n")
            << int(ui::Answer::Ok);
        QTest::newRow("question, --yes")
            << question << std::optional<bool>(true)
            << QStringLiteral("VALCORIN Server [Προειδοποίηση] Συνέχεια ;\n    -> Ναι\n")
            << int(ui::Answer::Yes);
        QTest::newRow("question, --no")
            << question << std::optional<bool>(false)
            << QStringLiteral("VALCORIN Server [Προειδοποίηση] Συνέχεια ;\n    -> Όχι\n")
            << int(ui::Answer::No);
        // With nothing configured and no terminal, a Yes/No question falls back to No, printed the
        // same way as a configured No.
        QTest::newRow("question, no terminal")
            << question << std::optional<bool>()
            << QStringLiteral("VALCORIN Server [Προειδοποίηση] Συνέχεια ;\n    -> Όχι\n")
            << int(ui::Answer::No);
        QTest::newRow("OK/Cancel, --yes")
            << okCancel << std::optional<bool>(true)
            << QStringLiteral("VALCORIN Server [Προειδοποίηση] Ορισμός ;\n    -> OK\n")
            << int(ui::Answer::Ok);
        // The OK/Cancel fallback is Cancel, just as the Yes/No fallback is No.
        QTest::newRow("OK/Cancel, no terminal")
            << okCancel << std::optional<bool>()
            << QStringLiteral("VALCORIN Server [Προειδοποίηση] Ορισμός ;\n    -> Άκυρο\n")
            << int(ui::Answer::Cancel);
    }
    void messages() {
        QFETCH(ui::Message, message);
        QFETCH(std::optional<bool>, configured);
        QFETCH(QString, printed);
        QFETCH(int, answer);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // A descriptor of -1 means there is no terminal, so only the configured answer or the
        // fallback can decide.
        ui::ConsoleWindowSystem console(out, -1);
        console.setAnswer(configured);
        QList<std::pair<ui::Message, ui::Answer>> logged;
        // Each showMessage call must reach the log exactly once, with the same message and answer
        // it returned.
        console.messageLog = [&logged](const ui::Message& m, ui::Answer a) { logged.append({m, a}); };
        QCOMPARE(int(console.showMessage(message)), answer);
        QCOMPARE(QString::fromUtf8(out.data()), printed);
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].first, message);
        QCOMPARE(int(logged[0].second), answer);
    }

    // Asked on the terminal until the answer is understood; the end of the input is No.
    void questionsOnTheTerminal() {
        Terminal terminal;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // Passing the slave as the terminal is what makes interactive() true.
        ui::ConsoleWindowSystem console(out, terminal.slave);
        QVERIFY(console.interactive());
        const ui::Message question{ui::Icon::Warning, ui::Buttons::YesNo, Title,
                                   QStringLiteral("Συνέχεια ;")};
        // The first question reads three lines: "x" and "NAI" are asked again, and "ΟΧΙ" in Greek
        // capitals is taken as No.
        terminal.type("x\nNAI\nΟΧΙ\n"); // "NAI" in Latin letters is no answer either
        QCOMPARE(console.showMessage(question), ui::Answer::No);
        terminal.type("ναι\n");
        QCOMPARE(console.showMessage(question), ui::Answer::Yes);
        // One prompt is printed for each line read: three for the first question and one for
        // "ναι".
        QCOMPARE(QString::fromUtf8(out.data()).count(QStringLiteral("(Ναι/Όχι) ")), 4);
        terminal.type("\n");
        // An empty line given to an input box returns an empty string.
        QCOMPARE(console.inputBox(Title, QStringLiteral("Διεύθυνση:")), QString());
        terminal.closeMaster();
        // After the master is closed, reading meets end of input, and the question is answered No.
        QCOMPARE(console.showMessage(question), ui::Answer::No);
    }

    // Configured texts first, then the terminal, else cancelled; the secret is never echoed nor
    // printed.
    void entries() {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ui::ConsoleWindowSystem console(out, -1);
        // The one configured secret answers the first secretEntry. The second one finds none left
        // and is cancelled. The inputBox has no configured text and no terminal, so it is
        // cancelled too.
        console.secretAnswers = {QStringLiteral("1234")};
        QCOMPARE(console.inputBox(Title, QStringLiteral("COM;")), QString());
        QCOMPARE(console.secretEntry(Title, QStringLiteral("Κωδικός:")),
                 std::optional<QString>(QStringLiteral("1234")));
        QCOMPARE(console.secretEntry(Title, QStringLiteral("Κωδικός:")), std::nullopt);
        // The secret is printed as one asterisk per character, so "1234" shows as "****", never in
        // clear.
        QVERIFY(!out.data().contains("1234"));
        QCOMPARE(QString::fromUtf8(out.data()),
                 QStringLiteral(
                     "VALCORIN Server COM;\n    -> Άκυρο\n"
                     "VALCORIN Server Κωδικός:\n    -> ****\nVALCORIN Server Κωδικός:\n    -> Άκυρο\n"));

        Terminal terminal;
        // The same buffer is reused, so the checks that follow only look for the new code in out.
        ui::ConsoleWindowSystem asking(out, terminal.slave);
        QVERIFY(terminal.echoing());
        // The operator types once the terminal has stopped echoing (or after a while all the same).
        std::thread typist([&terminal] {
            // The typist waits until secretEntry has switched echo off, so that the code is typed
            // while hidden. After 5 s it types anyway, so the test cannot hang.
            const QDeadlineTimer patience(5000);
            while (terminal.echoing() && !patience.hasExpired())
                std::this_thread::yield();
            terminal.type("4321\n");
        });
        const std::optional<QString> code = asking.secretEntry(Title, QStringLiteral("Κωδικός:"));
        typist.join();
        QCOMPARE(code, std::optional<QString>(QStringLiteral("4321")));
        // Echo must be switched back on once the entry returns.
        QVERIFY(terminal.echoing());
        // The master shows what the terminal displayed; the typed code must not be among it.
        QVERIFY(!terminal.screen().contains("4321"));
        QVERIFY(!out.data().contains("4321"));
    }
};

QTEST_GUILESS_MAIN(TestConsoleWindowSystem)
#include "test_console_window_system.moc"
