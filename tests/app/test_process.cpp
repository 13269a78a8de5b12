#include "support/ServerInstall.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The server as a process: one instance per user, and a close forced by the system.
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
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
