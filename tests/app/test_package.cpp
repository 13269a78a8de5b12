// The Debian package: what it installs, what it depends on, and that the server it carries works
// from where the package puts it.
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << arguments << p.readAllStandardError();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void debianPackage() {
        QTemporaryDir dir;
        // CPack packs what the build installs, into a folder of the test's own.
        QVERIFY(
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 testenv::binaryPath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), dir.path()},
                testenv::binaryPath(QStringLiteral("."))));
        const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("valcorin-server_*.deb")});
        QCOMPARE(debs.size(), 1);
        const QString deb = dir.filePath(debs.first());

        const QString files = *run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        for (const char* path : {"./usr/bin/valcorin-server", "./usr/bin/valcorin-loggersim",
                                 "./usr/share/valcorin-server/schema/sqlite.sql",
                                 "./usr/share/valcorin-server/schema/postgresql.sql",
                                 "./usr/share/applications/org.valcorin.Server.desktop",
                                 "./usr/share/icons/hicolor/scalable/apps/org.valcorin.Server.svg",
                                 "./usr/lib/systemd/system/valcorin-server.service",
                                 "./usr/lib/systemd/user/valcorin-server.service"})
            QVERIFY2(files.contains(QLatin1String(path)), path);
        const QString depends =
            *run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        for (const char* package : {"libqt6core6", "libqt6serialport6", "libqt6sql6-sqlite",
                                    "libqt6sql6-psql", "qt6-qpa-plugins", "libsystemd0", "adduser"})
            QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(depends));
        QVERIFY(run(QStringLiteral("dpkg-deb"),
                    {QStringLiteral("-e"), deb, dir.filePath(QStringLiteral("control"))}));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("control/postinst"))).isExecutable());

        // The server as the package puts it in place: a new database file from its own schema.
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}));
        const QString database = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(run(QDir(root).filePath(QStringLiteral("usr/bin/valcorin-server")),
                    {QStringLiteral("--init-database"), database}));
        QVERIFY(QFileInfo(database).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
