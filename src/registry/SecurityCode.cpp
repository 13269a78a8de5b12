/*
 * Checks the form of a security code and keeps asking for one through a CodeEntry until the
 * operator confirms a well-formed code or cancels. The console's entry hands its caption and line
 * to the console's secret entry. Whether the logger accepts the code is decided elsewhere.
 */
#include "registry/SecurityCode.h"

#include "ui/ConsoleWindowSystem.h"
#include "ui/WindowSystem.h"

namespace registry {

namespace {

const QString InvalidCodeCaption = QStringLiteral("Μη έγκυρος κωδικός !");
const QString InvalidCodeText =
    QStringLiteral("Ο κωδικός πρέπει να αποτελείται από 4 έως 8 αριθμητικά ψηφία.") +
    QLatin1String(ui::CrLf) + QStringLiteral("Παρακαλώ ξαναπροσπαθήστε.");

} // namespace

bool IsSecurityCode(QStringView text) {
    if (text.size() < 4 || text.size() > 8)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<QString> ConsoleCodeEntry::enterSecurityCode() {
    return console_.secretEntry(CodeEntryCaption, CodeEntryLine);
}

std::optional<QString> AskSecurityCode(ui::WindowSystem& windows, CodeEntry& entry) {
    // Only a cancel or a well-formed code ends the loop. A malformed text such as "123" or "12a4"
    // shows the warning, and then the entry is shown again.
    for (;;) {
        const std::optional<QString> code = entry.enterSecurityCode();
        if (!code)
            return std::nullopt;
        if (IsSecurityCode(*code))
            return code;
        windows.message(ui::Icon::Warning, ui::Buttons::Ok, InvalidCodeCaption, InvalidCodeText);
    }
}

} // namespace registry
