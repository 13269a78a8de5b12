#pragma once

#include <QString>

#include <array>

// The logger's own character set for names: 24 Greek capitals (codes 128..151), the code-page
// characters, and a fixed dictionary of 34 words written as the pair 255, k. The numbers belong to
// the loggers' firmware and must never change.
namespace registry {

inline constexpr quint8 NameEnd = 0;
inline constexpr quint8 NameLetterFirst = 128;
inline constexpr int NameLetterCount = 24;
inline constexpr quint8 NameWordMarker = 255;
inline constexpr int NameWordCount = 34;

// The capitals in code order: letter i has the code 128 + i.
inline const QString NameAlphabet = QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");

// Word k of the dictionary is NameWords[k - 1].
inline const std::array<QString, NameWordCount> NameWords = {
    QStringLiteral("ΘΑΛΑΜΟΣ"),
    QStringLiteral("ΨΥΓΕΙΟ"),
    QStringLiteral("ΚΑΤΑΨΥΞΗ"),
    QStringLiteral("ΚΑΤΑΨΥΚΤΗΣ"),
    QStringLiteral("ΣΥΝΤΗΡΗΣΗ"),
    QStringLiteral("ΚΛΙΒΑΝΟΣ"),
    QStringLiteral("ΕΠΩΑΣΤΗΡΑΣ"),
    QStringLiteral("ΒΑΘΙΑ"),
    QStringLiteral("ΞΗΡΗ"),
    QStringLiteral("ΥΠΟΓΕΙΟ"),
    QStringLiteral("ΙΣΟΓΕΙΟ"),
    QStringLiteral("ΟΡΟΦΟΣ"),
    QStringLiteral("ΔΩΜΑΤΙΟ"),
    QStringLiteral("ΕΡΓΑΣΤΗΡΙΟ"),
    QStringLiteral("ΑΙΘΟΥΣΑ"),
    QStringLiteral("ΚΤΗΡΙΟ"),
    QStringLiteral("CLEAN ROOM"),
    QStringLiteral("ΑΣΦΑΛΕΙΑΣ"),
    QStringLiteral("ΝΕΡΟ"),
    QStringLiteral("ΥΓΡΟ"),
    QStringLiteral("ΚΑΤΑΣΤΗΜΑ"),
    QStringLiteral("ΑΠΟΘΗΚΗ"),
    QStringLiteral("ΕΙΣΟΔΟΣ"),
    QStringLiteral("ΠΑΝΩ"),
    QStringLiteral("ΚΑΤΩ"),
    QStringLiteral("ΔΕΞΙΑ"),
    QStringLiteral("ΑΡΙΣΤΕΡΑ"),
    QStringLiteral("ΟΡΘΙΟ"),
    QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ"),
    QStringLiteral("CAMPYLOBACTER"),
    QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ"),
    QStringLiteral("ΑΝΤΙΔΡΑΣΤΗΡΙΑ"),
    QStringLiteral("ΔΕΞΑΜΕΝΗ"),
    QStringLiteral("ΥΓΡΟΥ ΑΖΩΤΟΥ"),
};

} // namespace registry
