#include "sim/logger/NameCoding.h"

#include "base/CodePage1253.h"
#include "registry/NameDictionary.h"

#include <QStringList>

namespace sim {

namespace {

int wordNumber(const QString& text) {
    for (int k = 0; k < registry::NameWordCount; ++k)
        if (registry::NameWords[k] == text)
            return k + 1;
    return 0;
}

} // namespace

CodedName EncodeName(const QString& text) {
    constexpr int MaxCodes = 24;
    const QStringList tokens = text.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    CodedName out;
    bool lastWasWord = false;
    bool first = true;
    for (int i = 0; i < tokens.size(); ++i) {
        // A two-word dictionary entry takes precedence over its first word alone.
        int k = i + 1 < tokens.size() ? wordNumber(tokens[i] + QLatin1Char(' ') + tokens[i + 1]) : 0;
        const bool pair = k != 0;
        if (!pair)
            k = wordNumber(tokens[i]);
        if (k != 0) {
            if (out.bytes.size() + 2 > MaxCodes)
                break;
            out.bytes.append(char(registry::NameWordMarker)).append(char(k));
            out.display += (first ? QString() : QStringLiteral(" ")) + registry::NameWords[k - 1];
            lastWasWord = true;
            first = false;
            if (pair)
                ++i;
            continue;
        }
        QByteArray codes;
        if (!first && !lastWasWord)
            codes.append(' ');
        for (const QChar c : tokens[i]) {
            const qsizetype letter = registry::NameAlphabet.indexOf(c);
            codes.append(letter >= 0 ? char(registry::NameLetterFirst + letter)
                                     : char(base::UnicodeToCp1253(c.unicode())));
        }
        const qsizetype room = MaxCodes - out.bytes.size();
        if (room <= 0)
            break;
        codes.truncate(room);
        // What the logger shows for these codes: a blank after a word, then the characters.
        QString shown = lastWasWord ? QStringLiteral(" ") : QString();
        for (const char b : codes) {
            const quint8 u = quint8(b);
            shown +=
                (u >= registry::NameLetterFirst && u < registry::NameLetterFirst + registry::NameLetterCount)
                    ? registry::NameAlphabet[u - registry::NameLetterFirst]
                    : base::Cp1253ToUnicode(u);
        }
        out.bytes += codes;
        out.display += shown;
        lastWasWord = false;
        first = false;
    }
    out.bytes.append(char(registry::NameEnd));
    return out;
}

} // namespace sim
