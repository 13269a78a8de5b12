/*
 * Tests of `app::SettingsStore`, the section and key store behind the settings: a missing file or
 * key reads as the supplied default, written values come back exactly when a second store opens
 * the same path, and a file full of junk still reads its valid entries and still accepts writes.
 * Each test works in its own `QTemporaryDir`, which is removed when the test ends.
 */
#include "app/server/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingFileAndKeysReadAsDefaults() {
        QTemporaryDir dir;
        // The "none" folder does not exist; reading must not fail because of it.
        app::SettingsStore store(dir.filePath(QStringLiteral("none/settings.ini")));
        QCOMPARE(
            store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("0")),
            QStringLiteral("0"));
        // Without a default argument, a missing key reads as an empty `QString`.
        QCOMPARE(store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("DBType")), QString());
    }

    void valuesSurviveExactly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/settings.ini"));
        app::SettingsStore store(path);
        // The values include a comma, outer blanks, quotes, a backslash, Greek letters with "="
        // and ";", and an empty string: characters an INI-style file may treat specially.
        const QStringList values = {QStringLiteral("/var/lib/vc, db/vcdb.db"),
                                    QStringLiteral(" code with blanks "), QStringLiteral("\"quoted\" and \\"),
                                    QStringLiteral("Κωδικός=1;2"), QString()};
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(store.WriteSetting(QStringLiteral("SPS"), QStringLiteral("K%1").arg(i), values[i]));
        // Writing the same value to an existing key again must also succeed.
        QVERIFY(store.WriteSetting(QStringLiteral("SPS"), QStringLiteral("K0"), values[0]));
        // A second store on the same path must read back exactly what the first wrote.
        app::SettingsStore again(path);
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(
                again.ReadSetting(QStringLiteral("SPS"), QStringLiteral("K%1").arg(i), QStringLiteral("x")),
                values[i]);
        // Sections keep their keys apart.
        QCOMPARE(again.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("K0"), QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void garbageFileNeverBreaksReading() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray junk;
        // 4096 bytes of varied values, including bytes that are not valid text.
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) & 0xFF));
        // In order: a key before any section, an unclosed section header, a line with an empty
        // key, a valid `[AppSettings]` with `Init=1`, a line without "=", then the junk bytes.
        file.write("DBType=0\n[AppSettings\n=\n[AppSettings]\nInit=1\nnoequals\n" + junk);
        file.close();
        app::SettingsStore store(path);
        QCOMPARE(
            store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("Init"), QStringLiteral("0")),
            QStringLiteral("1"));
        // The `DBType` written before any section header does not count as part of `AppSettings`.
        QCOMPARE(
            store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("DBType"), QStringLiteral("d")),
            QStringLiteral("d"));
        // Writing into the damaged file must succeed, and afterwards both the new key and the
        // earlier `Init` read correctly.
        QVERIFY(store.WriteSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect"),
                                   QStringLiteral("1")));
        QCOMPARE(store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("AutoConnect")),
                 QStringLiteral("1"));
        QCOMPARE(store.ReadSetting(QStringLiteral("AppSettings"), QStringLiteral("Init")),
                 QStringLiteral("1"));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
