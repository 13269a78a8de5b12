/*
 * Qt Test cases for the general settings of the server application: the order in which
 * `app::CheckGeneralSettings` reports the first failure, the `GeneralSettingsFrm` dialog, creating
 * a new database from the file chooser, an unwritable settings store, the PostgreSQL kind, and the
 * change command guarded by the protection code. Most tests build an `AppFixture` and drive
 * dialogs through its scripted window system. Dialog scripts and answers queued on `f.windows` are
 * consumed as dialogs and questions appear, and every message shown is recorded in
 * `f.windows.shown` for comparison afterwards. One test instead runs the real
 * `ui::QtWindowSystem`, with a timer acting as the operator.
 */
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "app/window/GeneralSettingsFrm.h"
#include "app/window/SettingsCommands.h"
#include "scan/Collectors.h"
#include "support/AppFixture.h"
#include "support/DialogDriver.h"
#include "support/TestEnv.h"
#include "ui/QtWindowSystem.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// Registers the settings struct with Qt's meta-type system, so
// `QTest::addColumn<app::GeneralSettings>` and `QFETCH` can carry it as row data.
Q_DECLARE_METATYPE(app::GeneralSettings)

namespace {

const QString Ok = QStringLiteral("OK");

// Builds Oracle settings where code and confirmation already agree on "9876", so the code checks
// pass and only data source, address and port vary between rows.
app::GeneralSettings oracle(QString ds, QString ip, QString port) {
    app::GeneralSettings s;
    s.kind = db::DbKind::Oracle;
    s.dataSource = std::move(ds);
    s.serverIp = std::move(ip);
    s.serverPort = std::move(port);
    s.code = s.confirmation = QStringLiteral("9876");
    return s;
}

// Fills the settings dialog as an operator would and presses OK.
ScriptedWindowSystem::DialogScript fillAndConfirm(int kindOption, QString file, QStringList fields) {
    // Captures by value because the script runs later, when the window system shows the dialog.
    // `Option1(n)` picks the kind: 0 is saved as `DBType` "0" (file), 1 is checked for stored
    // Oracle settings, and 2 is saved as "2" (PostgreSQL). `fields[i]` goes into `AppSetting(i)`,
    // where 3 is the code and 4 the confirmation.
    return [=](QDialog& d) {
        drive::click(d, QStringLiteral("Option1(%1)").arg(kindOption));
        // The file path label cannot be typed into, so its text is set directly. A null `file`
        // leaves the stored path in place.
        if (!file.isNull())
            qobject_cast<QLabel*>(drive::child(d, QStringLiteral("Label2")))->setText(file);
        for (int i = 0; i < fields.size(); ++i)
            drive::type(d, QStringLiteral("AppSetting(%1)").arg(i), fields[i]);
        drive::click(d, QStringLiteral("cmdOK"));
    };
}

// Answers the protection-code prompt: types the code, then presses the given button, so rows can
// cancel the prompt with "cmdCancel".
ScriptedWindowSystem::DialogScript typeCode(QString code, QString button = QStringLiteral("cmdOK")) {
    return [=](QDialog& d) {
        drive::type(d, QStringLiteral("txtPassword"), code);
        drive::click(d, button);
    };
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The checks of OK run in this order and stop at the first failure.
    void checksInOrder_data() {
        // Each row pairs settings with the first message expected. An empty string means every
        // check passes.
        QTest::addColumn<app::GeneralSettings>("input");
        QTest::addColumn<QString>("message");
        // A default-constructed value is checked for its file path, so the first row fails with
        // `MissingFile`. The codes are set to "1" so they cannot be the failure.
        app::GeneralSettings file;
        file.code = file.confirmation = QStringLiteral("1");
        QTest::newRow("no file") << file << app::text::MissingFile;
        file.file = QStringLiteral("/x/vcdb.db");
        QTest::newRow("file ok") << file << QString();
        QTest::newRow("no data source")
            << oracle({}, QStringLiteral("10.0.0.1"), QStringLiteral("x")) << app::text::MissingDataSource;
        QTest::newRow("address, no port")
            << oracle(QStringLiteral("VC"), QStringLiteral("10.0.0.1"), {}) << app::text::MissingPort;
        // The port must be plain digits: "15a1" fails, and so does "-1", so a sign is not
        // accepted.
        QTest::newRow("port with a letter")
            << oracle(QStringLiteral("VC"), QStringLiteral("10.0.0.1"), QStringLiteral("15a1"))
            << app::text::PortNotNumber;
        QTest::newRow("port with a sign")
            << oracle(QStringLiteral("VC"), QStringLiteral("10.0.0.1"), QStringLiteral("-1"))
            << app::text::PortNotNumber;
        // The port is checked only when an address is given: with no address, "abc" passes.
        QTest::newRow("no address: port not checked")
            << oracle(QStringLiteral("VC"), {}, QStringLiteral("abc")) << QString();
        app::GeneralSettings pg =
            oracle(QStringLiteral("vc"), QStringLiteral("db.site"), QStringLiteral("5432"));
        pg.kind = db::DbKind::PostgreSql;
        QTest::newRow("postgresql ok") << pg << QString();
        pg.serverPort = QStringLiteral("54x");
        QTest::newRow("postgresql port") << pg << app::text::PortNotNumber;
        // No address and no port, so only the codes can fail in the rows that follow.
        app::GeneralSettings codes = oracle(QStringLiteral("VC"), {}, {});
        codes.code = codes.confirmation = {};
        // `MissingCodes` appears only when both codes are empty.
        QTest::newRow("both codes empty") << codes << app::text::MissingCodes;
        codes.code = QStringLiteral("1234");
        // With just the confirmation empty, the message is `CodesDiffer`, not `MissingCodes`.
        QTest::newRow("confirmation empty") << codes << app::text::CodesDiffer;
        // The comparison is exact: a trailing blank is enough to make the codes differ, so no
        // trimming is done.
        codes.confirmation = QStringLiteral("1234 ");
        QTest::newRow("codes differ") << codes << app::text::CodesDiffer;
        codes.confirmation = QStringLiteral("1234");
        QTest::newRow("codes agree") << codes << QString();
        codes.dataSource.clear();
        codes.confirmation = QStringLiteral("x");
        // Both a missing data source and differing codes are present here. The data source message
        // wins, which confirms the order of the checks.
        QTest::newRow("first failure wins") << codes << app::text::MissingDataSource;
    }
    void checksInOrder() {
        QFETCH(app::GeneralSettings, input);
        QFETCH(QString, message);
        // `value_or(QString())` turns "no failure" into the empty string that the passing rows
        // expect.
        QCOMPARE(app::CheckGeneralSettings(input).value_or(QString()), message);
    }

    void dialogShowsAndSavesTheSettings() {
        AppFixture f;
        // Stored as Oracle with a file path as well, so switching the kind in the dialog can show
        // both sets of fields.
        app::GeneralSettings stored =
            oracle(QStringLiteral("VCSID"), QStringLiteral("10.0.0.9"), QStringLiteral("1521"));
        stored.file = QStringLiteral("/srv/vc/vcdb.db");
        app::SaveGeneralSettings(f.settings, stored);
        // The dialog reads the store when it is constructed, so saving before this line is what
        // fills the fields.
        app::GeneralSettingsFrm dialog(f.windows, f.settings);
        QCOMPARE(dialog.windowTitle(), app::Title + QStringLiteral(" / Παράμετροι εφαρμογής"));
        QVERIFY(drive::checked(dialog, QStringLiteral("Option1(1)")));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), stored.file);
        QCOMPARE(drive::child(dialog, QStringLiteral("Label2"))->toolTip(), stored.file);
        // The stored code shows in `AppSetting(3)`. The confirmation field `AppSetting(4)` is
        // typed separately below.
        QCOMPARE(drive::text(dialog, QStringLiteral("AppSetting(3)")), QStringLiteral("9876"));
        // Oracle: the server fields enabled, the file line disabled; the codes always enabled.
        QVERIFY(drive::enabled(dialog, QStringLiteral("AppSetting(2)")) &&
                drive::enabled(dialog, QStringLiteral("Label1(4)")));
        // `Command1` is the browse button and `Label2` the file path. Both are disabled while the
        // Oracle kind is selected.
        QVERIFY(!drive::enabled(dialog, QStringLiteral("Command1")) &&
                !drive::enabled(dialog, QStringLiteral("Label2")));
        // Switching to the file kind (option 0) disables the server fields and enables browsing
        // and the codes.
        drive::click(dialog, QStringLiteral("Option1(0)"));
        QVERIFY(!drive::enabled(dialog, QStringLiteral("AppSetting(0)")) &&
                !drive::enabled(dialog, QStringLiteral("Label1(0)")));
        QVERIFY(drive::enabled(dialog, QStringLiteral("Command1")) &&
                drive::enabled(dialog, QStringLiteral("AppSetting(4)")));

        // Browse: a cancelled choice keeps the path; a chosen one replaces it, tooltip too.
        drive::click(dialog, QStringLiteral("Command1"));
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), stored.file);
        const QString other = f.path(QStringLiteral("other.db"));
        // The file is created first, so choosing it does not raise the new-database question
        // tested further below.
        QVERIFY(QFile(other).open(QIODevice::WriteOnly));
        f.windows.fileAnswers = {other};
        drive::click(dialog, QStringLiteral("Command1"));
        QCOMPARE(drive::child(dialog, QStringLiteral("Label2"))->toolTip(), other);

        // Confirmation "98" against code "9876" makes the check fail with `CodesDiffer`.
        drive::type(dialog, QStringLiteral("AppSetting(4)"), QStringLiteral("98"));
        drive::click(dialog, QStringLiteral("cmdOK"));
        // One warning with a single OK button, captioned `app::Title`. The dialog stays open and
        // unconfirmed.
        QCOMPARE(f.windows.shown, (QList<ui::Message>{{ui::Icon::Warning, ui::Buttons::Ok, app::Title,
                                                       app::text::CodesDiffer}}));
        QVERIFY(!dialog.confirmed());
        QCOMPARE(drive::text(dialog, QStringLiteral("AppSetting(4)")),
                 QStringLiteral("98")); // entries kept as typed
        drive::type(dialog, QStringLiteral("AppSetting(4)"), QStringLiteral("9876"));
        drive::click(dialog, QStringLiteral("cmdOK"));
        QVERIFY(dialog.confirmed());
        // The file kind saved, the Oracle values kept.
        const app::GeneralSettings saved = app::LoadGeneralSettings(f.settings);
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("DBType")),
                 QStringLiteral("0"));
        QCOMPARE(saved.file, other);
        QCOMPARE(saved.dataSource, QStringLiteral("VCSID"));
        QCOMPARE(saved.serverPort, QStringLiteral("1521"));
    }

    // The chooser names a file that is not there: a new database is offered there, made with the
    // tables as --init-database makes it, and taken; declined or failed, the path stays as it was.
    void browseOffersANewDatabase_data() {
        // Columns: the file name chosen relative to the fixture folder, the answer given to the
        // question, and the message expected after it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("outcome"); // the message after the question; empty: none
        const QString made = QStringLiteral("Δημιουργήθηκε νέο αρχείο βάσης δεδομένων: ");
        QTest::newRow("declined") << "new.db" << false << QString();
        // `%1` and `%2` are filled in below with the chosen path and its folder, since the full
        // paths depend on the fixture's folder.
        QTest::newRow("made") << "new.db" << true << made + QStringLiteral("%1");
        // The chosen file lies in a folder that does not exist, so agreeing produces an error
        // message and no file.
        QTest::newRow("no such folder")
            << "missing/new.db" << true
            << QStringLiteral(
                   "Δεν δημιουργήθηκε αρχείο βάσης δεδομένων: ο φάκελος %2 δεν υπάρχει: δημιουργήστε "
                   "τον πρώτα");
    }
    void browseOffersANewDatabase() {
        QFETCH(QString, name);
        QFETCH(bool, yes);
        QFETCH(QString, outcome);
        AppFixture f;
        const QString before = f.path(QStringLiteral("db.db"));
        app::GeneralSettings stored;
        stored.file = before;
        app::SaveGeneralSettings(f.settings, stored);
        app::GeneralSettingsFrm dialog(f.windows, f.settings);
        const QString chosen = f.path(name);
        f.windows.fileAnswers = {chosen};
        // The queued answer is consumed by the Yes/No question about creating the database.
        f.windows.answers = {yes ? ui::Answer::Yes : ui::Answer::No};
        drive::click(dialog, QStringLiteral("Command1"));

        // The question is always shown first, because the chosen file does not exist in any row.
        QList<ui::Message> expected = {
            {ui::Icon::Warning, ui::Buttons::YesNo, app::Title,
             QStringLiteral("Το αρχείο %1 δεν υπάρχει. Να δημιουργηθεί σε αυτό νέα βάση δεδομένων ;")
                 .arg(chosen)}};
        // Success is detected from the message prefix. A created file is reported with an
        // Information icon, a failure with an Error icon.
        const bool made = outcome.startsWith(QStringLiteral("Δημιουργήθηκε"));
        if (!outcome.isEmpty())
            expected.append({made ? ui::Icon::Information : ui::Icon::Error, ui::Buttons::Ok, app::Title,
                             QString(outcome)
                                 .replace(QLatin1String("%1"), chosen)
                                 .replace(QLatin1String("%2"), QFileInfo(chosen).absolutePath())});
        QCOMPARE(f.windows.shown, expected);
        // The label takes the chosen path only when the database was made. If the question was
        // declined or creation failed, the earlier path stays.
        QCOMPARE(drive::text(dialog, QStringLiteral("Label2")), made ? chosen : before);
        QCOMPARE(QFileInfo::exists(chosen), made);
        // The shared tables, the station's three, the audit trail, the alarms' two, the notifications'
        // seven.
        if (made)
            QCOMPARE(testenv::sqliteTableCount(chosen), 13 + 4 + 2 + 7);
    }

    // The window system's own chooser takes the name of a file not there yet, where Qt's open
    // dialog would refuse it with a box of its own.
    void chooserTakesANewName() {
        AppFixture f;
        // Expected result: the full path of a file that does not exist yet, inside the fixture
        // folder where the chooser opens.
        const QString chosen = f.path(QStringLiteral("first.db"));
        QStringList boxes;
        QTimer operatorHand;
        // Every 20 ms the handler inspects the visible top-level windows. A message box is
        // recorded and rejected. If a box was ever seen, the chooser is rejected so the call
        // returns instead of waiting. Otherwise the name is typed and `accept` is queued.
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible())
                    continue;
                if (auto* box = qobject_cast<QMessageBox*>(window)) {
                    boxes.append(box->text());
                    box->reject();
                } else if (auto* chooser = qobject_cast<QFileDialog*>(window); chooser && !boxes.isEmpty()) {
                    chooser->reject(); // refused: the operator gives up
                } else if (chooser) {
                    // The operator types a new name into the folder the chooser opened in, then Enter.
                    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                        ->setText(QStringLiteral("first.db"));
                    // Queued, so `accept` runs from the event loop after this timeout handler
                    // returns, rather than inside it.
                    QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
                }
            }
        });
        operatorHand.start(20);
        ui::QtWindowSystem windows;
        // `openFileName` runs the chooser modally; the timer keeps firing inside that loop. An
        // empty `boxes` list afterwards shows that no refusal box appeared.
        QCOMPARE(windows.openFileName(nullptr, app::text::FileCaption,
                                      QStringLiteral("SQLite Database Files (*.db)"), f.dir.path()),
                 chosen);
        QCOMPARE(boxes, QStringList());
    }

    // A settings file that cannot be written: the operator reads so and the dialog stays open,
    // nothing confirmed.
    void unwritableSettingsAreReported() {
        AppFixture f;
        // A plain file named "not-a-folder" occupies the path, so the settings file beneath it
        // cannot be created.
        QFile blocker(f.path(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        app::SettingsStore store(f.path(QStringLiteral("not-a-folder/settings.ini")));
        app::GeneralSettingsFrm dialog(f.windows, store);
        // The script is called directly on this dialog rather than queued. It uses the file kind
        // with matching codes "42", so validation passes and only the save can fail.
        fillAndConfirm(0, QStringLiteral("/data/vcdb.db"), {"", "", "", "42", "42"})(dialog);
        QVERIFY(!dialog.confirmed());
        QCOMPARE(f.windows.shown.size(), 1);
        QCOMPARE(f.windows.shown[0].icon, ui::Icon::Error);
        // The error text is `SettingsNotSaved` followed by the store's file path.
        QCOMPARE(f.windows.shown[0].text, app::text::SettingsNotSaved + store.filePath());
    }

    void postgresqlIsAThirdKind() {
        AppFixture f;
        // Kind 2 with data source "valcorin", an empty address and port (the port is not checked
        // without an address), and matching codes "55".
        f.windows.dialogScripts = {fillAndConfirm(
            2, {},
            {QStringLiteral("valcorin"), QString(), QString(), QStringLiteral("55"), QStringLiteral("55")})};
        // Returns true when the dialog is confirmed, after saving `DBType` "2".
        QVERIFY(app::ShowGeneralSettings(f.context, nullptr));
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("DBType")),
                 QStringLiteral("2"));
        QCOMPARE(app::ConnectionParametersFrom(f.settings).kind, db::DbKind::PostgreSql);
        // A collector's scanning connection carries its name; a command's does not.
        f.settings.WriteSetting(QStringLiteral("Scan"), QStringLiteral("Collector"), QStringLiteral("NORTH"));
        QCOMPARE(scan::CollectorOf(app::ConnectionParametersFrom(f.settings).applicationName)->name,
                 QStringLiteral("NORTH"));
        QVERIFY(!scan::CollectorOf(app::ConnectionParametersFrom(f.settings, false).applicationName));
        // Opening the dialog again shows the stored kind checked. Cancel makes
        // `ShowGeneralSettings` return false.
        f.windows.dialogScripts = {[](QDialog& d) {
            QVERIFY(drive::checked(d, QStringLiteral("Option1(2)")));
            drive::click(d, QStringLiteral("cmdCancel"));
        }};
        QVERIFY(!app::ShowGeneralSettings(f.context, nullptr));
    }

    // The change command: the protection code first, then the dialog; saving ends the process.
    void changeCommand_data() {
        // Columns: the code typed at the prompt, the prompt button pressed, whether the settings
        // dialog is confirmed, the message texts expected, and whether the process ends.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmDialog");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("ended");
        const QString done = QStringLiteral("Πατήστε 'ΟΚ' για να τερματίσετε την εφαρμογή.\r\nΟι αλλαγές θα "
                                            "ισχύσουν απο την επόμενη φορά που θα "
                                            "εκτελεστεί η εφαρμογή VALCORIN Server");
        QTest::newRow("cancelled prompt") << "1234"
                                          << "cmdCancel" << true << QStringList{} << false;
        // An empty code with OK produces no message and ends nothing.
        QTest::newRow("empty code ignored") << ""
                                            << "cmdOK" << true << QStringList{} << false;
        QTest::newRow("wrong code") << "1235"
                                    << "cmdOK" << true << QStringList{app::text::WrongCode} << false;
        QTest::newRow("dialog cancelled") << "1234"
                                          << "cmdOK" << false << QStringList{} << false;
        QTest::newRow("saved") << "1234"
                               << "cmdOK" << true << QStringList{done} << true;
    }
    void changeCommand() {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(bool, confirmDialog);
        QFETCH(QStringList, messages);
        QFETCH(bool, ended);
        AppFixture f;
        // The protection code is configured as "1234", so "1235" is the wrong-code row.
        QVERIFY(f.configureFileDatabase(QStringLiteral("1234")));
        QVERIFY(f.openDatabase());
        // `Init` starts at "0" so the test can see that only a saving run sets it to "1".
        f.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("0"));
        f.windows.dialogScripts = {typeCode(typed, button)};
        // The second script is for the settings dialog, which appears only after a correct code at
        // the prompt.
        if (confirmDialog)
            f.windows.dialogScripts.append([](QDialog& d) { drive::click(d, QStringLiteral("cmdOK")); });
        else
            f.windows.dialogScripts.append([](QDialog& d) { drive::click(d, QStringLiteral("cmdCancel")); });
        app::ChangeAppSettings(f.context, nullptr);
        // `texts()` gives the texts of the shown messages in order.
        QCOMPARE(f.windows.texts(), messages);
        for (const ui::Message& m : f.windows.shown)
            QCOMPARE(m.caption, app::Title + QStringLiteral(" / Αλλαγή παραμέτρων εφαρμογής"));
        // Saving ends the process, closes the database and sets `Init` to "1". Every other row
        // leaves all three unchanged.
        QCOMPARE(f.process.ended(), ended);
        QCOMPARE(f.db.isOpen(), !ended);
        QCOMPARE(f.settings.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("Init")),
                 QString(ended ? "1" : "0"));
        // The single message is Information after a save, and Error for a wrong code.
        if (!f.windows.shown.isEmpty())
            QCOMPARE(f.windows.shown.first().icon, ended ? ui::Icon::Information : ui::Icon::Error);
    }

    // A prompt closed with its window control never reuses an earlier answer.
    void closedPromptIsCancel() {
        AppFixture f;
        QVERIFY(f.configureFileDatabase(QStringLiteral("1234")));
        // First run: a correct code, then Cancel in the settings dialog, so both dialogs are
        // shown.
        f.windows.dialogScripts = {typeCode(QStringLiteral("1234")),
                                   [](QDialog& d) { drive::click(d, QStringLiteral("cmdCancel")); }};
        app::ChangeAppSettings(f.context, nullptr);
        QCOMPARE(f.windows.dialogsShown,
                 (QStringList{QStringLiteral("Passwordfrm"), QStringLiteral("GeneralSettingsFrm")}));
        f.windows.dialogsShown.clear();
        // Second run: the prompt is closed with its window control. Only the prompt appears, so
        // the "1234" typed on the first run is not taken as an answer.
        f.windows.dialogScripts = {[](QDialog& d) { d.close(); }};
        app::ChangeAppSettings(f.context, nullptr);
        QCOMPARE(f.windows.dialogsShown, QStringList{QStringLiteral("Passwordfrm")});
    }
};

// Widgets are used, so the full application object is needed. The moc include is required because
// the `Q_OBJECT` class is declared in this .cpp file.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
