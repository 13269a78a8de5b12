// Renders the main window while it scans stand-in loggers, the application settings dialog, the
// systems dialog and the name entry dialog offscreen into PNG files for the documentation:
// valcorin-screenshots OUTDIR
#include "../scan/ScanFixture.h"
#include "app/AppInfo.h"
#include "app/GeneralSettingsFrm.h"
#include "registry/NameInputFrm.h"
#include "registry/Names.h"
#include "registry/SystemsList.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTextStream>

namespace {

bool save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << '\n';
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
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
    f.window.resize(1180, 300);
    f.window.show();
    f.connect();
    f.cycle();
    bool ok = save(f.window, QDir(out).filePath(QStringLiteral("main-window.png")));

    f.app.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("DBFile"),
                                QStringLiteral("/var/lib/valcorin/vcdb.db"));
    app::GeneralSettingsFrm dialog(f.app.windows, f.app.settings);
    dialog.adjustSize();
    dialog.show();
    ok = save(dialog, QDir(out).filePath(QStringLiteral("settings-dialog.png"))) && ok;

    f.disconnect();
    registry::SystemsList systems(f.app.db, f.link, f.app.windows, app::Title);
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
    return ok ? 0 : 1;
}
