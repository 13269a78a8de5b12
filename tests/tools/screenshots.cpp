// Renders the main window while it scans stand-in loggers, the application settings dialog, every
// tab of the settings editor for both layouts, the systems dialog, the name entry dialog and two of
// Qt's own dialogs in Greek (the file chooser, the input box), offscreen into PNG files for the
// documentation: valcorin-screenshots OUTDIR
#include "../scan/ScanFixture.h"
#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/window/GeneralSettingsFrm.h"
#include "codec/Names.h"
#include "editor/SettingsCommand.h"
#include "editor/SystemSettingsFrm.h"
#include "registry/NameInputFrm.h"
#include "registry/Registration.h"
#include "registry/SystemsList.h"
#include "ui/QtGreek.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

namespace {

bool save(QWidget& widget, const QString& path) {
    QApplication::processEvents(); // the layouts of what was just shown
    const bool ok = widget.grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << '\n';
    return ok;
}

// The settings editor filled from a stand-in logger's settings, one picture per tab:
// settings-editor-<name>-<tab>.png. `keypadHour` puts a start hour no list entry offers into
// Saturday's first period, as the logger's keypad can.
bool saveEditorTabs(ScanFixture& f, const sim::LoggerSetup& setup, const QString& name, const QString& out,
                    std::optional<quint8> keypadHour = {}) {
    const sim::Logger logger(setup, f.clock.now());
    const registry::Layout layout = registry::LayoutOfModel(setup.model);
    QByteArray image = logger.settings().image();
    if (keypadHour)
        image[registry::LayoutOffsets(layout).scheduleDay(6)] = char(*keypadHour);
    editor::SystemSettingsFrm form(f.app.windows, f.clock, {});
    form.load(
        editor::FillSettingsValues(layout, setup.model, image, QLocale(QLocale::Greek, QLocale::Greece)));
    form.show();
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    bool ok = true;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        ok = save(form, QDir(out).filePath(QStringLiteral("settings-editor-%1-%2.png").arg(name).arg(tab))) &&
             ok;
    }
    return ok;
}

// Qt's own dialogs as the operator meets them: the database file chooser of the application
// settings over a folder with a database and its backup (qt-file-chooser.png), and the address
// question of a registration (qt-input-box.png).
bool saveQtDialogs(const QString& out) {
    QTemporaryDir folder;
    for (const char* name : {"vcdb.db", "vcdb.bak"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(48 * 1024, '\0')) < 0)
            return false;
    }
    QFileDialog chooser(nullptr, app::text::FileCaption, folder.path(),
                        QStringLiteral("SQLite Database Files (*.db)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.resize(900, 420);
    chooser.show();
    // The folder is read in the background: wait until its files are listed.
    const auto* files = chooser.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    const QDeadlineTimer deadline(5000);
    while (files->model()->rowCount(files->rootIndex()) == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (auto* details = qobject_cast<const QTreeView*>(files))
        details->header()->resizeSections(QHeaderView::ResizeToContents);
    bool ok = save(chooser, QDir(out).filePath(QStringLiteral("qt-file-chooser.png")));

    QInputDialog question;
    question.setWindowTitle(app::Title);
    question.setLabelText(registry::AddressPrompt(registry::LoggerKind::Network));
    question.show();
    return save(question, QDir(out).filePath(QStringLiteral("qt-input-box.png"))) && ok;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::InstallGreekQtTexts(application); // as the server's window does
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    ScanFixture f;
    auto twenty = sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-00101"));
    auto& first = f.addLogger(twenty, ScanFixture::Tcp);
    first.logger->preloadBacklog(2);
    f.addLogger(sim::LoggerSetup::EightSensor(QStringLiteral("VC2-00201")), ScanFixture::Pty);
    auto& busy = f.addLogger(
        sim::LoggerSetup::TwentySensor(QStringLiteral("VC1E-00102"), QStringLiteral("VALCORIN-1E")),
        ScanFixture::Tcp);
    busy.logger->faults().keypadBusyUntil = QDeadlineTimer(QDeadlineTimer::Forever);
    f.addUnreachableSystem(QStringLiteral("VC1-00103"));
    f.window.resize(1180, 320);
    f.window.show();
    f.connect();
    f.cycle();
    bool ok = save(f.window, QDir(out).filePath(QStringLiteral("main-window.png")));
    // How the first system is doing, under the grid for its row: a backlog still coming in.
    f.window.grid()->setCurrentCell(0, 0);
    ok = save(f.window, QDir(out).filePath(QStringLiteral("main-window-health.png"))) && ok;
    // The one nobody answers for, after a few cycles.
    for (int cycle = 0; cycle < 4; ++cycle)
        f.cycle();
    f.window.grid()->setCurrentCell(3, 0);
    ok = save(f.window, QDir(out).filePath(QStringLiteral("main-window-health-offline.png"))) && ok;

    f.app.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("DBFile"),
                                QStringLiteral("/var/lib/valcorin/vcdb.db"));
    app::GeneralSettingsFrm dialog(f.app.windows, f.app.settings);
    dialog.adjustSize();
    dialog.show();
    ok = save(dialog, QDir(out).filePath(QStringLiteral("settings-dialog.png"))) && ok;

    // A name wider than its field, and one transmitter set to the widest values a limit and a
    // reading can take.
    twenty.sensors[12].name = QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ ΕΡΓΑΣΤΗΡΙΟ ΥΠΟΓΕΙΟ");
    twenty.sensors[17].minLimit = -1638.3f;
    twenty.sensors[17].reading4mA = -1638.3f;
    twenty.sensors[17].reading20mA = 1638.3f;
    ok = saveEditorTabs(f, twenty, QStringLiteral("twenty"), out, 30) && ok;
    ok = saveEditorTabs(f, sim::LoggerSetup::EightSensor(QStringLiteral("VC2-00201")),
                        QStringLiteral("eight"), out) &&
         ok;
    f.disconnect();
    registry::SystemsList systems(f.app.db, f.link, f.app.windows, app::Title);
    systems.setSettingsCommand(editor::SettingsCommand(f.app.windows, f.clock)); // as the main window does
    systems.grid()->selectRow(1);
    systems.show();
    ok = save(systems, QDir(out).filePath(QStringLiteral("systems-dialog.png"))) && ok;

    registry::NameInputFrm name(f.app.windows);
    name.setWindowTitle(QStringLiteral("Εισαγωγή ονόματος σημείου 3"));
    for (const QString& entry : {QStringLiteral("ΘΑΛΑΜΟΣ"), QStringLiteral("Α"), QStringLiteral("1"),
                                 QStringLiteral("ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ")}) {
        name.findChild<QComboBox*>(QStringLiteral("Combo1"))
            ->setCurrentIndex(int(registry::NameEntry::Entries().indexOf(entry)));
        name.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    }
    name.adjustSize();
    name.show();
    ok = save(name, QDir(out).filePath(QStringLiteral("name-entry-dialog.png"))) && ok;
    return saveQtDialogs(out) && ok ? 0 : 1;
}
