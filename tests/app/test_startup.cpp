/*
 * Qt Test cases for `app::RunStartup` and the opening of the database: the first run with its
 * welcome and settings dialog, a normal start that resets runtime tables and fills the systems
 * grid, automatic connection, the audit trail's start and stop entries, backups only by the server
 * holding the file, and the messages for failed opens, unreachable servers and garbage settings.
 * Each test uses an `AppFixture` whose scripted window system takes queued dialog scripts and
 * answers and records every message. `RecordingScan` replaces the window's scan control, so a
 * connection is recorded rather than made.
 */
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "app/window/Mainfrm.h"
#include "app/window/OpenDatabase.h"
#include "app/window/Startup.h"
#include "audit/AuditTrail.h"
#include "support/AppFixture.h"
#include "support/DialogDriver.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// These texts are compared exactly, line breaks included, against what the window system records.
const QString Welcome = QStringLiteral(
    "Καλωσορίσατε στην εφαρμογή VALCORIN Server.\r\nΠαρακαλώ πατήστε 'ΟΚ' για να καθορίσετε τις "
    "παραμέτρους λειτουργίας της εφαρμογής.");
const QString CannotStart = QStringLiteral(
    "H εφαρμογή VALCORIN Server δεν μπορεί να ξεκινήσει εάν δεν καθοριστούν οι παράμετροι "
    "λειτουργίας της.\r\nΠατήστε 'ΟΚ' για καθορισμό ή 'Άκυρο' για να τερματίσετε την εφαρμογή.");
// This question is appended to the end of every failed-open explanation, after the cause text.
const QString FailureQuestion =
    QStringLiteral("\r\n\r\nΠατήστε 'Ναι' για να αλλάξετε τις παραμέτρους της εφαρμογής ή 'Όχι' για να "
                   "τερματίσετε την εφαρμογή.");

// The scan as the main window sees it: records that it was started, and with which flags.
struct RecordingScan : scan::ScanControl {
    // Holds a reference to the window, so the window must outlive the scan object.
    explicit RecordingScan(app::Mainfrm& w)
        : window(w) {}
    void StartScan() override {
        ++starts;
        // Records `ScanActive` at the moment the scan starts, showing whether the connect command
        // set it before calling `StartScan`.
        scanActiveAtStart = window.ScanActive;
    }
    void AbortExchange() override {}
    app::Mainfrm& window;
    int starts = 0;
    bool scanActiveAtStart = false;
};

// Chooses the file kind, sets the path label directly, and types the same code into the code and
// confirmation fields before pressing OK.
ScriptedWindowSystem::DialogScript confirmFile(QString file, QString code = QStringLiteral("1234")) {
    return [=](QDialog& d) {
        drive::click(d, QStringLiteral("Option1(0)"));
        qobject_cast<QLabel*>(drive::child(d, QStringLiteral("Label2")))->setText(file);
        drive::type(d, QStringLiteral("AppSetting(3)"), code);
        drive::type(d, QStringLiteral("AppSetting(4)"), code);
        drive::click(d, QStringLiteral("cmdOK"));
    };
}

ScriptedWindowSystem::DialogScript press(QString button) {
    return [=](QDialog& d) { drive::click(d, button); };
}

QString init(AppFixture& f) {
    // Reads as "0" when the key is missing, which counts as a first run still pending.
    return f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("0"));
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRunSetsUpAndStarts() {
        AppFixture f;
        QVERIFY(testenv::createSqliteDatabase(f.path(QStringLiteral("db.db"))));
        // The first settings dialog is cancelled and the second confirmed. The two answers are OK
        // to the welcome and OK to the question shown after the cancel.
        f.windows.dialogScripts = {press(QStringLiteral("cmdCancel")),
                                   confirmFile(f.path(QStringLiteral("db.db")))};
        f.windows.answers = {ui::Answer::Ok,
                             ui::Answer::Ok}; // welcome, then "set them" after the first cancel
        app::Mainfrm window(f.context);
        QVERIFY(app::RunStartup(f.context, window));
        QCOMPARE(f.windows.texts(), (QStringList{Welcome, CannotStart}));
        QCOMPARE(f.windows.shown[0].icon, ui::Icon::Information);
        QCOMPARE(f.windows.shown[1].buttons, ui::Buttons::OkCancel);
        QCOMPARE(f.windows.shown[1].icon, ui::Icon::Warning);
        QCOMPARE(init(f), QStringLiteral("1"));
        // After the first run, the code confirmed in the dialog is stored under SPS/SP1.
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("SPS"), QStringLiteral("SP1")),
                 QStringLiteral("1234"));
        QVERIFY(f.db.isOpen());
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), app::VersionText());
        QVERIFY(window.connectButton()->isVisible());
        // The connect button is shown but disabled, because the new database has no systems.
        QVERIFY(!window.connectButton()->isEnabled()); // no systems yet
        QCOMPARE(window.statusLabel()->text(), QString());
    }

    void firstRunGivenUp() {
        AppFixture f;
        // No answers are queued. After the cancel, the welcome and the question are both expected,
        // then the process ends.
        f.windows.dialogScripts = {press(QStringLiteral("cmdCancel"))};
        app::Mainfrm window(f.context);
        QVERIFY(!app::RunStartup(f.context, window));
        QVERIFY(f.process.ended());
        QCOMPARE(f.windows.texts(), (QStringList{Welcome, CannotStart}));
        QVERIFY(!window.isVisible());
        // The defaults are written, the first run stays pending: the next start welcomes again.
        QCOMPARE(init(f), QStringLiteral("0"));
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("DBType")),
                 QStringLiteral("0"));
    }

    void normalStartPurgesAndFillsTheGrid() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        QVERIFY(f.openDatabase());
        // A100 is in use and online, with port number 1 and `Aux1` '3-115200'. OLD has
        // `SyI_Online` 2, which the test treats as a removed system.
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Commport, "
                                      "SyI_Aux1, SyI_Used, SyI_Online, SyI_Locationnumber) "
                                      "VALUES ('A100', 'VALCORIN-1F', 1, '3-115200', 1, 1, 7)")));
        QVERIFY(f.exec(QStringLiteral(
            "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Used, SyI_Online) VALUES ('OLD', 0, 2)")));
        // Rows in the condition and request tables that a normal start is expected to empty.
        QVERIFY(f.exec(
            QStringLiteral("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber) VALUES ('A100')")));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)")));
        f.db.close();
        f.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect"),
                                QStringLiteral("1"));
        app::Mainfrm window(f.context);
        RecordingScan scan(window);
        window.setScanControl(&scan);
        QVERIFY(app::RunStartup(f.context, window));
        QVERIFY(f.windows.shown.isEmpty());
        QCOMPARE(f.count(QStringLiteral("Sensors_Current_Condition")), 0);
        QCOMPARE(f.count(QStringLiteral("Terminal_Requests")), 0);
        // The used system is reset to offline (0) by the start.
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Online=0 AND SyI_Used=1")), 1);
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Online=2")),
                 1); // a removed system is not touched
        QCOMPARE(window.systemRowCount(), 1);
        // Column 4 shows "COM3", taken from the "3" before the dash in `Aux1`, not from
        // `SyI_Commport`.
        QCOMPARE(window.grid()->item(0, 4)->text(), QStringLiteral("COM3"));
        QVERIFY(window.autoConnectItem()->isChecked());
        // Automatic connection: the connect command ran as if pressed.
        QCOMPARE(scan.starts, 1);
        // `ScanActive` is already true when `StartScan` runs, and the connect button has switched
        // to its disconnect label.
        QVERIFY(scan.scanActiveAtStart);
        QCOMPARE(window.connectButton()->text(), QStringLiteral("Αποσύνδεση"));
    }

    // The window's run in the audit trail: the start once the database is open, the stop when the
    // process ends. A database from before the trail starts all the same, and a line under the
    // status line says that nothing is recorded, for as long as the window runs.
    void auditTrail_data() {
        QTest::addColumn<bool>("trail");
        QTest::newRow("with the audit trail") << true;
        QTest::newRow("a database from before the trail") << false;
    }
    void auditTrail() {
        QFETCH(bool, trail);
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        QVERIFY(f.openDatabase());
        // The `||` means the table is dropped only in the row without a trail; the `QVERIFY` still
        // checks that the drop succeeded.
        QVERIFY(trail || f.exec(QStringLiteral("DROP TABLE Audit_Trail")));
        f.db.close();
        // The trail is set into the context before the window is built, so the start entry can be
        // written once the database opens.
        audit::Trail windowTrail(audit::LocalActor(audit::program::Window));
        f.context.trail = &windowTrail;
        app::Mainfrm window(f.context);
        QVERIFY(app::RunStartup(f.context, window));
        QVERIFY(f.windows.shown.isEmpty());
        // `isVisibleTo` checks the label relative to the window: it shows only when the database
        // has no trail table.
        QCOMPARE(window.trailLabel()->isVisibleTo(&window), !trail);
        QCOMPARE(window.trailLabel()->text(), trail ? QString() : app::text::NoAuditTrail);
        window.setStatusText(QStringLiteral("a scan's line"));
        // Setting the status text leaves the trail line as it was.
        QCOMPARE(window.trailLabel()->text(), trail ? QString() : app::text::NoAuditTrail);
        // Ending the process writes the stop entry, so the database is reopened to count the
        // entries.
        f.process.endProcess();
        QVERIFY(f.openDatabase());
        if (!trail) {
            // The test expects -1 here: the table is still absent, so ending the window did not
            // create it.
            QCOMPARE(f.count(QStringLiteral("Audit_Trail")), -1); // still none
            return;
        }
        // Exactly two entries for the window: sequence 1 is the start, whose details begin with a
        // JSON "version" field, and sequence 2 is the stop.
        QCOMPARE(f.count(QStringLiteral("Audit_Trail WHERE AT_Program='window'")), 2);
        QCOMPARE(
            f.count(QStringLiteral("Audit_Trail WHERE AT_Seq=1 AND AT_Action='start' AND AT_Details LIKE "
                                   "'{\"version\":%'")),
            1);
        QCOMPARE(f.count(QStringLiteral("Audit_Trail WHERE AT_Seq=2 AND AT_Action='stop'")), 1);
    }

    // The backup and compaction of a file are the business of the server that holds it: one that
    // another server holds is left as it is, backup included; a free one is backed up.
    void backupOnlyByTheHolder() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        const QString backup = f.path(QStringLiteral("db.bak"));
        QFile marker(backup);
        // The marker has known text at the backup path. If no backup is made, this text survives
        // unchanged.
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("the other server's backup") > 0);
        marker.close();
        {
            // A lock held here on "db.db.server-lock" makes the database count as held by another
            // server. `tryLock(0)` does not wait.
            QLockFile otherServer(f.path(QStringLiteral("db.db.server-lock")));
            QVERIFY(otherServer.tryLock(0));
            // The open still succeeds, but the backup file must be left untouched.
            QVERIFY(app::OpenDatabase(f.context, nullptr));
            f.db.close();
            QVERIFY(marker.open(QIODevice::ReadOnly));
            QCOMPARE(marker.readAll(), QByteArray("the other server's backup"));
            marker.close();
        }
        QVERIFY(app::OpenDatabase(f.context, nullptr));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QVERIFY(marker.readAll().startsWith("SQLite format 3"));
    }

    void automaticConnectionWithoutSystems() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        f.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect"),
                                QStringLiteral("1"));
        app::Mainfrm window(f.context);
        RecordingScan scan(window);
        window.setScanControl(&scan);
        QVERIFY(app::RunStartup(f.context, window));
        // Automatic connection with no systems starts no scan and leaves the button disabled and
        // the scan inactive.
        QCOMPARE(scan.starts, 0);
        QVERIFY(!window.connectButton()->isEnabled());
        QVERIFY(!window.ScanActive);
    }

    // A database that cannot be opened: the explanation, the offer to change the settings, the end.
    void failedOpen_data() {
        // Columns: the answers to the failure question, the code typed at the prompt (empty means
        // no prompt scripts are queued), and the message texts expected after the failure.
        QTest::addColumn<QList<ui::Answer>>("answers");
        QTest::addColumn<QString>("promptCode");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("No") << QList<ui::Answer>{ui::Answer::No} << QString() << QStringList{};
        QTest::newRow("Yes, prompt cancelled")
            << QList<ui::Answer>{ui::Answer::Yes} << QString()
            << QStringList{QStringLiteral("Πατήστε 'ΟΚ' για να τερματίσετε την εφαρμογή.")};
        QTest::newRow("Yes, wrong code")
            << QList<ui::Answer>{ui::Answer::Yes} << QStringLiteral("1")
            << QStringList{QStringLiteral("Λάθος κωδικός !"),
                           QStringLiteral("Πατήστε 'ΟΚ' για να τερματίσετε την εφαρμογή.")};
        QTest::newRow("Yes, new settings saved")
            << QList<ui::Answer>{ui::Answer::Yes} << QStringLiteral("1234")
            << QStringList{QStringLiteral(
                   "Πατήστε 'ΟΚ' για να τερματίσετε την εφαρμογή.\r\nΟι αλλαγές θα "
                   "ισχύσουν απο την επόμενη φορά που θα εκτελεστεί η εφαρμογή VALCORIN Server")};
    }
    void failedOpen() {
        QFETCH(QList<ui::Answer>, answers);
        QFETCH(QString, promptCode);
        QFETCH(QStringList, after);
        AppFixture f;
        QVERIFY(f.configureFileDatabase());
        // Removing the database file makes the open fail.
        QVERIFY(QFile::remove(f.path(QStringLiteral("db.db"))));
        f.windows.answers = answers;
        if (!promptCode.isEmpty()) {
            f.windows.dialogScripts.append([=](QDialog& d) {
                drive::type(d, QStringLiteral("txtPassword"), promptCode);
                drive::click(d, QStringLiteral("cmdOK"));
            });
            // The second script confirms the settings dialog, which is reached only after a
            // correct code.
            f.windows.dialogScripts.append(press(QStringLiteral("cmdOK")));
        }
        app::Mainfrm window(f.context);
        QVERIFY(!app::RunStartup(f.context, window));
        QVERIFY(f.process.ended());
        QVERIFY(!QFile::exists(f.path(QStringLiteral("db.db")))); // never created by the failed open
        // One failure message, followed by the messages of the row.
        QCOMPARE(f.windows.shown.size(), 1 + after.size());
        const ui::Message& failure = f.windows.shown.first();
        QCOMPARE(failure.icon, ui::Icon::Error);
        QCOMPARE(failure.buttons, ui::Buttons::YesNo);
        QCOMPARE(failure.caption, app::Title);
        // The failure text carries SQLite's error 14, "unable to open database file".
        QVERIFY(
            failure.text.startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:\r\nError number: 14\r\n"
                                                   "Error description: unable to open database file\r\n")));
        QVERIFY(failure.text.endsWith(
            QStringLiteral(
                "- Άγνωστο σφάλμα. Επικοινωνήστε με την εταιρία που σας προμήθευσε την εφαρμογή.") +
            FailureQuestion));
        QCOMPARE(f.windows.texts().mid(1), after);
    }

    void unreachableServerIsExplained() {
        AppFixture f;
        app::GeneralSettings s;
        // Port 1 on the loopback address, which the test expects to be unreachable.
        s.kind = db::DbKind::PostgreSql;
        s.dataSource = QStringLiteral("valcorin");
        s.serverIp = QStringLiteral("127.0.0.1");
        s.serverPort = QStringLiteral("1");
        s.code = s.confirmation = QStringLiteral("1");
        app::SaveGeneralSettings(f.settings, s);
        f.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("1"));
        // The status line shows the configured address and port.
        QCOMPARE(app::ConnectionStatusLine(app::ConnectionParametersFrom(f.settings)),
                 QStringLiteral("Επιχειρείται σύνδεση με τον διακομιστή.\r\nIP:127.0.0.1  PORT:1"));
        app::Mainfrm window(f.context);
        QVERIFY(!app::RunStartup(f.context, window));
        QCOMPARE(f.windows.shown.size(), 1);
        QVERIFY(f.windows.shown[0].text.contains(QStringLiteral(
            "Πιθανά αίτια και προτεινόμενες λύσεις:\r\n1. Η σύνδεση του διακομιστή με το δίκτυο")));
        QVERIFY(f.windows.shown[0].text.contains(
            QStringLiteral("\r\n3. Έχετε καθορίσει λανθασμένο PORT διακομιστή.")));
    }

    // Garbage in the settings file never crashes: it reads as the defaults, and a database kind
    // that makes no sense is explained like any failed connection.
    void garbageSettings() {
        AppFixture f;
        // The settings folder is created first, so the junk can be written where the fixture's
        // store reads.
        QDir().mkpath(QFileInfo(f.settings.filePath()).absolutePath());
        QFile file(f.settings.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        static const char junk[] =
            "[AppSettings]\nInit=yes\nDBType=\xff\xfe\x01\nAutoConnect=maybe\n\x00\x01garbage\n[SPS\n";
        // `sizeof junk - 1` writes every byte, including the embedded zero bytes, and leaves out
        // only the final terminator.
        file.write(junk, sizeof junk - 1);
        file.close();
        app::Mainfrm window(f.context);
        // The test expects exactly one error message and no welcome, and "maybe" leaves automatic
        // connection unchecked.
        QVERIFY(!app::RunStartup(f.context, window));
        QCOMPARE(f.windows.shown.size(), 1);
        QVERIFY(f.windows.shown[0].text.startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:")));
        QVERIFY(!window.autoConnectItem()->isChecked());
        QCOMPARE(app::ConnectionStatusLine(app::ConnectionParametersFrom(f.settings)),
                 QStringLiteral("Επιχειρείται σύνδεση με τον διακομιστή.\r\nIP:  PORT:"));
    }

    void postgresqlStart() {
        // Skips without a server, unless `pgRequired()` demands one, in which case the test runs
        // and fails.
        if (!testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        AppFixture f;
        QVERIFY(f.configurePostgresDatabase(QStringLiteral("vc_startup")));
        QVERIFY(f.openDatabase());
        QVERIFY(f.exec(QStringLiteral(
            "INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, SyI_Used, SyI_Online, "
            "SyI_Systemname) "
            "VALUES ('N7', 0, 'plant-gw:4001-9600', 1, 1, ''), ('S9', 1, '5-115200', 1, 1, 'Ψυγείο')")));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber) VALUES ('N7')")));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Records (Rec_SyI_Serialnumber) VALUES ('N7')")));
        f.db.close();
        app::Mainfrm window(f.context);
        QVERIFY(app::RunStartup(f.context, window));
        QVERIFY(f.windows.shown.isEmpty());
        // Faults are emptied by the start; records are kept.
        QCOMPARE(f.count(QStringLiteral("Systems_Faults")), 0);
        QCOMPARE(f.count(QStringLiteral("Records")), 1);
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Online=0")), 2);
        QCOMPARE(window.systemRowCount(), 2);
        QStringList ports = {window.grid()->item(0, 4)->text(), window.grid()->item(1, 4)->text()};
        // Sorted because the test does not fix the order of the grid's rows. N7 shows
        // "plant-gw:4001" from the text before its last dash, and S9 shows "COM5".
        ports.sort();
        QCOMPARE(ports, (QStringList{QStringLiteral("COM5"), QStringLiteral("plant-gw:4001")}));
        QVERIFY(window.connectButton()->isEnabled());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
