#include "support/ServerInstall.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The server as a process: one instance per settings file, a close forced by the system, and the
// window without a display.
class TestProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    ServerInstall install_;

    int pendingRequests() const {
        return install_.scalar(QStringLiteral("SELECT count(*) FROM Terminal_Requests"));
    }
    void placeRequest() const {
        QSqlQuery(install_.probe())
            .exec(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_Requestcompleted) VALUES (0)"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(install_.prepare(dir_.path())); }

    void oneInstanceAndTermination() {
        placeRequest();
        QProcess first;
        install_.start(first);
        QVERIFY(first.waitForStarted());
        // Ready once its start-up purge has emptied the request table.
        QTRY_COMPARE_WITH_TIMEOUT(pendingRequests(), 0, 30000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        install_.start(second);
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
        placeRequest();
        QProcess third;
        install_.start(third);
        QVERIFY(third.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(pendingRequests(), 0, 30000);
        QCOMPARE(third.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(third.processId()), SIGINT);
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
    }

    // The window without a display to show itself on, none named or one that cannot be reached:
    // a Greek sentence that names the service, exit code 1, no abort, and nothing of the start-up
    // done (the request table is as it was).
    void noDisplay_data() {
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE, besides no display at all
        QTest::addColumn<QString>("said");
        const QString none = QStringLiteral("Δεν υπάρχει οθόνη για το παράθυρο της εφαρμογής");
        const QString unusable =
            QStringLiteral("Το παράθυρο της εφαρμογής δεν μπορεί να ανοίξει στην οθόνη %1.");
        QTest::newRow("none") << QStringList{} << none;
        QTest::newRow("a display nobody serves")
            << QStringList{"DISPLAY=:97"} << unusable.arg(QStringLiteral("DISPLAY=:97"));
        QTest::newRow("a platform that does not start")
            << QStringList{"QT_QPA_PLATFORM=nosuch"}
            << unusable.arg(QStringLiteral("QT_QPA_PLATFORM=nosuch"));
    }
    void noDisplay() {
        QFETCH(QStringList, environment);
        QFETCH(QString, said);
        placeRequest();
        QProcess server;
        install_.prepareEnvironment(server);
        QProcessEnvironment env = server.processEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        for (const QString& variable : environment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        server.setProcessEnvironment(env);
        server.start(ServerInstall::program(), {});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 1);
        const QString error = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("VALCORIN Server [Σφάλμα] ") + said) &&
                     error.contains(QStringLiteral("valcorin-server --service")) &&
                     !error.contains(QStringLiteral("Reinstalling")),
                 qPrintable(error));
        QCOMPARE(pendingRequests(), 1);
        QSqlQuery(install_.probe()).exec(QStringLiteral("DELETE FROM Terminal_Requests"));
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
