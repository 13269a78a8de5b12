#pragma once

#include "codec/HexDigits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// Coded names: the 25-byte name fields of the settings image (a sensor's point name, a voltage's
// name, the system name), their display text, the hexadecimal name tag the editor keeps beside
// each name, and the state of the name entry dialog in which the operator composes a new name.
namespace registry {

using codec::ByteToHex;

// The dictionary number (1..34) of a word, 0 when the text is no dictionary word.
int NameWordNumber(QStringView text);

// The code bytes of one item of a name: a dictionary word is the pair 255, k; a capital of the name
// alphabet its code 128..151; any other character its code-page byte. A text that is no dictionary
// word gives the codes of its characters one after the other.
QByteArray NameItemCodes(QStringView item);

// The display text of the coded name at offset: letters and characters that follow each other are
// joined, a dictionary word stands apart by one blank on each side, a word number outside 1..34
// shows nothing (its blanks still count). The name ends at the first 0 byte, a 0 after the word
// marker 255 included; a field without its 0 reads on into the following bytes, and the end of
// the image ends it.
QString DecodeName(QByteArrayView image, qsizetype offset);

// The name tag of the coded name at offset: two hexadecimal digits per byte up to and including
// the first 0 byte ("80FF0200").
QString NameBytesToHex(QByteArrayView image, qsizetype offset);

// The bytes a name tag spells, ready for a 25-byte name field: never more than 25 bytes. An empty
// tag gives no bytes (the field stays 0). Otherwise the tag is read pair by pair up to its "00"; a
// pair that is not two hexadecimal digits, or a lone last digit, ends the name there. A name of
// more than 24 code bytes is cut after its last whole item (a word's two bytes stay together) that
// fits in 24 bytes. The result always ends with its 0 byte.
QByteArray NameTagBytes(QStringView tag);

// Why a text is no name that the name entry dialog can compose.
enum class NameFault {
    None,
    Character,         // a character other than the entry's capitals, digits, "-" and "/"
    Blank,             // a blank that does not set a dictionary word apart, or more than one
    TooManyItems,      // more than the entry's 12 items
    TooManyCharacters, // more than the entry's 40 characters
};
struct ComposedName {
    QString tag; // the name tag with its "00"; the empty tag for the empty text
    NameFault fault = NameFault::None;
    char32_t character = 0; // the refused character (NameFault::Character)
};

// A displayed name composed as the name entry dialog composes it: the one rule for every name a
// logger is given. The text is split into the entry's items (a dictionary word where one stands
// apart, at the start or after a blank and before a blank or the end, the longest that fits; any
// other character one item) and they are added one by one as the operator would add them, with
// the dialog's limits. The tag of the confirmed entry when its name is the text, else the fault.
// The empty text is the empty tag.
ComposedName ComposeName(QStringView text);

// The name entry dialog's state: the operator adds entries of a fixed list one at a time; the
// dialog builds the displayed name and the name tag and keeps the name within 12 items and 40
// displayed characters.
class NameEntry {
public:
    inline static const QString WarningCaption = QStringLiteral("Προσοχή");
    inline static const QString TooManyItemsText =
        QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό λέξεων. (μέχρι 12 λέξεις)");
    inline static const QString TooManyCharactersText =
        QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό χαρακτήρων. (μέχρι 40 χαρακτήρες)");
    static constexpr int MaxItems = 12;
    static constexpr int MaxCharacters = 40;

    // The 70 entries of the list, in order: the capitals, "0".."9", "-", "/", then the dictionary
    // words in dictionary order (word k is entry 35 + k).
    static const QStringList& Entries();

    enum class Added { Accepted, NothingSelected, TooManyItems, TooManyCharacters };
    // The "Προσοχή" message of a refusal; empty for the other results.
    static QString Message(Added result);

    // Adds entry `position` of the list (-1 or a position outside the list: nothing selected). A
    // refusal changes nothing.
    Added add(int position);
    // Forgets everything added.
    void clear();
    // OK: the coded form is complete with its "00".
    void confirm();

    const QString& name() const { return name_; } // the displayed name (Label2)
    const QString& tag() const { return tag_; }   // the coded form; with "00" once confirmed
    bool confirmed() const { return confirmed_; }
    QString counterText() const; // "n/40" (Label3); empty until the first addition
    // Label1 ("Καταχωρήθηκε το όνομα:") and Command4 (clear) show once something was added.
    bool extrasShown() const { return items_ > 0; }
    int itemCount() const { return items_; }

private:
    QString name_;
    QString tag_;
    int items_ = 0;
    bool lastWasWord_ = false;
    bool confirmed_ = false;
};

} // namespace registry
