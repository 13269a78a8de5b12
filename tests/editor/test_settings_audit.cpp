// What the audit trail keeps of a settings change: the settings file's fields, counted as the operator
// counts them, compared before and after; the codes only as changed, the clock and the logger's
// identity left out.
#include "editor/SettingsAudit.h"
#include "sim/logger/SettingsMemory.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// Text that is not a JSON object parses to an empty object rather than failing.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Compact text lets the expected strings be compared exactly; QJsonObject keeps its keys sorted,
// which is why every expected entry reads after, before, field.
QByteArray text(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

using Edit = std::function<void(sim::LoggerSetup&)>;

} // namespace

class TestSettingsAudit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fields() {
        const QList<editor::SettingsField> fields = editor::FlattenSettingsFile(object(
            R"({"telephones": ["210", ""], "schedule": {"monday": [["08", "00", "", ""]]},
                "sensors": [{"maximum": "30.0"}, {"active": true}], "voltageNames": ["ΦΑΣΗ"],
                "clock": {"day": 3}})"));
        // Paths join object keys with dots. Top-level arrays count from 1, while the schedule's
        // nested arrays count from 0. Empty strings come back as null strings, and the list
        // follows the sorted keys rather than the order of the text.
        const QList<editor::SettingsField> expected = {
            {QStringLiteral("clock.day"), QStringLiteral("3")},
            {QStringLiteral("schedule.monday[0][0]"), QStringLiteral("08")},
            {QStringLiteral("schedule.monday[0][1]"), QStringLiteral("00")},
            {QStringLiteral("schedule.monday[0][2]"), QString()},
            {QStringLiteral("schedule.monday[0][3]"), QString()},
            {QStringLiteral("sensors[1].maximum"), QStringLiteral("30.0")},
            {QStringLiteral("sensors[2].active"), QStringLiteral("true")},
            {QStringLiteral("telephones[1]"), QStringLiteral("210")},
            {QStringLiteral("telephones[2]"), QString()},
            {QStringLiteral("voltageNames[1]"), QStringLiteral("ΦΑΣΗ")},
        };
        QCOMPARE(fields, expected);
    }

    void changes_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("changes");
        // Three sensors, so the last one's path is sensors[3].
        const QByteArray sensors =
            R"("sensors": [{"maximum": "30.0"}, {"maximum": "30.0"}, {"maximum": "30.0"}])";
        QTest::newRow("nothing") << "{" + sensors + "}"
                                 << "{" + sensors + "}" << QByteArray("[]");
        QTest::newRow("sensor 3's maximum")
            << "{" + sensors + "}"
            << QByteArray(R"({"sensors": [{"maximum": "30.0"}, {"maximum": "30.0"}, {"maximum": "32.5"}]})")
            << QByteArray(R"([{"after":"32.5","before":"30.0","field":"sensors[3].maximum"}])");
        // A changed code is reported only as changed, never with its old or new value; the
        // unchanged security code gives no entry.
        QTest::newRow("codes, without their values")
            << QByteArray(R"({"entryCode": "4321", "securityCode": "1234", "outageDelay": "10"})")
            << QByteArray(R"({"entryCode": "8765", "securityCode": "1234", "outageDelay": "10"})")
            << QByteArray(R"([{"changed":true,"field":"entryCode"}])");
        // clock, serialNumber and model all differ yet yield nothing; ringCount is the same, so
        // the list stays empty.
        QTest::newRow("clock and identity left out")
            << QByteArray(R"({"clock": {"hour": 9}, "serialNumber": "A", "model": "M", "ringCount": "5"})")
            << QByteArray(R"({"clock": {"hour": 10}, "serialNumber": "B", "model": "N", "ringCount": "5"})")
            << QByteArray("[]");
        // telephones comes first in the text, but sensors sorts first, so its entry leads.
        QTest::newRow("a toggle and a telephone, in the order of the fields")
            << QByteArray(R"({"telephones": ["", ""], "sensors": [{"active": false}]})")
            << QByteArray(R"({"telephones": ["", "2101234567"], "sensors": [{"active": true}]})")
            << QByteArray(R"([{"after":"true","before":"false","field":"sensors[1].active"},)"
                          R"({"after":"2101234567","before":"","field":"telephones[2]"}])");
        // Each of the period's four cells is its own entry, indexed from 0 inside the schedule.
        QTest::newRow("a schedule period")
            << QByteArray(R"({"schedule": {"friday": [["", "", "", ""], ["", "", "", ""]]}})")
            << QByteArray(R"({"schedule": {"friday": [["", "", "", ""], ["18", "00", "22", "30"]]}})")
            << QByteArray(R"([{"after":"18","before":"","field":"schedule.friday[1][0]"},)"
                          R"({"after":"00","before":"","field":"schedule.friday[1][1]"},)"
                          R"({"after":"22","before":"","field":"schedule.friday[1][2]"},)"
                          R"({"after":"30","before":"","field":"schedule.friday[1][3]"}])");
    }
    void changes() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, changes);
        QCOMPARE(text(editor::SettingsChanges(QJsonDocument::fromJson(before).object(),
                                              QJsonDocument::fromJson(after).object())),
                 changes);
    }

    // From the settings images a logger holds before and after, as an upload compares them.
    void changesOfImages_data() {
        // Each row's edit is applied to a copy of the same default setup, so only what the edit
        // changes can show up.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QByteArray>("changes");
        QTest::newRow("the same") << Edit([](sim::LoggerSetup&) {}) << QByteArray("[]");
        QTest::newRow("a limit and the security code")
            << Edit([](sim::LoggerSetup& s) {
                   // Index 2 is the third sensor, reported as sensors[3]; the before value, -15.0,
                   // is the default setup's limit. The security code's entry sorts first and
                   // carries no value.
                   s.sensors[2].maxLimit = -12.5f;
                   s.securityCode = QStringLiteral("97531864");
               })
            << QByteArray(R"([{"changed":true,"field":"securityCode"},)"
                          R"({"after":"-12.5","before":"-15.0","field":"sensors[3].maximum"}])");
        QTest::newRow("a sensor's name and a voltage's")
            << Edit([](sim::LoggerSetup& s) {
                   // Index 0 of each list is reported as index 1; names are compared as decoded
                   // Greek text.
                   s.sensors[0].name = QStringLiteral("ΨΥΓΕΙΟ 3");
                   s.voltageNames[0] = QStringLiteral("ΚΤΗΡΙΟ 2");
               })
            << QByteArray(R"([{"after":"ΨΥΓΕΙΟ 3","before":"ΨΥΓΕΙΟ 1","field":"sensors[1].name"},)"
                          R"({"after":"ΚΤΗΡΙΟ 2","before":"ΚΤΗΡΙΟ","field":"voltageNames[1]"}])");
    }
    void changesOfImages() {
        QFETCH(Edit, edit);
        QFETCH(QByteArray, changes);
        const sim::LoggerSetup before = sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-1"));
        sim::LoggerSetup after = before;
        edit(after);
        // Builds each side's image with the logger's memory builder and reads it back as a
        // settings-file object, so the changes are derived from images the same way an upload
        // derives them.
        const auto file = [](const sim::LoggerSetup& s) {
            return editor::SettingsFileObject(registry::Layout::TwentySensor, s.model,
                                              sim::SettingsMemory::BuildImage(s));
        };
        QCOMPARE(QString::fromUtf8(text(editor::SettingsChanges(file(before), file(after)))),
                 QString::fromUtf8(changes));
    }

    // A registration's settings: every value of the file but the codes, the clock and the identity.
    void recordedSettings() {
        // Distinct codes are set so that the serialized record can be searched for them.
        sim::LoggerSetup setup = sim::LoggerSetup::EightSensor(QStringLiteral("VC2-1"));
        setup.securityCode = QStringLiteral("97531864");
        setup.entryCode = QStringLiteral("86420975");
        const QByteArray image = sim::SettingsMemory::BuildImage(setup);
        const QJsonObject file =
            editor::SettingsFileObject(registry::Layout::EightSensor, setup.model, image);
        const QJsonObject recorded =
            editor::RecordedSettings(registry::Layout::EightSensor, setup.model, image);
        // Each of the five keys must exist in the file, so its absence from the record shows that
        // it was dropped rather than never present.
        for (const char* key : {"entryCode", "securityCode", "clock", "serialNumber", "model"}) {
            QVERIFY2(file.contains(QLatin1String(key)), key);
            QVERIFY2(!recorded.contains(QLatin1String(key)), key);
        }
        // Exactly five keys fewer: nothing beyond these five is dropped.
        QCOMPARE(recorded.size(), file.size() - 5);
        // Kept values stay as they are in the file, shown here for the sensors.
        QCOMPARE(recorded[QStringLiteral("sensors")], file[QStringLiteral("sensors")]);
        const QByteArray json = QJsonDocument(recorded).toJson();
        // The codes' values must appear nowhere in the text, not merely under their own keys.
        QVERIFY(!json.contains(setup.securityCode.toUtf8()) && !json.contains(setup.entryCode.toUtf8()));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSettingsAudit)
#include "test_settings_audit.moc"
