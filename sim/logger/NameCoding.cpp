#include "sim/logger/NameCoding.h"

#include "codec/NameDictionary.h"
#include "codec/Names.h"
#include "codec/SettingsImageLayout.h"

#include <QStringList>

namespace sim {

CodedName EncodeName(const QString& text) {
    constexpr int MaxCodes = registry::NameFieldSize - 1;
    const QStringList tokens = text.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    CodedName out;
    bool lastWasWord = false;
    for (int i = 0; i < tokens.size(); ++i) {
        // A two-word dictionary entry takes precedence over its first word alone.
        QString item = i + 1 < tokens.size() ? tokens[i] + QLatin1Char(' ') + tokens[i + 1] : QString();
        if (registry::NameWordNumber(item) != 0)
            ++i;
        else
            item = tokens[i];
        const bool word = registry::NameWordNumber(item) != 0;
        // Blanks next to a word are implied by the word; between other items they are stored.
        if (!word && !lastWasWord && !out.bytes.isEmpty())
            item.prepend(QLatin1Char(' '));
        const QByteArray codes = registry::NameItemCodes(item);
        const qsizetype room = MaxCodes - out.bytes.size();
        if (room <= 0 || (word && codes.size() > room))
            break;
        out.bytes += codes.left(room);
        lastWasWord = word;
    }
    out.bytes.append(char(registry::NameEnd));
    out.display = registry::DecodeName(out.bytes, 0);
    return out;
}

} // namespace sim
