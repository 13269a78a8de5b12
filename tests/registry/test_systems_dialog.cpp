// The systems dialog: its grid and row selection, removal with its one question, the settings
// command's hook, a database that cannot be read, and the main window after the dialog.
#include "app/window/Mainfrm.h"
#include "devlink/DeviceLink.h"
#include "registry/SystemsList.h"
#include "support/AppFixture.h"
#include "support/DialogDriver.h"

#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

const QString Title = QStringLiteral("VALCORIN Server");

QString question(const QString& serial) {
    return QStringLiteral("Είστε βέβαιοι ότι θέλετε να καταργήσετε το σύστημα με serial number ") + serial +
           QStringLiteral(" ;");
}

// Two registered systems (a serial one without a name, a network one), one removed before.
struct DialogFixture {
    DialogFixture() {
        if (!app.configureFileDatabase() || !app.openDatabase() ||
            !app.exec(QStringLiteral(
                "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, "
                "SyI_Commport, "
                "SyI_Aux1, SyI_Locationnumber, SyI_Systemname, SyI_Used) VALUES "
                "('A-1', 'VALCORIN-2', '1.28', '1.4', 1, '3-115200', 4, '', 1), "
                "('B-2', 'VALCORIN-1F', '1.30', '2.1', 0, 'plant-gw:4001-115200', 7, 'ΨΥΓΕΙΟ', 1), "
                "('C-3', 'VALCORIN-2', '1.28', '1.4', 1, '5-115200', 2, 'ΠΑΛΙΟ', 0)")) ||
            !app.exec(
                QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber) VALUES "
                               "('A-1', 1), ('A-1', 2)")))
            qFatal("cannot prepare the database");
    }

    std::unique_ptr<registry::SystemsList> open() {
        return std::make_unique<registry::SystemsList>(app.db, link, app.windows, Title);
    }

    static QStringList row(const QTableWidget& grid, int r) {
        QStringList cells;
        for (int c = 0; c < grid.columnCount(); ++c)
            cells << (grid.item(r, c) ? grid.item(r, c)->text() : QString());
        return cells;
    }

    AppFixture app;
    devlink::DeviceLink link{[](int) { return QString(); }};
};

} // namespace

class TestSystemsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gridAndSelection() {
        DialogFixture f;
        auto dialog = f.open();
        QCOMPARE(dialog->objectName(), QStringLiteral("SystemsList"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Διαχείριση συστημάτων"));
        QTableWidget& grid = *dialog->grid();
        QStringList headers;
        for (int c = 0; c < grid.columnCount(); ++c)
            headers << grid.horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("Σειριακός αριθμός"), QStringLiteral("Μοντέλο"),
                                       QStringLiteral("Software Ver."), QStringLiteral("Hardware Ver."),
                                       QStringLiteral("Θύρα επικ."), QStringLiteral("Ταχύτητα (bps)"),
                                       QStringLiteral("Αρ. Συστήματος"), QStringLiteral("Περιγραφή")}));
        QCOMPARE(grid.rowCount(), 2);
        QCOMPARE(DialogFixture::row(grid, 0),
                 (QStringList{QStringLiteral("A-1"), QStringLiteral("VALCORIN-2"), QStringLiteral("1.28"),
                              QStringLiteral("1.4"), QStringLiteral("COM3"), QStringLiteral("115200"),
                              QStringLiteral("4"), QStringLiteral("Ανώνυμο σύστημα")}));
        QCOMPARE(DialogFixture::row(grid, 1),
                 (QStringList{QStringLiteral("B-2"), QStringLiteral("VALCORIN-1F"), QStringLiteral("1.30"),
                              QStringLiteral("2.1"), QStringLiteral("plant-gw:4001"),
                              QStringLiteral("115200"), QStringLiteral("7"), QStringLiteral("ΨΥΓΕΙΟ")}));
        // Every column of the grid is in view, and the commands show their whole captions.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(grid.horizontalHeader()->length() <= grid.viewport()->width());
        for (auto* button : dialog->findChildren<QPushButton*>())
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        QCOMPARE(drive::text(*dialog, QStringLiteral("ProgressLabel")), QString());
        // A click on any cell selects its whole row; the commands take column 0 of it.
        const QRect cell = grid.visualRect(grid.model()->index(1, 5));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(grid.selectedItems().size(), 8);
        QCOMPARE(dialog->selectedSerial(), QStringLiteral("B-2"));
    }

    // Asks once; No keeps the system; Yes takes it out of every list and keeps its rows.
    void removal_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void removal() {
        QFETCH(bool, yes);
        DialogFixture f;
        auto dialog = f.open();
        dialog->grid()->selectRow(0);
        f.app.windows.answers.append(yes ? ui::Answer::Yes : ui::Answer::No);
        drive::click(*dialog, QStringLiteral("Command3"));
        QCOMPARE(f.app.windows.shown, (QList<ui::Message>{{ui::Icon::Warning, ui::Buttons::YesNo, Title,
                                                           question(QStringLiteral("A-1"))}}));
        QCOMPARE(dialog->grid()->rowCount(), yes ? 1 : 2);
        QCOMPARE(f.app.count(QStringLiteral("Systems_Info WHERE SyI_Serialnumber='A-1' AND SyI_Used=1")),
                 yes ? 0 : 1);
        QCOMPARE(f.app.count(QStringLiteral("Systems_Info")), 3);
        QCOMPARE(f.app.count(QStringLiteral("Sensors_Info")), 2);
        QVERIFY(dialog->isEnabled());
    }

    // Nothing to remove: no question. A system removed meanwhile by someone else: no question,
    // the list shows what is left.
    void removalWithoutASystem() {
        DialogFixture f;
        QVERIFY(
            f.app.exec(QStringLiteral("UPDATE Systems_Info SET SyI_Used=0 WHERE SyI_Serialnumber='B-2'")));
        auto dialog = f.open();
        QCOMPARE(dialog->grid()->rowCount(), 1);
        QVERIFY(f.app.exec(QStringLiteral("DELETE FROM Systems_Info WHERE SyI_Serialnumber='A-1'")));
        dialog->grid()->selectRow(0);
        drive::click(*dialog, QStringLiteral("Command3"));
        QCOMPARE(dialog->grid()->rowCount(), 0);
        drive::click(*dialog, QStringLiteral("Command3"));
        QVERIFY(f.app.windows.shown.isEmpty());
    }

    // The settings command runs through its hook with the selected serial number, the dialog
    // disabled meanwhile and the list refilled afterwards; without a hook it cannot be pressed.
    void settingsCommand() {
        DialogFixture f;
        auto dialog = f.open();
        QVERIFY(!drive::enabled(*dialog, QStringLiteral("Command4")));
        QStringList calls;
        dialog->setSettingsCommand([&](registry::SystemsList& d, const QString& serial) {
            calls << serial + (d.isEnabled() ? QStringLiteral(" enabled") : QStringLiteral(" disabled"));
            f.app.exec(
                QStringLiteral("UPDATE Systems_Info SET SyI_Systemname='ΝΕΟ' WHERE SyI_Serialnumber='%1'")
                    .arg(serial));
        });
        QVERIFY(drive::enabled(*dialog, QStringLiteral("Command4")));
        dialog->grid()->selectRow(1);
        drive::click(*dialog, QStringLiteral("Command4"));
        QCOMPARE(calls, QStringList{QStringLiteral("B-2 disabled")});
        QCOMPARE(dialog->grid()->item(1, 7)->text(), QStringLiteral("ΝΕΟ"));
        QVERIFY(dialog->isEnabled());
        // Without a system row the command only refills the list.
        dialog->grid()->setRowCount(0);
        drive::click(*dialog, QStringLiteral("Command4"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(dialog->grid()->rowCount(), 2);
        QVERIFY(dialog->isEnabled());
    }

    void unreadableRegistry() {
        DialogFixture f;
        QVERIFY(f.app.exec(QStringLiteral("DROP TABLE Systems_Info")));
        auto dialog = f.open();
        QCOMPARE(dialog->grid()->rowCount(), 0);
        QCOMPARE(f.app.windows.shown.size(), 1);
        QCOMPARE(f.app.windows.shown[0].icon, ui::Icon::Error);
        QVERIFY(f.app.windows.shown[0].text.startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:")));
    }

    // The menu command of the main window shows the dialog; a system removed there leaves the main
    // window's grid at once.
    void fromTheMainWindow() {
        DialogFixture f;
        app::Mainfrm window(f.app.context);
        window.setSystemsDialog([&](QWidget* owner) {
            registry::SystemsList dialog(f.app.db, f.link, f.app.windows, Title, owner);
            f.app.windows.showModal(dialog);
        });
        QVERIFY(window.FillSystemsGrid(QString()));
        f.app.windows.dialogScripts.append([](QDialog& d) {
            static_cast<registry::SystemsList&>(d).grid()->selectRow(1);
            drive::click(d, QStringLiteral("Command3"));
        });
        f.app.windows.answers.append(ui::Answer::Yes);
        window.SystemsDialogCommand();
        QCOMPARE(f.app.windows.dialogsShown, QStringList{QStringLiteral("SystemsList")});
        QCOMPARE(f.app.windows.texts(), QStringList{question(QStringLiteral("B-2"))});
        QCOMPARE(window.systemRowCount(), 1);
        QCOMPARE(window.grid()->item(0, 0)->text(), QStringLiteral("A-1"));
    }
};

QTEST_MAIN(TestSystemsDialog)
#include "test_systems_dialog.moc"
