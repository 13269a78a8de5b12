// Coded names: decoding a name field, its tag, the bytes a tag spells, and the name entry dialog's
// limits.
#include "codec/Names.h"
#include "devlink/Bytes.h"

#include <QRandomGenerator>
#include <QTest>

using registry::NameEntry;

// Registers NameFault with Qt's meta-type system, so it can be a QTest data column and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(registry::NameFault)

namespace {

// A 25-byte name field holding `codes`, between fields of 0x41 bytes.
QByteArray field(const QByteArray& codes) {
    // Ten 'A' bytes come before the field, so a decoder must start at the offset it is given, here
    // 10. It must not start at the image's start.
    QByteArray image(10, 'A');
    image += codes;
    // Zero-fills the rest of the 25-byte field, so codes must hold at most 25 bytes.
    image += QByteArray(25 - codes.size(), '\0');
    // Ten more 'A' bytes after the field show whether decoding stops at the field's zero, or reads
    // on into the next field.
    return image + QByteArray(10, 'A');
}

// Maps an entry's text to its index in the dialog's list. Text that is no entry gives -1 from
// indexOf.
int entryOf(const QString& text) {
    return int(NameEntry::Entries().indexOf(text));
}

} // namespace

class TestNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // As the rows show, a byte of 0x80 or more codes a letter, a digit or sign is coded as its own
    // character, and 0xFF is followed by a word number. The tag is the hex of the codes up to and
    // including the terminating zero.
    void decode_data() {
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        // A blank is shown between the digit and the word, though no byte codes it. The word
        // itself is FF 01.
        QTest::newRow("letter, digit, word") << bytes({0x80, 0x31, 0xFF, 0x01, 0})
                                             << QStringLiteral("Α1 ΘΑΛΑΜΟΣ") << QStringLiteral("8031FF0100");
        QTest::newRow("two words") << bytes({0xFF, 0x01, 0xFF, 0x02, 0}) << QStringLiteral("ΘΑΛΑΜΟΣ ΨΥΓΕΙΟ")
                                   << QStringLiteral("FF01FF0200");
        // After a word comes one blank before the next item, here a letter.
        QTest::newRow("word, letter")
            << bytes({0xFF, 0x01, 0x80, 0}) << QStringLiteral("ΘΑΛΑΜΟΣ Α") << QStringLiteral("FF018000");
        // A single word number can stand for a text that itself contains a blank.
        QTest::newRow("word with a blank")
            << bytes({0xFF, 0x1D, 0}) << QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ") << QStringLiteral("FF1D00");
        // Word 0x22 is number 34, the last one. Its text is followed by Latin characters coded as
        // themselves.
        QTest::newRow("last word, Latin letters")
            << bytes({0x97, 0xFF, 0x22, 0x2D, 0x32, 0}) << QStringLiteral("Ω ΥΓΡΟΥ ΑΖΩΤΟΥ -2")
            << QStringLiteral("97FF222D3200");
        // Word 35 has no text of its own, yet it still gets the blanks around it. So two blanks
        // separate Α and Β.
        QTest::newRow("word number 35 shows nothing but its blanks")
            << bytes({0x80, 0xFF, 0x23, 0x81, 0}) << QStringLiteral("Α  Β") << QStringLiteral("80FF238100");
        // A word number of 0 acts as the terminator. Both the text and the tag stop there, and the
        // bytes after it are not read.
        QTest::newRow("word number 0 ends the name")
            << bytes({0x80, 0xFF, 0x00, 0x81, 0}) << QStringLiteral("Α") << QStringLiteral("80FF00");
        // Bytes outside the letter and word codes decode through a code page. As the row shows,
        // 0xC1 gives Α, and 0x61 and 0x2F give themselves.
        QTest::newRow("code-page characters")
            << bytes({0xC1, 0x61, 0x2F, 0}) << QStringLiteral("Αa/") << QStringLiteral("C1612F00");
        // A field whose first byte is zero is an empty name. Its tag is still the terminator "00".
        QTest::newRow("field starting with 0") << bytes({0, 0x80}) << QString() << QStringLiteral("00");
    }
    // Each row is decoded at offset 10 inside the padded image. The tag's bytes are then decoded
    // again at offset 0, so tag and name must round-trip.
    void decode() {
        QFETCH(QByteArray, codes);
        QFETCH(QString, text);
        QFETCH(QString, tag);
        const QByteArray image = field(codes);
        QCOMPARE(registry::DecodeName(image, 10), text);
        QCOMPARE(registry::NameBytesToHex(image, 10), tag);
        // The bytes the tag spells show the same name.
        QCOMPARE(registry::DecodeName(registry::NameTagBytes(tag), 0), text);
    }

    // A name typed as text: taken only as the name entry dialog could compose it, coded as it
    // codes it (a word where one stands apart), and shown again as typed.
    void composeName_data() {
        using registry::NameFault;
        // The tag column is empty for refused rows, and also for the empty text, whose tag is not
        // compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<NameFault>("fault");
        QTest::addColumn<uint>("character"); // the refused character
        // Accepted rows carry no fault and character 0.
        const auto accepted = [](const char* name, const QString& text, const QString& tag) {
            QTest::newRow(name) << text << tag << NameFault::None << 0u;
        };
        // Refused rows carry no tag. Only Character faults name a character, so the default 0
        // stands for the other faults.
        const auto refused = [](const char* name, const QString& text, NameFault fault, uint c = 0) {
            QTest::newRow(name) << text << QString() << fault << c;
        };
        accepted("empty", QString(), QString());
        accepted("letter, digit, word", QStringLiteral("Α1 ΘΑΛΑΜΟΣ"), QStringLiteral("8031FF0100"));
        // Each word that stands apart is coded as FF and its number. The next entry index is 35
        // plus that number; for example FF16 is entry 57.
        accepted("two words", QStringLiteral("ΑΠΟΘΗΚΗ ΥΠΟΓΕΙΟ"), QStringLiteral("FF16FF0A00"));
        // ΥΓΡΟΥ ΑΖΩΤΟΥ is FF22 (34), entry 35+34=69, the last entry. "-" and "2" follow it as 2D
        // and 32 with no blank byte, yet the blank shows again on decoding.
        accepted("the longest word that fits", QStringLiteral("ΥΓΡΟΥ ΑΖΩΤΟΥ -2"),
                 QStringLiteral("FF222D3200"));
        // ΝΕΡΟ inside ΑΝΕΡΟ is not standing apart, so all five letters are coded one by one.
        accepted("a word inside letters is letters", QStringLiteral("ΑΝΕΡΟ"), QStringLiteral("808C84908E00"));
        accepted("Latin words of the dictionary", QStringLiteral("CLEAN ROOM 2/ CAMPYLOBACTER"),
                 QStringLiteral("FF11322FFF1E00"));
        // Six words and six digits make exactly 12 items in 36 characters, both within the limits.
        accepted("12 items within 40 characters", QStringLiteral("ΝΕΡΟ ΥΓΡΟ ΠΑΝΩ ΚΑΤΩ ΝΕΡΟ ΥΓΡΟ 123456"),
                 QStringLiteral("FF13FF14FF18FF19FF13FF1431323334353600"));
        refused("Latin letters", QStringLiteral("Freezer 1"), NameFault::Character, 'F');
        // The refused character is reported as its code point, here lower-case kappa, the first
        // character.
        refused("lower-case Greek", QStringLiteral("καταψυκτης"), NameFault::Character, 0x3BA);
        refused("accented capital", QStringLiteral("ΨΥΓΕΊΟ"), NameFault::Character, 0x38A);
        refused("underscore", QStringLiteral("_"), NameFault::Character, '_');
        refused("tab", QStringLiteral("Α\tΒ"), NameFault::Character, '\t');
        refused("line break", QStringLiteral("ΘΑΛΑΜΟΣ\nΑ"), NameFault::Character, '\n');
        refused("byte-order mark", QStringLiteral("\uFEFFΑ"), NameFault::Character, 0xFEFF);
        refused("outside the code page", QStringLiteral("ΘΑΛΑΜΟΣ №1"), NameFault::Character, 0x2116);
        // A character outside the basic plane is reported as its full code point, not as one half
        // of its surrogate pair.
        refused("outside the basic plane", QStringLiteral("Α\U0001F9CA"), NameFault::Character, 0x1F9CA);
        refused("a leading blank", QStringLiteral(" ΘΑΛΑΜΟΣ"), NameFault::Blank);
        refused("a trailing blank", QStringLiteral("ΘΑΛΑΜΟΣ "), NameFault::Blank);
        refused("a double blank", QStringLiteral("ΘΑΛΑΜΟΣ  Α"), NameFault::Blank);
        // A blank may only stand next to a word. Between a letter and a digit, nothing could have
        // produced it.
        refused("a blank between letters", QStringLiteral("Α 1"), NameFault::Blank);
        // A word must be set apart by blanks. A digit touching it makes the blank arrangement
        // invalid, even though a blank follows later.
        refused("a word joined to a letter", QStringLiteral("ΘΑΛΑΜΟΣ1 Α"), NameFault::Blank);
        refused("13 items", QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝ"), NameFault::TooManyItems);
        // 24 letters are 24 items, so the item limit refuses them before the field's size matters.
        refused("24 letters", QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ"), NameFault::TooManyItems);
        // The text is 46 characters long (15 + 1 + 13 + 1 + 16), over the limit of 40.
        refused("beyond 40 characters", QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ ΑΝΤΙΔΡΑΣΤΗΡΙΑ ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ"),
                NameFault::TooManyCharacters);
    }
    // Fault and character are checked for every row. Tag and round trip are checked only for
    // accepted text.
    void composeName() {
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(registry::NameFault, fault);
        QFETCH(uint, character);
        const registry::ComposedName composed = registry::ComposeName(text);
        QCOMPARE(composed.fault, fault);
        QCOMPARE(uint(composed.character), character);
        if (fault != registry::NameFault::None)
            return;
        if (!tag.isEmpty())
            QCOMPARE(composed.tag, tag);
        // The composed tag, turned into bytes and placed in a padded field, must decode back to
        // exactly the typed text.
        QCOMPARE(registry::DecodeName(field(registry::NameTagBytes(composed.tag)), 10), text);
    }

    // Every name the name entry dialog gives (its entries added in any order within its limits) is
    // composed again from its text, and its coding shows the same text.
    void everyEntryNameIsComposed() {
        // A fixed seed makes the 5000 names the same on every run.
        QRandomGenerator random(17);
        const int entries = int(NameEntry::Entries().size());
        // The first 70 iterations each add one entry alone, one per entry index; the rest build
        // random names.
        for (int n = 0; n < 5000; ++n) {
            NameEntry entry;
            // Each entry alone first, then random runs with more letters than words.
            if (n < entries) {
                entry.add(n);
            } else {
                // bounded(1, 14) gives 1 to 13 adds. The add results are ignored, so adds beyond
                // the dialog's limits are refused and the name stays within them.
                const int items = random.bounded(1, 14);
                for (int i = 0; i < items; ++i)
                    entry.add(random.bounded(4) == 0 ? random.bounded(36, entries) : random.bounded(36));
            }
            // The name is taken only after confirm, as the dialog gives it when closed with OK.
            entry.confirm();
            const registry::ComposedName composed = registry::ComposeName(entry.name());
            QVERIFY2(composed.fault == registry::NameFault::None, qPrintable(entry.name()));
            QCOMPARE(registry::DecodeName(field(registry::NameTagBytes(composed.tag)), 10), entry.name());
        }
    }

    // With no zero byte, decoding runs to the end of the image. The hex tag still ends with a "00"
    // of its own.
    void unterminatedNameReadsOnToTheImageEnd() {
        const QByteArray image = bytes({0x31, 0x32, 0x80});
        QCOMPARE(registry::DecodeName(image, 0), QStringLiteral("12Α"));
        QCOMPARE(registry::NameBytesToHex(image, 0), QStringLiteral("31328000"));
        // An offset at the image's end reads nothing and gives only the terminator.
        QCOMPARE(registry::NameBytesToHex(image, 3), QStringLiteral("00"));
    }

    void byteToHex() {
        QCOMPARE(registry::ByteToHex(0x0A), QStringLiteral("0A"));
        QCOMPARE(registry::ByteToHex(0xFF), QStringLiteral("FF"));
        QCOMPARE(registry::ByteToHex(0), QStringLiteral("00"));
    }

    // NameTagBytes turns a tag into field bytes. It always ends with one zero, except for an empty
    // tag, and never gives more than 25 bytes.
    void tagBytesStayInTheField_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("codes");
        QTest::newRow("empty tag writes nothing") << QString() << QByteArray();
        // Lower-case hex digits are read like upper-case ones.
        QTest::newRow("lower-case digits") << QStringLiteral("ff0280") << bytes({0xFF, 0x02, 0x80, 0});
        QTest::newRow("no terminator") << QStringLiteral("8081") << bytes({0x80, 0x81, 0});
        // Reading stops at the first zero, and what follows it is dropped.
        QTest::newRow("bytes after the terminator") << QStringLiteral("800081") << bytes({0x80, 0});
        // At the first pair that is not hex, the bytes end, and the terminator is added in its
        // place.
        QTest::newRow("not hexadecimal") << QStringLiteral("80G18200") << bytes({0x80, 0});
        QTest::newRow("lone last digit") << QStringLiteral("808") << bytes({0x80, 0});
        // FF with no word number after it is dropped, not written alone.
        QTest::newRow("dangling word marker") << QStringLiteral("80FF") << bytes({0x80, 0});
        QTest::newRow("24 letters fit") << QStringLiteral("80").repeated(24) + QStringLiteral("00")
                                        << QByteArray(24, '\x80') + bytes({0});
        // At most 24 code bytes are kept, so with the terminator the 25-byte field is filled
        // exactly.
        QTest::newRow("30 letters are cut to 24") << QStringLiteral("81").repeated(30) + QStringLiteral("00")
                                                  << QByteArray(24, '\x81') + bytes({0});
        // 23 letters plus the two-byte word would be 25 code bytes. The whole word is dropped, so
        // no FF is left without its number.
        QTest::newRow("a word is not split at the cut")
            << QStringLiteral("80").repeated(23) + QStringLiteral("FF0100")
            << QByteArray(23, '\x80') + bytes({0});
    }
    void tagBytesStayInTheField() {
        QFETCH(QString, tag);
        QFETCH(QByteArray, codes);
        QCOMPARE(registry::NameTagBytes(tag), codes);
    }

    // The list's shape: 24 letters at 0 to 23, ten digits at 24 to 33, "-" and "/" at 34 and 35,
    // then 34 words at 36 to 69. Entry 35+n is word number n.
    void entryList() {
        const QStringList& e = NameEntry::Entries();
        QCOMPARE(e.size(), 70);
        QCOMPARE(e[0], QStringLiteral("Α"));
        QCOMPARE(e[23], QStringLiteral("Ω"));
        QCOMPARE(e[24], QStringLiteral("0"));
        QCOMPARE(e[34], QStringLiteral("-"));
        QCOMPARE(e[35], QStringLiteral("/"));
        QCOMPARE(e[35 + 1], QStringLiteral("ΘΑΛΑΜΟΣ"));
        QCOMPARE(e[35 + 34], QStringLiteral("ΥΓΡΟΥ ΑΖΩΤΟΥ"));
    }

    // Each row adds entries in order; all but the last are accepted, the last gives `last`.
    void entryLimits_data() {
        // added lists entry texts. Each is turned into an index with entryOf before it is added.
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        // The counter reads characters used over 40, counting the blank after each word.
        QTest::addColumn<QString>("counter");
        const QString a = QStringLiteral("Α");
        const QString xiri = QStringLiteral("ΞΗΡΗ");
        // 7 + 1 + 2 + 1 + 6 + 1 + 1 = 19 characters. Before confirm the tag has no terminator.
        QTest::newRow("word, letter, digit, word, sign")
            << QStringList{QStringLiteral("ΘΑΛΑΜΟΣ"), a, QStringLiteral("1"), QStringLiteral("ΨΥΓΕΙΟ"),
                           QStringLiteral("/")}
            << int(NameEntry::Added::Accepted) << QStringLiteral("ΘΑΛΑΜΟΣ Α1 ΨΥΓΕΙΟ /")
            << QStringLiteral("FF018031FF022F") << QStringLiteral("19/40");
        QTest::newRow("twelve items fit, the thirteenth is refused")
            << QStringList(13, a) << int(NameEntry::Added::TooManyItems) << a.repeated(12)
            << QStringLiteral("80").repeated(12) << QStringLiteral("12/40");
        // The item limit is checked for a word too, though its characters would still fit.
        QTest::newRow("a word after twelve items is refused by the item count")
            << QStringList(12, a) + QStringList{xiri} << int(NameEntry::Added::TooManyItems) << a.repeated(12)
            << QStringLiteral("80").repeated(12) << QStringLiteral("12/40");
        // A word needs its length and a blank after it: the eighth ΞΗΡΗ makes exactly 40.
        QTest::newRow("eight four-letter words, the ninth is refused")
            << QStringList(9, xiri) << int(NameEntry::Added::TooManyCharacters)
            << QStringList(8, xiri).join(QLatin1Char(' ')) << QStringLiteral("FF09").repeated(8)
            << QStringLiteral("39/40");
        // The letter would have to follow the blank owed to the eighth word, so it needs the 41st
        // character.
        QTest::newRow("a letter after a word that reaches 39 is refused")
            << QStringList(8, xiri) + QStringList{a} << int(NameEntry::Added::TooManyCharacters)
            << QStringList(8, xiri).join(QLatin1Char(' ')) << QStringLiteral("FF09").repeated(8)
            << QStringLiteral("39/40");
        // 15 + 1 + 16 + 1 + 4 + 1 + 1 = 39 characters in four items. Another ΞΗΡΗ would need a
        // blank before it and after it, 45 in all.
        QTest::newRow("a long word refused with four items")
            << QStringList{QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ"), QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ"), xiri, a,
                           xiri}
            << int(NameEntry::Added::TooManyCharacters)
            << QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ ΞΗΡΗ Α") << QStringLiteral("FF1FFF1DFF0980")
            << QStringLiteral("39/40");
    }
    void entryLimits() {
        QFETCH(QStringList, added);
        QFETCH(int, last);
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QFETCH(QString, counter);
        // A fresh entry shows no counter and no extras until something is added.
        NameEntry entry;
        QVERIFY(!entry.extrasShown());
        QCOMPARE(entry.counterText(), QString());
        for (qsizetype i = 0; i + 1 < added.size(); ++i)
            QCOMPARE(entry.add(entryOf(added[i])), NameEntry::Added::Accepted);
        const auto result = entry.add(entryOf(added.last()));
        QCOMPARE(int(result), last);
        // The refused last entry leaves the name, tag and counter as they were after the last
        // accepted add.
        QCOMPARE(entry.name(), name);
        QCOMPARE(entry.tag(), tag);
        QCOMPARE(entry.counterText(), counter);
        QVERIFY(entry.extrasShown());
        entry.confirm();
        // Confirm appends the terminator to the tag.
        QCOMPARE(entry.tag(), tag + QStringLiteral("00"));
        // The tag the dialog gives decodes to the name it shows.
        QCOMPARE(registry::DecodeName(registry::NameTagBytes(entry.tag()), 0), name);
    }

    // Each refusal has its fixed message and the warning caption. An accepted add has no message.
    void refusalMessages() {
        QCOMPARE(NameEntry::Message(NameEntry::Added::TooManyItems),
                 QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό λέξεων. (μέχρι 12 λέξεις)"));
        QCOMPARE(NameEntry::Message(NameEntry::Added::TooManyCharacters),
                 QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό χαρακτήρων. (μέχρι 40 χαρακτήρες)"));
        QCOMPARE(NameEntry::Message(NameEntry::Added::Accepted), QString());
        QCOMPARE(NameEntry::WarningCaption, QStringLiteral("Προσοχή"));
    }

    void nothingSelectedAndClear() {
        NameEntry entry;
        // Indices below 0 and from 70 up select nothing. They change nothing, and the extras stay
        // hidden.
        QCOMPARE(entry.add(-1), NameEntry::Added::NothingSelected);
        QCOMPARE(entry.add(70), NameEntry::Added::NothingSelected);
        QVERIFY(!entry.extrasShown());
        entry.add(entryOf(QStringLiteral("ΘΑΛΑΜΟΣ")));
        // clear empties the name, the tag and the counter, and hides the extras again.
        entry.clear();
        QVERIFY(!entry.extrasShown());
        QCOMPARE(entry.counterText(), QString());
        QCOMPARE(entry.tag(), QString());
        // No blank is left over from the word added before the clear.
        entry.add(entryOf(QStringLiteral("Β")));
        QCOMPARE(entry.name(), QStringLiteral("Β"));
        QCOMPARE(entry.tag(), QStringLiteral("81"));
    }

    // Confirming an empty entry still gives a terminator-only tag "00".
    void okWithNothingAdded() {
        NameEntry entry;
        entry.confirm();
        QVERIFY(entry.confirmed());
        QCOMPARE(entry.tag(), QStringLiteral("00"));
        QCOMPARE(entry.name(), QString());
        // A second confirm does not append another terminator.
        entry.confirm();
        QCOMPARE(entry.tag(), QStringLiteral("00"));
    }
};

QTEST_GUILESS_MAIN(TestNames)
#include "test_names.moc"
