// Qt's own texts in Greek: the standard buttons, the file chooser and the edit menu of text fields.
#include "ui/QtGreek.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Builds a box holding only this button and reads its text, so the result reflects the translator
// installed at that moment.
QString buttonText(QMessageBox::StandardButton button) {
    QMessageBox box;
    box.setStandardButtons(button);
    return box.button(button)->text();
}

// The texts of a window that are left in English: any with a Latin letter.
QStringList latinTexts(const QStringList& texts) {
    // Static, so the pattern is built only once. Any ASCII letter marks a text left untranslated,
    // while Greek letters and punctuation pass.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList left;
    for (const QString& text : texts)
        if (text.contains(latin))
            left << text;
    return left;
}

} // namespace

class TestQtGreek : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Before installation the button reads "&Yes". This shows that the Greek seen later comes
        // from InstallGreekQtTexts and not from the environment.
        QCOMPARE(buttonText(QMessageBox::Yes), QStringLiteral("&Yes")); // Qt's own before
        // initTestCase runs once before every other test slot, so all of them see the Greek texts.
        ui::InstallGreekQtTexts(*QCoreApplication::instance());
    }

    void standardButtons_data() {
        QTest::addColumn<QMessageBox::StandardButton>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << QMessageBox::Yes << QStringLiteral("&Ναι");
        // The ampersand marks the mnemonic letter, and its position varies by word: here it is on
        // "χ".
        QTest::newRow("No") << QMessageBox::No << QStringLiteral("Ό&χι");
        QTest::newRow("Cancel") << QMessageBox::Cancel << QStringLiteral("Άκυρο");
        QTest::newRow("Open") << QMessageBox::Open << QStringLiteral("Άνοιγμα");
        QTest::newRow("Close") << QMessageBox::Close << QStringLiteral("Κλείσιμο");
        QTest::newRow("Retry") << QMessageBox::Retry << QStringLiteral("Επανάληψη");
    }
    void standardButtons() {
        QFETCH(QMessageBox::StandardButton, button);
        QFETCH(QString, text);
        QCOMPARE(buttonText(button), text);
    }

    // Every caption, button, tip, column and file type the file chooser shows is Greek, in both of
    // its modes.
    void fileChooser_data() {
        QTest::addColumn<QFileDialog::AcceptMode>("mode");
        QTest::newRow("open") << QFileDialog::AcceptOpen;
        QTest::newRow("save") << QFileDialog::AcceptSave;
    }
    void fileChooser() {
        QFETCH(QFileDialog::AcceptMode, mode);
        QFileDialog dialog;
        // The non-native dialog is needed because only Qt's own widgets can be found with
        // findChild and findChildren.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        QStringList texts{dialog.windowTitle()};
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            texts << button->text() << button->toolTip();
        for (const QWidget* widget : dialog.findChildren<QWidget*>())
            texts << widget->accessibleName();
        const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types && types->count() > 0);
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
        const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(details);
        for (int c = 0; c < details->model()->columnCount(); ++c)
            texts << details->model()->headerData(c, Qt::Horizontal).toString();
        // Widgets without text add empty strings, so these are dropped. The size check then guards
        // against the search finding too little and passing trivially.
        texts.removeAll(QString());
        QVERIFY(texts.size() > 20);
        QCOMPARE(latinTexts(texts), QStringList());
        QVERIFY(texts.contains(QStringLiteral("Όνομα &αρχείου:")));
    }

    // The edit menu of single- and multi-line text fields.
    void textFieldMenu() {
        QLineEdit line(QStringLiteral("12,5"));
        QPlainTextEdit lines(QStringLiteral("12,5"));
        // createStandardContextMenu returns a new menu owned by the caller; the unique_ptr deletes
        // each one at the end of its pass.
        for (QMenu* made : {line.createStandardContextMenu(), lines.createStandardContextMenu()}) {
            const std::unique_ptr<QMenu> menu(made);
            QStringList texts;
            for (const QAction* action : menu->actions())
                texts << action->text().section(u'\t', 0, 0); // without its shortcut
            texts.removeAll(QString());
            QCOMPARE(texts.size(), 7); // undo, redo, cut, copy, paste, delete, select all
            QCOMPARE(latinTexts(texts), QStringList());
            QVERIFY(texts.contains(QStringLiteral("&Επικόλληση")));
        }
    }
};

QTEST_MAIN(TestQtGreek)
#include "test_qt_greek.moc"
