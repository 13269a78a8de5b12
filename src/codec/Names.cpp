/*
 * Converts logger names between text, the logger's name codes and hexadecimal tags. A name is a
 * sequence of items, each a Greek capital, a digit, '-', '/' or a dictionary word. NameItemCodes
 * gives an item's codes, DecodeName reads codes from an image up to the 0 code, and NameBytesToHex
 * and NameTagBytes convert between codes and tags. ComposeName splits typed text into items and
 * feeds them to a NameEntry. NameEntry enforces the item and character limits, keeps the displayed
 * name with its blanks, and builds the tag as items are added; confirm appends the end code.
 */
#include "codec/Names.h"

#include "codec/CodePage1253.h"
#include "codec/HexDigits.h"
#include "codec/NameDictionary.h"
#include "codec/SettingsImageLayout.h"
#include "codec/ValueDecoders.h"

namespace registry {

namespace {

bool isLetterCode(quint8 b) {
    return b >= NameLetterFirst && b < NameLetterFirst + NameLetterCount;
}

} // namespace

// Words are numbered from 1, so 0 can mean no word; e.g. "ΨΥΓΕΙΟ" gives 2.
int NameWordNumber(QStringView text) {
    for (int k = 0; k < NameWordCount; ++k)
        if (NameWords[size_t(k)] == text)
            return k + 1;
    return 0;
}

QByteArray NameItemCodes(QStringView item) {
    QByteArray codes;
    // A whole dictionary word becomes the two codes 255, k; any other item is coded character by
    // character.
    if (const int k = NameWordNumber(item); k != 0)
        return codes.append(char(NameWordMarker)).append(char(k));
    for (const QChar c : item) {
        const qsizetype letter = NameAlphabet.indexOf(c);
        // A Greek capital takes its own code 128..151 instead of its code-page byte. Other
        // characters go through the code page, which gives '?' when it has none.
        codes.append(letter >= 0 ? char(NameLetterFirst + letter) : char(base::UnicodeToCp1253(c.unicode())));
    }
    return codes;
}

QString DecodeName(QByteArrayView image, qsizetype offset) {
    QString text;
    bool blank = false;
    for (qsizetype p = offset;; ++p) {
        const quint8 b = devlink::ByteAt(image, p);
        // A marker without its word: the name ends at that 0, as its tag does.
        if (b == NameEnd || (b == NameWordMarker && devlink::ByteAt(image, p + 1) == NameEnd))
            return text;
        // A pending blank is written only when another item follows, so a decoded name never ends
        // in a blank; e.g. codes 128, 255, 1 decode as "Α ΘΑΛΑΜΟΣ".
        if (blank) {
            text += QLatin1Char(' ');
            blank = false;
        }
        if (b == NameWordMarker) {
            const quint8 k = devlink::ByteAt(image, ++p);
            // A number above 34 adds no text but still leaves a blank pending. A 0 cannot reach
            // here, because a marker followed by 0 already ended the name.
            if (k <= NameWordCount)
                text += NameWords[k - 1];
            blank = true;
            continue;
        }
        text += isLetterCode(b) ? NameAlphabet[b - NameLetterFirst] : base::Cp1253ToUnicode(b);
        // A letter directly before a word marker needs the blank that separates it from the word.
        blank = devlink::ByteAt(image, p + 1) == NameWordMarker;
    }
}

// The 0 code is included, so a tag always ends in "00"; e.g. codes 128, 0 give "8000".
QString NameBytesToHex(QByteArrayView image, qsizetype offset) {
    QString tag;
    for (qsizetype p = offset;; ++p) {
        const quint8 b = devlink::ByteAt(image, p);
        tag += ByteToHex(b);
        if (b == NameEnd)
            return tag;
    }
}

QByteArray NameTagBytes(QStringView tag) {
    QByteArray codes;
    if (tag.isEmpty())
        return codes;
    // Pairs are read until a non-hex digit, a "00" pair or the end; a trailing odd digit is
    // dropped.
    for (qsizetype i = 0; i + 1 < tag.size(); i += 2) {
        const int high = codec::HexDigitValue(tag[i]);
        const int low = codec::HexDigitValue(tag[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            break;
        codes.append(char(high * 16 + low));
    }
    // Whole items only: a word marker takes its number with it.
    constexpr int MaxCodes = NameFieldSize - 1;
    qsizetype kept = 0;
    // kept advances only by complete items that fit within MaxCodes, so a marker that would lose
    // its number, or that comes last, is cut along with it.
    for (qsizetype i = 0; i < codes.size();) {
        const qsizetype next = i + (quint8(codes[i]) == NameWordMarker ? 2 : 1);
        if (next > MaxCodes || next > codes.size())
            break;
        kept = i = next;
    }
    codes.truncate(kept);
    // Every result ends in the end code, except for an empty tag, which yields no bytes at all.
    return codes.append(char(NameEnd));
}

namespace {

// The length of the longest dictionary word at `start` that ends there or before a blank; 0 when
// none does.
qsizetype wordAt(QStringView text, qsizetype start) {
    // The longest match wins. E.g. in "ΥΓΡΟΥ ΑΖΩΤΟΥ", "ΥΓΡΟ" is followed by 'Υ' rather than a
    // blank or the end, so only the two-word entry matches.
    qsizetype longest = 0;
    for (const QString& w : NameWords) {
        const qsizetype end = start + w.size();
        if (w.size() > longest && text.sliced(start).startsWith(w) &&
            (end == text.size() || text[end] == u' '))
            longest = w.size();
    }
    return longest;
}

// NothingSelected is reported as a Character fault.
NameFault faultOf(NameEntry::Added added) {
    switch (added) {
    case NameEntry::Added::Accepted:
        return NameFault::None;
    case NameEntry::Added::TooManyItems:
        return NameFault::TooManyItems;
    case NameEntry::Added::TooManyCharacters:
        return NameFault::TooManyCharacters;
    case NameEntry::Added::NothingSelected:
        break;
    }
    return NameFault::Character;
}

} // namespace

ComposedName ComposeName(QStringView text) {
    // An empty text returns before any NameEntry exists, so no end code is added.
    if (text.isEmpty())
        return {};
    NameEntry entry;
    bool afterWord = false;
    for (qsizetype i = 0; i < text.size();) {
        // A word may start at the start or after a blank; a blank is only ever a word's own.
        bool apart = i == 0;
        if (text[i] == u' ') {
            // A leading blank, a trailing blank or two blanks in a row is a Blank fault; otherwise
            // i moves past the single blank.
            if (i == 0 || ++i == text.size() || text[i] == u' ')
                return {{}, NameFault::Blank};
            apart = true;
        }
        // Words are looked for only where an item stands apart; inside a run of characters, each
        // character is its own item.
        qsizetype length = apart ? wordAt(text, i) : 0;
        // afterWord permits the blank that follows a word: "ΘΑΛΑΜΟΣ Α" is accepted, while "Α Β" is
        // a Blank fault.
        if (length == 0 && apart && i > 0 && !afterWord)
            return {{}, NameFault::Blank}; // a blank between two letters
        const QStringView item = text.sliced(i, std::max<qsizetype>(length, 1));
        // Only list entries are allowed; e.g. a lower-case Greek letter is a Character fault
        // carrying its code point.
        const qsizetype position = NameEntry::Entries().indexOf(item);
        if (position < 0) {
            // A surrogate pair is reported as its full code point, not as the lone high surrogate.
            const char32_t c = item[0].isHighSurrogate() && i + 1 < text.size()
                                   ? QChar::surrogateToUcs4(item[0], text[i + 1])
                                   : item[0].unicode();
            return {{}, NameFault::Character, c};
        }
        if (const NameFault fault = faultOf(entry.add(int(position))); fault != NameFault::None)
            return {{}, fault};
        afterWord = length > 0;
        i += item.size();
    }
    // The end code is added only after every item was accepted.
    entry.confirm();
    return {entry.tag()};
}

// Built once, in a fixed order: the 24 capitals, the digits 0..9, '-', '/', then the 34 words. So
// positions 0..35 are single characters and positions from 36 on are words.
const QStringList& NameEntry::Entries() {
    static const QStringList entries = [] {
        QStringList list;
        for (const QChar c : NameAlphabet)
            list << QString(c);
        for (char c = '0'; c <= '9'; ++c)
            list << QString(QLatin1Char(c));
        list << QStringLiteral("-") << QStringLiteral("/");
        for (const QString& word : NameWords)
            list << word;
        return list;
    }();
    return entries;
}

// Only the two limits have a message; every other result, Accepted included, gives an empty text.
QString NameEntry::Message(Added result) {
    switch (result) {
    case Added::TooManyItems:
        return TooManyItemsText;
    case Added::TooManyCharacters:
        return TooManyCharactersText;
    default:
        return {};
    }
}

// The check value traces as follows: name "ΑΒ" plus the word "ΝΕΡΟ" checks 2 + 5 = 7, the length
// of "ΑΒ ΝΕΡΟ"; a letter after that checks 8 + 1 = 9. A word on an empty name checks 0 + 5, one
// more than its own length.
NameEntry::Added NameEntry::add(int position) {
    if (position < 0 || position >= Entries().size())
        return Added::NothingSelected;
    const QString& s = Entries()[position];
    // The item limit is checked before the character limit, so a full entry reports TooManyItems.
    if (items_ >= MaxItems)
        return Added::TooManyItems;
    const bool word = s.size() > 1;
    // A word stands apart from what precedes it, and whatever follows a word stands apart from it;
    // the blank after a word is counted as soon as the word is added.
    const QString n = (word && !name_.isEmpty()) || lastWasWord_ ? name_ + QLatin1Char(' ') : name_;
    const qsizetype c = name_.size() + (lastWasWord_ ? 1 : 0);
    if (c + (word ? s.size() + 1 : 1) > MaxCharacters)
        return Added::TooManyCharacters;
    name_ = n + s;
    ++items_;
    lastWasWord_ = word;
    // The tag grows with each accepted item, using NameItemCodes; the end code comes only with
    // confirm.
    for (const char b : NameItemCodes(s))
        tag_ += ByteToHex(quint8(b));
    return Added::Accepted;
}

void NameEntry::clear() {
    *this = NameEntry();
}

void NameEntry::confirm() {
    // Repeated calls append the end code only once.
    if (!confirmed_)
        tag_ += ByteToHex(NameEnd);
    confirmed_ = true;
}

QString NameEntry::counterText() const {
    // Shows the name's length including its blanks, over 40; the text is empty before the first
    // item.
    return items_ > 0 ? QString::number(name_.size()) + QStringLiteral("/40") : QString();
}

} // namespace registry
