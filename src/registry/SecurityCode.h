#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ui {
class ConsoleWindowSystem;
class WindowSystem;
} // namespace ui

// The security code that protects a logger's settings memory: 4 to 8 decimal digits, asked of the
// operator whenever the settings are read and judged by the logger itself. The server stores a
// code only after the logger has accepted it.
namespace registry {

// The code-entry dialog's texts.
inline const QString CodeEntryCaption = QStringLiteral("Εισαγωγή κωδικού");
inline const QString CodeEntryLine = QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:");

// 4 to 8 characters, each a decimal digit 0..9 (no blank, sign, separator or exponent).
bool IsSecurityCode(QStringView text);

// One showing of the code entry: the text the operator confirmed, or nothing when cancelled.
// The systems dialog shows its code-entry dialog (PasswordInputFrm.h); the console takes the code
// given on the command line, then asks on the terminal.
class CodeEntry {
public:
    virtual ~CodeEntry() = default;
    virtual std::optional<QString> enterSecurityCode() = 0;
};

// The code entry of the console: the configured texts first (ConsoleWindowSystem::secretAnswers),
// then the terminal without echo, otherwise cancelled.
class ConsoleCodeEntry final : public CodeEntry {
public:
    explicit ConsoleCodeEntry(ui::ConsoleWindowSystem& console)
        : console_(console) {}
    std::optional<QString> enterSecurityCode() override;

private:
    ui::ConsoleWindowSystem& console_;
};

// Asks until the operator confirms a well-formed code or cancels. A malformed code is answered
// with the "Μη έγκυρος κωδικός !" warning and asked again, every time anew.
std::optional<QString> AskSecurityCode(ui::WindowSystem& windows, CodeEntry& entry);

} // namespace registry
