#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

// A name in the logger's coding: the code bytes with their terminating 0 (at most 25 bytes), and
// the text a logger display shows for them.
struct CodedName {
    QByteArray bytes;
    QString display;
};

// Codes a name text: dictionary words (whole words between blanks, the two-word entries included)
// become the pair 255, k; Greek capitals their letter codes; any other character its code-page
// byte (blanks next to a word are implied by the word and not stored). Lower-case letters are taken
// as capitals. Items that would exceed 24 code bytes are dropped. The display text is what the
// logger shows for the bytes: one blank on each side of a word, other items joined as written.
CodedName EncodeName(const QString& text);

} // namespace sim
