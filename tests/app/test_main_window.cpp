/*
 * Exercises the main window against a fixture that records message boxes, takes queued answers and
 * reports whether the process ended, instead of showing or ending anything. Free helpers build one
 * registry row, take a snapshot of the connect button, both settings menu items and the caption,
 * and count scan starts and exchange aborts through a ScanControl stub. Each slot builds its own
 * AppFixture and window, so no state crosses tests. In the window-state test one window goes
 * through a fixed order of commands, and each expected state follows from the one before it.
 */
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/window/Mainfrm.h"
#include "app/window/SystemsGrid.h"
#include "db/RowSet.h"
#include "registry/SystemRows.h"
#include "support/AppFixture.h"
#include "ui/Grid.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Fixes the model, software, hardware and location, so only the serial number, port, aux text and
// name change between cases. The name is a QVariant so that a case can pass an invalid value as
// well as a string.
db::Row systemRow(const QString& serial, int commport, const QString& aux, const QVariant& name) {
    db::Row row;
    row.set(QStringLiteral("SyI_Serialnumber"), serial);
    row.set(QStringLiteral("SyI_Model"), QStringLiteral("VALCORIN-1F"));
    row.set(QStringLiteral("SyI_Softver"), QStringLiteral("1.28"));
    row.set(QStringLiteral("SyI_Hardver"), QStringLiteral("3"));
    row.set(QStringLiteral("SyI_Commport"), commport);
    row.set(QStringLiteral("SyI_Aux1"), aux);
    row.set(QStringLiteral("SyI_Locationnumber"), 12);
    row.set(QStringLiteral("SyI_Systemname"), name);
    return row;
}

// What the operator sees of the window: the connect button's text, whether it is shown and
// enabled, whether the settings menu items are enabled, and the window caption.
struct Window {
    QString button;
    bool buttonVisible;
    bool buttonEnabled;
    bool menusEnabled;
    QString caption;
};

// Finds both menu actions by object name, so the window must name them ChangeAppSettings and
// AddRemoveSystems. menusEnabled is true only when both actions are enabled.
Window state(app::Mainfrm& w) {
    const auto item = [&w](const char* name) {
        return w.findChild<QAction*>(QLatin1String(name))->isEnabled();
    };
    return {w.connectButton()->text(), w.connectButton()->isVisible(), w.connectButton()->isEnabled(),
            item("ChangeAppSettings") && item("AddRemoveSystems"), w.windowTitle()};
}

// Compares one field at a time so that a failure names the field that differs. On a mismatch
// QCOMPARE returns from this helper only, and the failure is recorded for the calling test.
void compareState(app::Mainfrm& w, const Window& expected) {
    const Window actual = state(w);
    QCOMPARE(actual.button, expected.button);
    QCOMPARE(actual.buttonVisible, expected.buttonVisible);
    QCOMPARE(actual.buttonEnabled, expected.buttonEnabled);
    QCOMPARE(actual.menusEnabled, expected.menusEnabled);
    QCOMPARE(actual.caption, expected.caption);
}

// Stands in for the scan: it only counts the requests to start a scan and to abort an exchange.
struct CountingScan : scan::ScanControl {
    void StartScan() override { ++starts; }
    void AbortExchange() override { ++aborts; }
    int starts = 0;
    int aborts = 0;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // As the expected cells show, port 1 with aux '3-115200' gives COM3 and speed 115200. Port 0
    // reads the aux text as host:port and speed, so 'gw-east:4001-9600' keeps the dash inside the
    // host and gives 9600. An empty or invalid name shows 'Ανώνυμο σύστημα'. Aux '7' with no speed
    // part gives COM7 and an empty speed cell.
    void gridRows_data() {
        QTest::addColumn<int>("commport");
        QTest::addColumn<QString>("aux");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QStringList>("cells");
        // The first four cells come straight from the serial number, model, software and hardware
        // fields, and they are the same in every case.
        const QStringList fixed = {QStringLiteral("S1"), QStringLiteral("VALCORIN-1F"),
                                   QStringLiteral("1.28"), QStringLiteral("3")};
        QTest::newRow("serial") << 1 << "3-115200" << QVariant(QStringLiteral("Ψυγείο 2"))
                                << fixed + QStringList{"COM3", "115200", "12", "Ψυγείο 2"};
        QTest::newRow("network") << 0 << "192.168.1.20:4001-115200" << QVariant(QString())
                                 << fixed +
                                        QStringList{"192.168.1.20:4001", "115200", "12", "Ανώνυμο σύστημα"};
        QTest::newRow("host with dash and colon")
            << 0 << "gw-east:4001-9600" << QVariant()
            << fixed + QStringList{"gw-east:4001", "9600", "12", "Ανώνυμο σύστημα"};
        QTest::newRow("serial without speed")
            << 2 << "7" << QVariant(QStringLiteral("Α")) << fixed + QStringList{"COM7", "", "12", "Α"};
    }
    // Tests only the conversion of a row to its eight data cells, with no window; the online
    // column is filled by the window.
    void gridRows() {
        QFETCH(int, commport);
        QFETCH(QString, aux);
        QFETCH(QVariant, name);
        QFETCH(QStringList, cells);
        QCOMPARE(registry::SystemGridCells(systemRow(QStringLiteral("S1"), commport, aux, name)), cells);
    }

    // Both header texts must parse to nine centred columns with the same first and last captions.
    void headerTexts() {
        for (const QString& header : {app::text::GridHeaderStart, app::text::GridHeaderAfterDialog}) {
            const QList<ui::GridColumn> columns = ui::ParseGridHeader(header);
            QCOMPARE(columns.size(), 9);
            QCOMPARE(columns[0].caption, QStringLiteral("Σειριακός αριθμός"));
            QCOMPARE(columns[8].caption, QStringLiteral("Σε σύνδεση"));
            for (const ui::GridColumn& c : columns)
                QVERIFY(c.centred);
        }
        // The blanks decide the width: the second model header is narrower than the first.
        QVERIFY(ui::ParseGridHeader(app::text::GridHeaderStart)[1].widthText.size() >
                ui::ParseGridHeader(app::text::GridHeaderAfterDialog)[1].widthText.size());
    }

    // The management menu is found by its object name and its items are compared in order, with a
    // separator written as '-'. Adding, renaming or reordering an action fails this test.
    void menuAndElements() {
        AppFixture f;
        app::Mainfrm w(f.context);
        auto* menu = w.menuBar()->findChild<QMenu*>(QStringLiteral("Diahirisi"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Διαχείριση"));
        QStringList items;
        for (QAction* a : menu->actions())
            items.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"Παράμετροι εφαρμογής", "Διαχείριση συστημάτων",
                                     "Αυτόματη σύνδεση κατά την εκκίνηση", "-", "Έξοδος"}));
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("Παρακαλώ περιμένετε"));
        QCOMPARE(w.grid()->objectName(), QStringLiteral("SysinfoGrid"));
    }

    // Column 8 holds the link state: Online is 'ΝΑΙ' in black, Programming is 'ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ' in
    // red, and Offline is 'ΟΧΙ'. clearOnlineColumn empties only that column, and the data cells
    // keep their values.
    void onlineColumn() {
        AppFixture f;
        app::Mainfrm w(f.context);
        // setSystemRows takes eight data cells per row; column 8 is reached only through the
        // online-cell calls below.
        w.setSystemRows({QStringList(8, QStringLiteral("x")), QStringList(8, QStringLiteral("y"))});
        w.setOnlineCell(0, scan::LinkState::Online);
        w.setOnlineCell(1, scan::LinkState::Programming);
        QCOMPARE(w.grid()->item(0, 8)->text(), QStringLiteral("ΝΑΙ"));
        QCOMPARE(w.grid()->item(0, 8)->foreground().color(), QColor(Qt::black));
        QCOMPARE(w.grid()->item(1, 8)->text(), QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ"));
        QCOMPARE(w.grid()->item(1, 8)->foreground().color(), QColor(Qt::red));
        w.setOnlineCell(1, scan::LinkState::Offline);
        QCOMPARE(w.grid()->item(1, 8)->text(), QStringLiteral("ΟΧΙ"));
        w.clearOnlineColumn();
        QCOMPARE(w.grid()->item(0, 8)->text(), QString());
        QCOMPARE(w.grid()->item(0, 0)->text(), QStringLiteral("x"));
    }

    // The window states: button caption, button shown and enabled, menu items, caption suffix.
    void windowStates() {
        AppFixture f;
        app::Mainfrm w(f.context);
        CountingScan scan;
        // With the stub in place, ConnectCommand only counts a start; ScanActive and
        // DisconnectRequested are set by the window itself.
        w.setScanControl(&scan);
        // The window is shown so that the button's isVisible reflects the window's own choice.
        w.show();
        const QString version = app::VersionText();
        // Before finishStartup the button is hidden and disabled, while the menu items are already
        // enabled.
        compareState(w, {"Σύνδεση", false, false, true, version}); // starting
        w.finishStartup();
        compareState(w, {"Σύνδεση", true, false, true, version}); // idle, no systems
        // finishStartup runs again after rows are set; only after that second call is the button
        // expected to be enabled.
        w.setSystemRows({QStringList(8, QStringLiteral("S"))});
        w.finishStartup();
        compareState(w, {"Σύνδεση", true, true, true, version}); // idle, systems present
        // Connecting starts exactly one scan, changes the button to 'Αποσύνδεση', disables both
        // menu items and adds ' / Σε σύνδεση' to the caption.
        w.ConnectCommand();
        QCOMPARE(scan.starts, 1);
        QVERIFY(w.ScanActive && !w.DisconnectRequested);
        compareState(w, {"Αποσύνδεση", true, true, false, version + " / Σε σύνδεση"}); // scanning
        // Disconnect answered No: nothing changes.
        w.ConnectCommand();
        // The fixture's default answer is No, so the Yes/No warning is shown and the window keeps
        // scanning.
        QCOMPARE(f.windows.shown.last(), (ui::Message{ui::Icon::Warning, ui::Buttons::YesNo, app::Title,
                                                      "Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;"}));
        compareState(w, {"Αποσύνδεση", true, true, false, version + " / Σε σύνδεση"});
        QVERIFY(!w.DisconnectRequested);
        // Answers are queued before the command that asks. With Yes, the disconnect is only
        // requested: the button stays but is disabled, and the caption loses its suffix.
        f.windows.answers = {ui::Answer::Yes};
        w.ConnectCommand();
        QVERIFY(w.DisconnectRequested);
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε"));
        compareState(w, {"Αποσύνδεση", true, false, false, version}); // stopping after disconnect
        // RestoreIdle stands in for the scan reporting that it has stopped. The flags clear, the
        // button and menus come back, the status label empties, and the start count shows that no
        // second scan began.
        w.RestoreIdle();
        QVERIFY(!w.ScanActive);
        compareState(w, {"Σύνδεση", true, true, true, version});
        QCOMPARE(w.statusLabel()->text(), QString());
        QCOMPARE(scan.starts, 1);

        // Exit while scanning: the window stays with its message until the scan has stopped.
        w.ConnectCommand();
        f.windows.answers = {ui::Answer::Yes};
        // A confirmed exit while scanning sets TerminateRequested but does not end the process.
        w.ExitCommand();
        QCOMPARE(f.windows.shown.last().text,
                 QStringLiteral("Είστε βέβαιοι ότι θέλετε να τερματίσετε την εφαρμογή VALCORIN Server ;"));
        QVERIFY(w.TerminateRequested);
        QVERIFY(!f.process.ended());
        QVERIFY(w.isVisible());
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
        compareState(w, {"Αποσύνδεση", true, false, false, version + " / Σε σύνδεση"}); // stopping after exit
    }

    // With a file database open and no scan running, the first Exit is answered No and shows
    // exactly one question. The confirmed Exit then ends the process, closes the database and
    // quits once.
    void exitWhileIdle() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        QVERIFY(f.openDatabase());
        app::Mainfrm w(f.context);
        w.show();
        w.ExitCommand(); // answered No
        QVERIFY(!f.process.ended() && w.isVisible());
        QCOMPARE(f.windows.shown.size(), 1);
        f.windows.answers = {ui::Answer::Yes};
        w.ExitCommand();
        QVERIFY(f.process.ended());
        QVERIFY(!f.db.isOpen());
        QCOMPARE(f.quitCalls, 1);
    }

    // An idle window closed by the system ends the process at once and shows no message.
    void closeForcedBySystem() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        QVERIFY(f.openDatabase());
        app::Mainfrm w(f.context);
        w.show();
        // A close the system or the program makes: no question.
        QVERIFY(w.close());
        QVERIFY(f.windows.shown.isEmpty());
        QVERIFY(f.process.ended());

        // While scanning it asks the scan to stop, without waiting out the exchange in progress;
        // an Exit the operator confirms waits it out.
        AppFixture g;
        // A second fixture keeps the scanning case apart from the process that ended above.
        app::Mainfrm scanning(g.context);
        CountingScan scan;
        scanning.setScanControl(&scan);
        scanning.ConnectCommand();
        g.windows.answers.append(ui::Answer::Yes);
        scanning.ExitCommand();
        // A confirmed exit waits out the exchange, so there is no abort yet. ForcedClose then asks
        // for one abort, shows no further message, and leaves the process running until the scan
        // stops.
        QVERIFY(scanning.TerminateRequested && scan.aborts == 0);
        scanning.ForcedClose();
        QCOMPARE(g.windows.shown.size(), 1);
        QVERIFY(scanning.TerminateRequested && !g.process.ended());
        QCOMPARE(scan.aborts, 1);
    }

    void automaticConnectionItem() {
        AppFixture f;
        app::Mainfrm w(f.context);
        CountingScan scan;
        w.setScanControl(&scan);
        // Each trigger toggles the check and at once stores '1' or '0' under
        // AppSettings/AutoConnect.
        w.autoConnectItem()->trigger();
        QVERIFY(w.autoConnectItem()->isChecked());
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect")),
                 QStringLiteral("1"));
        QCOMPARE(scan.starts, 0); // takes effect at the next start only
        w.autoConnectItem()->trigger();
        QVERIFY(!w.autoConnectItem()->isChecked());
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect")),
                 QStringLiteral("0"));
    }

    // After the dialog the grid is read again: the last system removed there disables the connect
    // button; a registry that cannot be read is explained, and the grid and the button stay as they
    // were.
    void systemsDialogRefillsTheGrid_data() {
        QTest::addColumn<QString>("inDialog");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("explained");
        // Marking every system unused leaves zero rows after the re-read, which disables the
        // button without any message.
        QTest::newRow("last system removed")
            << QStringLiteral("UPDATE Systems_Info SET SyI_Used=0") << 0 << false;
        // Dropping the table makes the re-read fail. The old row and the enabled button stay, and
        // one error naming the table is shown.
        QTest::newRow("registry unreadable") << QStringLiteral("DROP TABLE Systems_Info") << 1 << true;
        // A close forced by the system while the dialog is open (SIGTERM): the process ends, the
        // database is closed, and that is no error to explain.
        QTest::newRow("process ended") << QStringLiteral("forced close") << 1 << false;
    }
    // The fixture database holds one system 'A', marked used and online. The dialog callback runs
    // inside the menu trigger, checks that the window owns it, and then either changes the
    // database or forces a close.
    void systemsDialogRefillsTheGrid() {
        QFETCH(QString, inDialog);
        QFETCH(int, rows);
        QFETCH(bool, explained);
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        QVERIFY(f.openDatabase());
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                                      "SyI_Used, SyI_Online) VALUES ('A', 1, '1-115200', 1, 1)")));
        app::Mainfrm w(f.context);
        int shown = 0;
        w.setSystemsDialog([&](QWidget* owner) {
            ++shown;
            QCOMPARE(owner, &w);
            if (inDialog == QLatin1String("forced close"))
                w.ForcedClose();
            else
                QVERIFY(f.exec(inDialog));
        });
        // The grid is filled by hand to match the inserted row, so the re-read after the dialog is
        // the only change under test.
        w.setSystemRows({QStringList(8, QStringLiteral("A"))});
        w.finishStartup();
        QVERIFY(w.connectButton()->isEnabled());
        w.findChild<QAction*>(QStringLiteral("AddRemoveSystems"))->trigger();
        QCOMPARE(shown, 1);
        QCOMPARE(w.systemRowCount(), rows);
        QCOMPARE(w.connectButton()->isEnabled(), rows > 0);
        QCOMPARE(f.windows.shown.size(), explained ? 1 : 0);
        // The header and cell checks apply only to a window whose process is still running. The
        // forced-close case ends after the row count, button and message checks.
        if (f.process.ended())
            return;
        // After the re-read the ninth header still reads 'Σε σύνδεση', whichever header text was
        // used.
        QCOMPARE(w.grid()->horizontalHeaderItem(8)->text(), QStringLiteral("Σε σύνδεση"));
        if (explained) {
            QCOMPARE(f.windows.shown[0].icon, ui::Icon::Error);
            QVERIFY(
                f.windows.shown[0].text.startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:\r\n")));
            QVERIFY(f.windows.shown[0].text.contains(QStringLiteral("Systems_Info")));
            QCOMPARE(w.grid()->item(0, 0)->text(), QStringLiteral("A"));
        } else {
            QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Online=1")), 1); // SyI_Online untouched
        }
    }
};

// QTEST_MAIN creates the QApplication that the widget tests need.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
