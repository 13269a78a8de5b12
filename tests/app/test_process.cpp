#include "app/GeneralSettings.h"
#include "app/SettingsStore.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The server as a process: one instance per user, and a close forced by the system.
class TestProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    void start(QProcess& process) {
        process.setProcessEnvironment(environment());
        process.setProgram(testenv::binaryPath(QStringLiteral("src/app/valcorin-server")));
        process.start();
    }

    int pendingRequests() {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("probe"));
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM Terminal_Requests")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

private Q_SLOTS:
    void initTestCase() {
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString database = dir_.filePath(QStringLiteral("vcdb.db"));
        QVERIFY(testenv::createSqliteDatabase(database));
        app::SettingsStore settings(dir_.filePath(QStringLiteral("config/valcorin-server/settings.ini")));
        app::GeneralSettings s;
        s.file = database;
        s.code = s.confirmation = QStringLiteral("1234");
        app::SaveGeneralSettings(settings, s);
        settings.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("1"));
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(database);
        probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(probe.open());
    }

    void oneInstanceAndTermination() {
        QSqlQuery(QSqlDatabase::database(QStringLiteral("probe")))
            .exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)"));
        QProcess first;
        start(first);
        QVERIFY(first.waitForStarted());
        // Ready once its start-up purge has emptied the request table.
        QTRY_COMPARE_WITH_TIMEOUT(pendingRequests(), 0, 30000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QVERIFY(first.state() == QProcess::Running);

        // A close forced by the system while idle: the process ends at once, without a question.
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        // Its lock went with it: the next start runs (and purges again).
        QSqlQuery(QSqlDatabase::database(QStringLiteral("probe")))
            .exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)"));
        QProcess third;
        start(third);
        QVERIFY(third.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(pendingRequests(), 0, 30000);
        QCOMPARE(third.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(third.processId()), SIGINT);
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
