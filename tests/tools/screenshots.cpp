// Renders the main window and the application settings dialog offscreen into PNG files, for the
// documentation: valcorin-screenshots OUTDIR
#include "app/GeneralSettingsFrm.h"
#include "app/Mainfrm.h"
#include "app/Startup.h"
#include "db/RowSet.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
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

    AppFixture f;
    if (!f.configureFileDatabase() || !f.openDatabase())
        return 1;
    const QStringList systems = {
        "('VC1F-0417', 'VALCORIN-1F', '1.28', '3', 0, '192.168.10.31:4001-115200', 1, 'ΨΥΓΕΙΟ ΦΑΡΜΑΚΕΙΟΥ', "
        "1)",
        "('VC2-1180', 'VALCORIN-2', '1.30', '2', 1, '3-115200', 2, '', 1)",
        "('VC1E-0093', 'VALCORIN-1E', '1.27', '3', 0, 'lab-gw-2:4002-115200', 3, 'ΘΑΛΑΜΟΣ ΚΑΤΑΨΥΞΗΣ', 1)",
    };
    for (const QString& values : systems)
        f.exec(QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, "
                              "SyI_Hardver, SyI_Commport, "
                              "SyI_Aux1, SyI_Locationnumber, SyI_Systemname, SyI_Used) VALUES ") +
               values);
    f.db.close();

    app::Mainfrm window(f.services);
    if (!app::RunStartup(f.services, window))
        return 1;
    bool ok = save(window, QDir(out).filePath(QStringLiteral("main-window.png")));

    f.settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("DBFile"),
                            QStringLiteral("/var/lib/valcorin/vcdb.db"));
    app::GeneralSettingsFrm dialog(f.windows, f.settings);
    dialog.adjustSize();
    dialog.show();
    ok = save(dialog, QDir(out).filePath(QStringLiteral("settings-dialog.png"))) && ok;
    return ok ? 0 : 1;
}
