// The name entry dialog over its state, the code-entry dialog, and the security code loop with its
// messages.
#include "codec/Names.h"
#include "registry/NameInputFrm.h"
#include "registry/PasswordInputFrm.h"
#include "registry/SecurityCode.h"
#include "support/DialogDriver.h"
#include "support/ScriptedWindowSystem.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

int entryOf(const QString& text) {
    // Position of the text in the dialog's fixed word list, or -1 when it is not listed.
    return int(registry::NameEntry::Entries().indexOf(text));
}

// One addition is choosing the entry in Combo1 and pressing Command1.
void add(registry::NameInputFrm& dialog, const QString& entry) {
    drive::select(dialog, QStringLiteral("Combo1"), entryOf(entry));
    drive::click(dialog, QStringLiteral("Command1"));
}

bool shown(QWidget& dialog, const QString& name) {
    // Uses isHidden rather than isVisible, because the dialog is never shown on screen here and
    // every child would read as invisible.
    return !drive::child(dialog, name)->isHidden();
}

} // namespace

class TestEntryDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dialog shows NameEntry's state and passes its refusals on as "Προσοχή" boxes.
    void nameEntry() {
        ScriptedWindowSystem windows;
        registry::NameInputFrm dialog(windows);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Όνομα Σημείου"));
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("Combo1"));
        // There are 70 fixed entries and the list is not editable, so only listed words can be
        // added.
        QCOMPARE(list->count(), 70);
        QVERIFY(!list->isEditable());
        // Label1 and Command4 stay hidden while the name is empty.
        QVERIFY(!shown(dialog, QStringLiteral("Label1")) && !shown(dialog, QStringLiteral("Command4")));
        // The list opens with nothing chosen: adding then adds nothing, and says nothing.
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
        drive::click(dialog, QStringLiteral("Command1"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), QString());
        QCOMPARE(drive::text(dialog, QStringLiteral("Label3")), QString());
        QVERIFY(windows.shown.isEmpty());
        add(dialog, QStringLiteral("ΘΑΛΑΜΟΣ"));
        add(dialog, QStringLiteral("Α"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), QStringLiteral("ΘΑΛΑΜΟΣ Α"));
        // The count is 9 of 40 characters: seven letters, the blank after the word, and "Α".
        QCOMPARE(drive::text(dialog, QStringLiteral("Label3")), QStringLiteral("9/40"));
        QVERIFY(shown(dialog, QStringLiteral("Label1")) && shown(dialog, QStringLiteral("Command4")));
        // Ten more items make twelve. They join without blanks, reaching 19 characters with no
        // message.
        for (int i = 0; i < 10; ++i)
            add(dialog, QStringLiteral("7"));
        QVERIFY(windows.shown.isEmpty());
        // The word limit is checked before the character limit. The box appears once, and the name
        // stays as it was.
        add(dialog, QStringLiteral("/")); // the thirteenth item
        QCOMPARE(windows.shown,
                 (QList<ui::Message>{{ui::Icon::Warning, ui::Buttons::Ok, QStringLiteral("Προσοχή"),
                                      QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό λέξεων. "
                                                     "(μέχρι 12 λέξεις)")}}));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), QStringLiteral("ΘΑΛΑΜΟΣ Α7777777777"));
        // Command4 clears the name and count and hides both controls again.
        drive::click(dialog, QStringLiteral("Command4"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), QString());
        QCOMPARE(drive::text(dialog, QStringLiteral("Label3")), QString());
        QVERIFY(!shown(dialog, QStringLiteral("Label1")) && !shown(dialog, QStringLiteral("Command4")));
        // The words come to 15 + 1 + 16 + 1 + 4 characters.
        for (const char* word : {"ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ", "ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ", "ΞΗΡΗ"})
            add(dialog, QString::fromUtf8(word));
        add(dialog, QStringLiteral("ΞΗΡΗ")); // 37 characters and the blank after a word: no room
        QCOMPARE(windows.texts().last(),
                 QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό χαρακτήρων. (μέχρι 40 χαρακτήρες)"));
        // Command2 confirms and hides the dialog. The name has no blank after its last word.
        drive::click(dialog, QStringLiteral("Command2"));
        QVERIFY(dialog.confirmed());
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.name(), QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ ΞΗΡΗ"));
        QCOMPARE(dialog.tag(), QStringLiteral("FF1FFF1DFF0900"));
    }

    // OK with nothing added: an empty name and the tag "00". Cancel and closing the window: no
    // result.
    void nameEntryResults_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("OK") << QStringLiteral("Command2") << true;
        QTest::newRow("Άκυρο") << QStringLiteral("Command3") << false;
        QTest::newRow("window closed") << QString() << false;
    }
    void nameEntryResults() {
        QFETCH(QString, press);
        QFETCH(bool, confirmed);
        ScriptedWindowSystem windows;
        registry::NameInputFrm dialog(windows);
        // The script runs when showModal opens the dialog. With an empty press it clicks nothing,
        // which is the "window closed" case.
        windows.dialogScripts.append([&press](QDialog& d) {
            if (!press.isEmpty())
                drive::click(d, press);
        });
        windows.showModal(dialog);
        QCOMPARE(dialog.confirmed(), confirmed);
        QCOMPARE(dialog.name(), QString());
        // Only OK yields a tag, "00" for an empty name. A dialog left without OK gives an empty
        // tag.
        QCOMPARE(dialog.tag(), confirmed ? QStringLiteral("00") : QString());
    }

    void codeEntryDialog() {
        registry::PasswordInputFrm dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("PasswordInputFrm"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Εισαγωγή κωδικού"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label1")),
                 QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Command1")),
                 QString::fromUtf8("\xCE\x9F\xCE\x9A")); // Ο Κ
        QCOMPARE(drive::text(dialog, QStringLiteral("Command2")), QStringLiteral("Άκυρο"));
        // Never shown in clear.
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("Text1"))->echoMode(), QLineEdit::Password);
    }

    // The form of the code is checked after confirmation, every time anew; cancelling after
    // refusals ends the entry.
    void askSecurityCode_data() {
        // Each text is typed into one showing of the dialog, in order.
        QTest::addColumn<QStringList>("typed"); // an empty text: "Άκυρο"
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QString>("code"); // empty: cancelled
        // Leading zeros are kept, because the code is returned as text.
        QTest::newRow("four digits") << QStringList{QStringLiteral("0000")} << 0 << QStringLiteral("0000");
        QTest::newRow("eight digits")
            << QStringList{QStringLiteral("12345678")} << 0 << QStringLiteral("12345678");
        QTest::newRow("three, nine, then four digits")
            << QStringList{QStringLiteral("123"), QStringLiteral("123456789"), QStringLiteral("4321")} << 2
            << QStringLiteral("4321");
        QTest::newRow("blank, sign, separator, exponent, then cancelled")
            << QStringList{QStringLiteral("12 34"), QStringLiteral("+1234"), QStringLiteral("12,34"),
                           QStringLiteral("1e34"), QString()}
            << 4 << QString();
        QTest::newRow("digits of another script")
            << QStringList{QStringLiteral("\u0661\u0662\u0663\u0664"), QString()} << 1 << QString();
        QTest::newRow("cancelled at once") << QStringList{QString()} << 0 << QString();
    }
    void askSecurityCode() {
        QFETCH(QStringList, typed);
        QFETCH(int, refusals);
        QFETCH(QString, code);
        ScriptedWindowSystem windows;
        QStringList fields;
        for (const QString& text : typed) {
            // Each script records what Text1 held when the dialog opened, then types and presses
            // OK, or Άκυρο for an empty text.
            windows.dialogScripts.append([text, &fields](QDialog& d) {
                fields << drive::text(d, QStringLiteral("Text1"));
                drive::type(d, QStringLiteral("Text1"), text);
                drive::click(d, text.isEmpty() ? QStringLiteral("Command2") : QStringLiteral("Command1"));
            });
        }
        registry::DialogCodeEntry entry(windows, nullptr);
        // After each refused code the dialog is shown again, until a code is accepted or Άκυρο is
        // pressed.
        const std::optional<QString> result = registry::AskSecurityCode(windows, entry);
        QCOMPARE(result.value_or(QString()), code);
        QCOMPARE(result.has_value(), !code.isEmpty());
        // Each refused code gives one identical warning, and cancelling gives none.
        QCOMPARE(windows.shown,
                 QList<ui::Message>(
                     refusals, {ui::Icon::Warning, ui::Buttons::Ok, QStringLiteral("Μη έγκυρος κωδικός !"),
                                QStringLiteral("Ο κωδικός πρέπει να αποτελείται από 4 έως 8 αριθμητικά "
                                               "ψηφία.\r\nΠαρακαλώ ξαναπροσπαθήστε.")}));
        // Every showing opens with an empty field, so a refused code is never carried into the
        // next try.
        QCOMPARE(fields, QStringList(typed.size(), QString()));
    }
};

QTEST_MAIN(TestEntryDialogs)
#include "test_entry_dialogs.moc"
