// The Debian package: what it installs, what it depends on, and that the server it carries works
// from where the package puts it.
#include "app/service/ServiceMain.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString>
run(const QString& program, const QStringList& arguments, const QString& folder = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    // A run counts as failed if it does not finish within 180 seconds, does not exit normally or
    // returns a nonzero code. Its standard error is then logged so that the test output shows why.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << arguments << p.readAllStandardError();
        return std::nullopt;
    }
    // Output is decoded as UTF-8, which the Greek text of the server's listing needs.
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A missing or unreadable file gives an empty string, so checks on it fail by not finding their
// text.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The commands a maintainer script calls that change the system, recorded instead of run (getent
// finds no user: a first installation), in the order called.
struct SystemCommands {
    // Writes one shell recorder and links each command name to it, so the recorder sees the name
    // it was called by in $0.
    explicit SystemCommands(const QString& folder)
        : folder_(folder) {
        const QString recorder = QDir(folder).filePath(QStringLiteral("record"));
        QFile script(recorder);
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\necho \"${0##*/} $*\" >>\"$CALLS\"\n[ \"${0##*/}\" != getent ]\n");
            script.close();
        }
        // Permissions are set after the file is closed so that its owner can run it through each
        // link.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Only these five names are intercepted; any other command the script calls runs from the
        // real PATH.
        for (const char* command : {"systemctl", "adduser", "getent", "install", "deb-systemd-invoke"})
            QFile::link(recorder, QDir(folder).filePath(QLatin1String(command)));
    }
    // The calls of the script run with these arguments; nothing when the script failed.
    std::optional<QStringList> run(const QString& script, const QStringList& arguments) const {
        const QString calls = QDir(folder_).filePath(QStringLiteral("calls"));
        // Removing the calls file first means the returned list holds only this run's calls.
        QFile::remove(calls);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The folder goes first on PATH so its links hide the real commands of the same names.
        environment.insert(QStringLiteral("PATH"),
                           folder_ + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("CALLS"), calls);
        // The leading :: reaches the free run helper, which this member of the same name would
        // otherwise hide.
        if (!::run(QStringLiteral("sh"), QStringList{script} + arguments, {}, environment))
            return std::nullopt;
        // Empty lines are dropped, so a script that calls none of the recorded commands gives an
        // empty list.
        return readText(calls).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString folder_;
};

// The exposure figure of `systemd-analyze security --offline=yes`, or nothing where the installed
// systemd cannot rate a unit file.
std::optional<double> exposure(const QString& unit) {
    QProcess analyze;
    analyze.start(
        QStringLiteral("systemd-analyze"),
        {QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--no-pager"), unit});
    // A timeout of 60 seconds or a nonzero exit counts as a systemd that cannot rate the unit
    // offline, and so does output with no overall figure.
    if (!analyze.waitForFinished(60000) || analyze.exitCode() != 0)
        return std::nullopt;
    // Takes the number after 'Overall exposure level for <unit>:'.
    const QRegularExpressionMatch figure =
        QRegularExpression(QStringLiteral("Overall exposure level for [^:]+: ([0-9.]+)"))
            .match(QString::fromUtf8(analyze.readAllStandardOutput()));
    if (!figure.hasMatch())
        return std::nullopt;
    return figure.captured(1).toDouble();
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Builds the package into a temporary folder and checks its file list, dependencies and
    // scripts. It then unpacks the package and runs its programs from their packaged paths. Later
    // steps use the files that earlier steps left in the same folder.
    void debianPackage() {
        QTemporaryDir dir;
        // CPack packs what the build installs, into a folder of the test's own.
        QVERIFY(
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 testenv::binaryPath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), dir.path()},
                testenv::binaryPath(QStringLiteral("."))));
        // Exactly one file must match the name pattern, and the wildcard takes the version part.
        const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("valcorin-server_*.deb")});
        QCOMPARE(debs.size(), 1);
        const QString deb = dir.filePath(debs.first());

        // dpkg-deb -c lists paths with a leading './', which is why each expected path starts that
        // way.
        const QString files = *run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        for (const char* path :
             {"./usr/bin/valcorin-server", "./usr/bin/valcorin-loggersim", "./usr/bin/valcorin-web",
              "./usr/share/valcorin-server/schema/sqlite.sql",
              "./usr/share/valcorin-server/schema/oracle.sql",
              "./usr/lib/systemd/system/valcorin-web.service",
              "./usr/share/valcorin-server/schema/postgresql.sql",
              "./usr/share/applications/org.valcorin.Server.desktop",
              "./usr/share/icons/hicolor/scalable/apps/org.valcorin.Server.svg",
              "./usr/lib/systemd/system/valcorin-server.service",
              "./usr/lib/systemd/user/valcorin-server.service", "./usr/share/doc/valcorin-server/copyright",
              "./usr/share/doc/valcorin-server/examples/settings.ini"})
            QVERIFY2(files.contains(QLatin1String(path)), path);
        // Depends is checked by substring, so a package listed with a version constraint still
        // matches.
        const QString depends =
            *run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        for (const char* package : {"libqt6core6", "libqt6serialport6", "libqt6sql6-sqlite",
                                    "libqt6sql6-psql", "qt6-qpa-plugins", "libsystemd0", "adduser"})
            QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(depends));
        // -e extracts the control area into control/, where each maintainer script must keep its
        // executable bit.
        QVERIFY(run(QStringLiteral("dpkg-deb"),
                    {QStringLiteral("-e"), deb, dir.filePath(QStringLiteral("control"))}));
        for (const char* script : {"control/postinst", "control/prerm", "control/postrm"})
            QVERIFY2(QFileInfo(dir.filePath(QLatin1String(script))).isExecutable(), script);

        // The server as the package puts it in place: a new database file from its own schema.
        const QString root = dir.filePath(QStringLiteral("root"));
        // -x unpacks the data files under root without installing them, so the programs run from
        // root/usr/bin.
        QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}));
        // One version, the package's, said alike by every program in it.
        const QString version =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Version")})
                .value_or(QString())
                .trimmed();
        QVERIFY(!version.isEmpty());
        // Each program must print exactly its own name, a space, the package version and a
        // newline. For example, with version V, valcorin-web must print 'valcorin-web V' followed
        // by a newline.
        for (const char* program : {"valcorin-server", "valcorin-web", "valcorin-loggersim"})
            QCOMPARE(run(QDir(root).filePath(QStringLiteral("usr/bin/") + QLatin1String(program)),
                         {QStringLiteral("--version")}),
                     std::optional<QString>(QLatin1String(program) + u' ' + version + u'\n'));
        // --init-database creates the file from the packaged schema; only a non-empty result is
        // checked.
        const QString database = dir.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(run(QDir(root).filePath(QStringLiteral("usr/bin/valcorin-server")),
                    {QStringLiteral("--init-database"), database}));
        QVERIFY(QFileInfo(database).size() > 0);

        // The example settings, pointed at that database, are settings the server works with.
        const QString config = dir.filePath(QStringLiteral("config/valcorin-server"));
        // config stands in for XDG_CONFIG_HOME, so the server finds settings.ini in its own
        // subfolder; run stands in for XDG_RUNTIME_DIR.
        QVERIFY(QDir().mkpath(config) && QDir().mkpath(dir.filePath(QStringLiteral("run"))));
        QString example = readText(
            QDir(root).filePath(QStringLiteral("usr/share/doc/valcorin-server/examples/settings.ini")));
        QVERIFY(example.contains(QLatin1String("\nDBFile=/var/lib/valcorin-server/vcdb.db\n")));
        // Every key of the station's section is there, explained and left at its default.
        const QString station = example.section(u"\n[Station]\n"_s, 1).section(u"\n["_s, 0, 0);
        for (const char* key :
             {"Listen", "CertificateFile", "KeyFile", "BehindProxy", "SessionMinutes", "SessionHours",
              "MaxHistoryDays", "PingTimeoutSeconds", "DatabaseConnections"})
            QVERIFY2(station.contains(u"\n;"_s + QLatin1String(key) + u'='), key);
        // Only the database line is rewritten, so the rest of the example is tested as shipped,
        // against the database made above.
        example.replace(QLatin1String("\nDBFile=/var/lib/valcorin-server/vcdb.db\n"),
                        u"\nDBFile="_s + database + u'\n');
        QFile settings(QDir(config).filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly) && settings.write(example.toUtf8()) > 0);
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        const std::optional<QString> listed =
            run(QDir(root).filePath(QStringLiteral("usr/bin/valcorin-server")),
                {QStringLiteral("--list-systems")}, {}, environment);
        // A successful exit and output that starts with the grid header show that the server read
        // these settings and the database.
        QVERIFY(listed && listed->startsWith(u"Σειριακός αριθμός"_s));

        // QVERIFY in a helper returns only from that helper, so the test checks for a recorded
        // failure before it goes on.
        maintainerScripts(dir.filePath(QStringLiteral("control")));
        if (QTest::currentTestFailed())
            return;
        systemUnit(QDir(root).filePath(QStringLiteral("usr/lib/systemd/system/valcorin-server.service")));
        // The user unit must also stop restarting on the exit code for a server that is not
        // configured.
        QVERIFY(readText(QDir(root).filePath(QStringLiteral("usr/lib/systemd/user/valcorin-server.service")))
                    .contains(QStringLiteral("\nRestartPreventExitStatus=%1\n").arg(app::ExitNotConfigured)));
    }

private:
    // Installation makes the user and its home; removal stops and disables the services, an upgrade
    // leaves them alone.
    void maintainerScripts(const QString& control) {
        // postinst configure must call adduser for a system user and group with the fixed home.
        // install -d is expected only when that home does not exist on the machine running the
        // test.
        QTemporaryDir bin;
        const SystemCommands commands(bin.path());
        const QString home = QStringLiteral("/var/lib/valcorin-server");
        const std::optional<QStringList> installed =
            commands.run(QDir(control).filePath(QStringLiteral("postinst")), {QStringLiteral("configure")});
        QVERIFY(installed);
        // Calls are matched by prefix, so any arguments after the expected ones may vary.
        const auto called = [](const QStringList& calls, const QString& start) {
            return std::any_of(calls.begin(), calls.end(),
                               [&](const QString& c) { return c.startsWith(start); });
        };
        QVERIFY2(called(*installed, u"adduser --system --group --home "_s + home),
                 qPrintable(installed->join(u'\n')));
        // (A home that is there already keeps its owner and mode.)
        QVERIFY2(QFileInfo::exists(home) ||
                     installed->contains(u"install -d -o valcorin -g valcorin -m 0755 "_s + home),
                 qPrintable(installed->join(u'\n')));

        // prerm remove must disable both the system unit and the global user unit.
        const std::optional<QStringList> removed =
            commands.run(QDir(control).filePath(QStringLiteral("prerm")), {QStringLiteral("remove")});
        QVERIFY(removed);
        for (const QString& call : {u"systemctl disable valcorin-server.service"_s,
                                    u"systemctl --global disable valcorin-server.service"_s})
            QVERIFY2(removed->contains(call), qPrintable(removed->join(u'\n')));
        // An upgrade passes the old version as a second argument, and prerm must then call none of
        // the recorded commands.
        const std::optional<QStringList> upgraded = commands.run(
            QDir(control).filePath(QStringLiteral("prerm")), {QStringLiteral("upgrade"), u"1.0.0"_s});
        QVERIFY(upgraded && upgraded->isEmpty());
        // postrm purge only has to succeed; its calls are not inspected.
        QVERIFY(commands.run(QDir(control).filePath(QStringLiteral("postrm")), {QStringLiteral("purge")}));
    }

    // The system unit: its home, no restart loop when the site has not set it up, and a sandbox
    // rated at most 4.0 ("OK") where systemd can rate a unit file.
    void systemUnit(const QString& path) {
        // Each directive must stand on a line of its own, with a newline on both sides, so a
        // commented-out directive does not count.
        const QString unit = readText(path);
        for (const QString& line :
             {u"StateDirectory=valcorin-server"_s, u"RuntimeDirectory=valcorin-server"_s,
              u"RestartPreventExitStatus=%1"_s.arg(app::ExitNotConfigured), u"NoNewPrivileges=yes"_s,
              u"PrivateTmp=yes"_s, u"ProtectSystem=strict"_s, u"ProtectHome=yes"_s, u"DevicePolicy=closed"_s,
              u"DeviceAllow=char-ttyS rw"_s, u"DeviceAllow=char-ttyUSB rw"_s, u"DeviceAllow=char-ttyACM rw"_s,
              u"RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6"_s})
            QVERIFY2(unit.contains(u'\n' + line + u'\n'), qPrintable(line));
        // Without a rating the test logs a warning and still passes, so the directive list is the
        // check that always applies.
        const std::optional<double> figure = exposure(path);
        if (!figure)
            qWarning("systemd-analyze cannot rate a unit file here: the directives were checked");
        else
            QVERIFY2(*figure <= 4.0, qPrintable(QString::number(*figure)));
    }
};

// QTEST_GUILESS_MAIN creates only a QCoreApplication, since this test runs external programs and
// uses no widgets.
QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
