// Settings changes end to end against stand-in loggers on TCP listeners and pseudo-terminals: the
// systems dialog's settings command with the editor window driven through the scripted window
// seam, and the change itself with every way the logger or the link can refuse or fail on the way.
#include "../scan/ScanFixture.h"

#include "audit/AuditTrail.h"
#include "codec/HexRecords.h"
#include "codec/Names.h"
#include "codec/SettingsImage.h"
#include "codec/ValueDecoders.h"
#include "editor/SettingsAudit.h"
#include "editor/SettingsChange.h"
#include "editor/SettingsCommand.h"
#include "editor/SettingsEncoding.h"
#include "editor/SettingsFile.h"
#include "editor/SettingsUpload.h"
#include "editor/SystemSettingsFrm.h"
#include "registry/SecurityCode.h"
#include "registry/SystemsList.h"
#include "support/DialogDriver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSerialPort>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ScanFixture::Transport)
Q_DECLARE_METATYPE(sim::Fault)

namespace {

using editor::SettingsValues;
using registry::Layout;

const QString Title = QStringLiteral("VALCORIN Server");
const QString Change = QStringLiteral("Αλλαγή ρυθμίσεων");
const QString CheckTitle = QStringLiteral("Λάθος επιλογή");
const QString WrongCode = QStringLiteral("Λάθος κωδικός !");
const QString KeypadAlready =
    QStringLiteral("Το σύστημα βρίσκεται ήδη σε διαδικασία προγραμματισμού μέσω του ενσωματωμένου μενού "
                   "!\r\nΠαρακαλώ ξαναπροσπαθήστε όταν ολοκληρωθεί η διαδικασία.");
const QString Keypad = QStringLiteral("Το σύστημα βρίσκεται σε διαδικασία προγραμματισμού μέσω του "
                                      "ενσωματωμένου μενού !\r\nΠαρακαλώ ξαναπροσπαθήστε όταν ολοκληρωθεί "
                                      "η διαδικασία.");
const QString NotSupported = QStringLiteral("Η τρέχουσα έκδοση λογισμικού του συστήματος δεν υποστηρίζει "
                                            "αλλαγή ρυθμίσεων από τον Η/Υ !");
const QString Communication =
    QStringLiteral("Παρουσιάστηκε πρόβλημα επικοινωνίας του Η/Υ με το σύστημα "
                   "!\r\nΠαρακαλώ ελέγξτε τη σύνδεση ή/και επανεκκινήστε τα Windows.");
const QString RecordsFailed =
    QStringLiteral("Η διαδικασία αποθήκευσης των ρυθμίσεων στο σύστημα απέτυχε !\r\nΠαρακαλώ ξαναπροσπαθήστε."
                   "\r\nΕάν το πρόβλημα παραμένει, ελέγξτε τη σύνδεση ή/και επανεκκινήστε τη καταγραφική "
                   "μονάδα.");
const QString MayBeIncomplete =
    QStringLiteral("Η αποθήκευση διακόπηκε αφού το σύστημα είχε ήδη δεχτεί μέρος των νέων ρυθμίσεων: οι "
                   "ρυθμίσεις του συστήματος μπορεί να είναι ελλιπείς !\r\nΑποθηκεύστε ξανά τις ρυθμίσεις "
                   "στο σύστημα πριν το χρησιμοποιήσετε.");
const QString MayHoldNewSettings = QStringLiteral(
    "Η επικοινωνία διακόπηκε αφού το σύστημα είχε δεχτεί όλες τις νέες ρυθμίσεις: το σύστημα μπορεί να "
    "έχει ήδη τις νέες ρυθμίσεις και τον νέο κωδικό ασφαλείας, ενώ η βάση δεδομένων κρατά τις "
    "προηγούμενες !\r\nΔιαβάστε ξανά τις ρυθμίσεις του συστήματος με τον νέο κωδικό ασφαλείας ή "
    "αποθηκεύστε τις ξανά.");
const QString StoreFailed =
    QStringLiteral("Παρουσιάστηκε σφάλμα κατά τη διαδικασία αποθήκευσης των ρυθμίσεων "
                   "στο σύστημα !\r\nΠαρακαλώ ξαναπροσπαθήστε.");

// A message as a test expects it: caption and text.
QString shown(const ui::Message& m) {
    return m.caption + u'|' + m.text;
}
QStringList shown(const QList<ui::Message>& messages) {
    QStringList out;
    for (const ui::Message& m : messages)
        out << shown(m);
    return out;
}

// The registry rows of the three tables, as texts.
QStringList registryRows(const QSqlDatabase& db) {
    QStringList rows;
    for (const char* table : {"Systems_Info", "Sensors_Info", "Powermonitoring_Info"}) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < query.record().count(); ++i)
                cells << query.value(i).toString();
            rows << cells.join(u'|');
        }
    }
    return rows;
}

// The stand-in logger behind a wire that can spoil what it says: a request answered otherwise, an
// upload record refused, the line cut once some records went through.
struct Wire final : sim::FrameResponder {
    explicit Wire(sim::Logger& logger)
        : logger(logger) {}

    sim::Reply respond(const QByteArray& frame) override {
        if (quint8(frame[0]) == devlink::command::ProgrammingMode)
            programmingByteMode << logger.byteModeExpected();
        if (answer)
            if (std::optional<sim::Reply> reply = answer(frame))
                return *reply;
        return logger.respond(frame);
    }
    bool byteModeExpected() const override { return logger.byteModeExpected(); }
    bool rawInputExpected() const override { return logger.rawInputExpected(); }
    QByteArray consumeRaw(QByteArray& pending) override {
        if (onRaw)
            onRaw();
        if (cutAfter >= 0 && records >= cutAfter) {
            pending.clear();
            QTimer::singleShot(0, [this] { cut(); });
            return {};
        }
        QByteArray acks = logger.consumeRaw(pending);
        for (char& ack : acks)
            if (records++ == refuse)
                ack = '?';
        return acks;
    }

    sim::Logger& logger;
    std::function<std::optional<sim::Reply>(const QByteArray&)> answer;
    int refuse = -1;   // the record (counted from 0, the end record 256) answered with a refusal
    int cutAfter = -1; // the line is cut once this many records were answered
    std::function<void()> cut;
    std::function<void()> onRaw; // told of every piece of the record stream
    int records = 0;
    QList<bool> programmingByteMode; // per programming request: the logger took it byte by byte
};

// A code entry that gives the codes of its list, then cancels.
struct Codes final : registry::CodeEntry {
    QStringList codes;
    std::optional<QString> enterSecurityCode() override {
        if (codes.isEmpty())
            return std::nullopt;
        return codes.takeFirst();
    }
};

// A registered stand-in logger, its wire, and the systems dialog over the scan's world.
struct ChangeFixture {
    ChangeFixture(ScanFixture::Transport kind, const sim::LoggerSetup& setup)
        : transport(kind)
        , logger(setup, scan.clock.t)
        , wire(logger)
        , peer(transport::Open(kind, wire))
        , dialog(scan.app.db, scan.link, scan.app.windows, Title) {
        if (!peer)
            qFatal("no stand-in logger");
        if (kind == ScanFixture::Pty)
            scan.ptyPaths.insert(1, peer->ptyPath);
        if (!scan.registerSystem(logger, kind == ScanFixture::Tcp ? 0 : 1, peer->address(1)))
            qFatal("not registered");
        wire.cut = [this] { peer->endpoint->drop(); };
        codes.codes = {QStringLiteral("1234")};
        dialog.FillSystemList();
        before = logger.settings().image();
        rowsBefore = rows();
        // The computer's clock has moved on since the logger's was last set.
        scan.clock.t = base::naive(QDate(2026, 5, 4), QTime(13, 47));
    }

    ScriptedWindowSystem& windows() { return scan.app.windows; }
    QStringList rows() { return registryRows(scan.app.db.database()); }
    const registry::ImageLayout& offsets() const { return logger.settings().offsets(); }
    int requests(quint8 command) const {
        int n = 0;
        for (const QByteArray& frame : peer->layer().frames())
            n += quint8(frame[0]) == command ? 1 : 0;
        return n;
    }

    // What the change works with: the progress line's texts kept in `progress`, what is recorded in
    // `trail`.
    registry::RegistryContext context() {
        return {scan.app.db,
                scan.link,
                windows(),
                codes,
                [this](const QString& text) { progress << text; },
                Title,
                editor::RegistryAuditOf(&trail)};
    }
    // A settings change of the logger without the window: the form as the logger's settings fill
    // it, changed by `edit` (nothing: cancelled), with the code 1234.
    bool change(const std::function<bool(SettingsValues&)>& edit) {
        registry::RegistryContext context = this->context();
        const std::optional<editor::SystemRow> system = editor::LookUpSystem(context, logger.serialNumber());
        if (!system)
            return false;
        return editor::ChangeSettings(
            context, *system,
            [&](const editor::SettingsChange& change) -> std::optional<SettingsValues> {
                form = editor::FillSettingsValues(change.layout, change.system.model, change.read.image,
                                                  QLocale::c());
                if (!edit(form))
                    return std::nullopt;
                return form;
            },
            scan.clock);
    }
    // --apply-settings of the file's text, the question answered Yes.
    bool apply(const QByteArray& file) {
        registry::RegistryContext context = this->context();
        const std::optional<editor::SystemRow> system = editor::LookUpSystem(context, logger.serialNumber());
        windows().answers << ui::Answer::Yes;
        return system &&
               editor::ApplySettingsFile(context, *system, QStringLiteral("settings.json"), file, scan.clock);
    }
    // The image the form gives for this logger.
    QByteArray encoded() const {
        return editor::EncodeSettingsImage(form, before, logger.settings().layout(),
                                           logger.setup().softwareVersion);
    }
    // The details of the audit trail's entries of an action, in order.
    QList<QJsonObject> recorded(const QString& action) {
        QSqlQuery query(scan.app.db.database());
        query.prepare(QStringLiteral("SELECT AT_Details FROM Audit_Trail WHERE AT_Action=? ORDER BY AT_Seq"));
        query.addBindValue(action);
        QList<QJsonObject> details;
        if (query.exec())
            while (query.next())
                details << QJsonDocument::fromJson(query.value(0).toByteArray()).object();
        return details;
    }
    // The change left the logger's settings, the database and the channels as they were.
    void untouched() {
        QCOMPARE(logger.settings().image(), before);
        QCOMPARE(rows(), rowsBefore);
        QVERIFY(!scan.link.IsSerialChannelOpen(0));
        QVERIFY(!scan.link.VCethernet(0)->usable());
    }

    ScanFixture scan;
    ScanFixture::Transport transport;
    audit::Trail trail{audit::LocalActor(audit::program::Window)};
    sim::Logger logger;
    Wire wire;
    std::unique_ptr<transport::Endpoint> peer;
    registry::SystemsList dialog;
    Codes codes;
    SettingsValues form;
    QStringList progress;
    QByteArray before;
    QStringList rowsBefore;
};

sim::LoggerSetup eightSensor() {
    return sim::LoggerSetup::EightSensor(QStringLiteral("VC2-0042"));
}

// A change the operator makes: system number 42.
bool renumber(SettingsValues& f) {
    f.Text14 = QStringLiteral("42");
    return true;
}

int entryOf(const QString& text) {
    return int(registry::NameEntry::Entries().indexOf(text));
}

} // namespace

using FixtureStep = std::function<void(ChangeFixture&)>;
Q_DECLARE_METATYPE(FixtureStep)

class TestSettingsChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The operator opens the settings of the selected system, enters the code, changes a limit, a
    // name in the name entry dialog, a phone number and both codes, and confirms; the logger then
    // holds exactly the image of those values, its clock is the computer's and its codes are the
    // new ones, and the database copy follows.
    void editorWindow_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<QString>("model");
        QTest::newRow("twenty sensors, tcp") << ScanFixture::Tcp << QStringLiteral("VALCORIN-1F");
        QTest::newRow("eight sensors, serial") << ScanFixture::Pty << QStringLiteral("VALCORIN-2");
    }
    void editorWindow() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(QString, model);
        const bool twenty = registry::LayoutOfModel(model) == Layout::TwentySensor;
        ChangeFixture f(transport, twenty ? sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0042"), model)
                                          : sim::LoggerSetup::EightSensor(QStringLiteral("VC2-0042"), model));
        f.dialog.setSettingsCommand(editor::SettingsCommand(f.windows(), f.scan.clock));
        QVERIFY(drive::enabled(f.dialog, QStringLiteral("Command4")));

        QString caption;
        QString progressInEditor;
        SettingsValues left;
        f.windows().dialogScripts = {
            [](QDialog& d) {
                drive::type(d, QStringLiteral("Text1"), QStringLiteral("1234"));
                drive::click(d, QStringLiteral("Command1"));
            },
            [&](QDialog& d) {
                caption = d.windowTitle();
                progressInEditor = f.dialog.progressLabel()->text();
                // A maximum below the minimum first: refused, and the editor comes back as it was left.
                drive::type(d, QStringLiteral("Text2(0)"), QStringLiteral("-40,5"));
                drive::click(d, QStringLiteral("Command1"));
            },
            [&](QDialog& d) {
                QCOMPARE(drive::text(d, QStringLiteral("Text2(0)")), QStringLiteral("-40,5"));
                drive::type(d, QStringLiteral("Text2(0)"), QStringLiteral("9,5"));
                QTest::mouseDClick(drive::child(d, QStringLiteral("Label44(1)")), Qt::LeftButton);
                drive::type(d, QStringLiteral("Text1(1)"), QStringLiteral("00302109999999p"));
                for (const char* name : {"Text15(0)", "Text15(1)"})
                    drive::type(d, QLatin1String(name), QStringLiteral("5678"));
                for (const char* name : {"Text16(0)", "Text16(1)"})
                    drive::type(d, QLatin1String(name), QStringLiteral("4321"));
                left = static_cast<editor::SystemSettingsFrm&>(d).values();
                drive::click(d, QStringLiteral("Command1"));
            },
            [](QDialog& d) { // the name entry dialog
                QCOMPARE(d.windowTitle(), QStringLiteral("Εισαγωγή ονόματος σημείου 2"));
                for (const char* entry : {"ΘΑΛΑΜΟΣ", "Β", "2"}) {
                    drive::select(d, QStringLiteral("Combo1"), entryOf(QString::fromUtf8(entry)));
                    drive::click(d, QStringLiteral("Command1"));
                }
                drive::click(d, QStringLiteral("Command2"));
            },
        };
        f.windows().answers = {ui::Answer::Yes, ui::Answer::Ok, ui::Answer::Yes};
        drive::click(f.dialog, QStringLiteral("Command4"));

        QCOMPARE(f.windows().dialogsShown,
                 (QStringList{"PasswordInputFrm", "SystemSettingsFrm", "SystemSettingsFrm", "NameInputFrm"}));
        QCOMPARE(shown(f.windows().shown),
                 (QStringList{
                     shown({ui::Icon::Warning, ui::Buttons::YesNo, editor::ConfirmChangeCaption,
                            editor::ConfirmChangeQuestion}),
                     CheckTitle + QStringLiteral("|Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Μέγιστο όριο' "
                                                 "και 'Ελάχιστο όριο' του αισθητηρίου 1 !"),
                     shown({ui::Icon::Warning, ui::Buttons::YesNo, editor::ConfirmChangeCaption,
                            editor::ConfirmChangeQuestion}),
                     Title + QStringLiteral("|Οι ρυθμίσεις αποθηκεύτηκαν στο σύστημα με serial number ") +
                         f.logger.serialNumber() + u'.'}));
        QCOMPARE(f.windows().shown.last().icon, ui::Icon::Information); // told once all of it was done
        const QString where = transport == ScanFixture::Tcp
                                  ? QStringLiteral("Διεύθυνση:127.0.0.1:%1").arg(f.peer->tcpPort)
                                  : QStringLiteral("Serial port:COM1");
        QCOMPARE(caption,
                 QStringLiteral("Ρυθμίσεις / Σειριακός αριθμός:%1   Moντέλο:%2   Αριθμός συστήματος:1   "
                                "Περιγραφή:%3   %4")
                     .arg(f.logger.serialNumber(), model, f.logger.setup().systemName, where));
        QCOMPARE(progressInEditor, QString());

        // The logger holds the image of the values left in the editor, byte for byte.
        QCOMPARE(left.sensors[1].Label44, QStringLiteral("ΘΑΛΑΜΟΣ Β2"));
        f.form = left;
        const QByteArray image = f.logger.settings().image();
        QCOMPARE(image.toHex(' '), f.encoded().toHex(' '));
        QCOMPARE(f.logger.storedUploads(), 1);
        const registry::SettingsImageView v =
            registry::DecodeSettingsImage(image, f.logger.settings().layout(), model);
        QCOMPARE(v.sensors[0].maxLimit, 9.5f);
        QCOMPARE(v.sensors[1].name, QStringLiteral("ΘΑΛΑΜΟΣ Β2"));
        QCOMPARE(v.telephones[1], QStringLiteral("00302109999999p"));
        QCOMPARE(v.entryCode, QStringLiteral("5678"));
        QCOMPARE(f.logger.settings().securityCode(), QStringLiteral("4321"));
        QCOMPARE(f.logger.clock().wall(), f.scan.clock.t);
        // Programming mode with the code entered, the clock with the new one.
        QCOMPARE(f.requests(devlink::command::ProgrammingMode), 1);
        for (const QByteArray& frame : f.peer->layer().frames()) {
            if (quint8(frame[0]) == devlink::command::ProgrammingMode)
                QCOMPARE(devlink::ReadCString(frame, 1), QStringLiteral("1234"));
            if (quint8(frame[0]) == devlink::command::SetClock)
                QCOMPARE(devlink::ReadCString(frame, 1), QStringLiteral("4321"));
        }
        // The database copy.
        QCOMPARE(
            f.scan.value(QStringLiteral("SELECT SeI_Maxlimit FROM Sensors_Info WHERE SeI_Sensornumber=1"))
                .toFloat(),
            9.5f);
        QCOMPARE(
            f.scan.value(QStringLiteral("SELECT SeI_Sensorname FROM Sensors_Info WHERE SeI_Sensornumber=2")),
            QVariant(QStringLiteral("ΘΑΛΑΜΟΣ Β2")));
        // The common exit.
        QCOMPARE(f.dialog.progressLabel()->text(), QString());
        QVERIFY(f.dialog.isEnabled());
        QCOMPARE(f.dialog.grid()->rowCount(), 1);
        QVERIFY(!f.scan.link.IsSerialChannelOpen(0));
        QVERIFY(!f.scan.link.VCethernet(0)->usable());
    }

    // Cancel in the editor: nothing is written anywhere, the channel is closed all the same.
    void editorCancelled() {
        ChangeFixture f(ScanFixture::Tcp, eightSensor());
        f.dialog.setSettingsCommand(editor::SettingsCommand(f.windows(), f.scan.clock));
        f.windows().dialogScripts = {[](QDialog& d) {
                                         drive::type(d, QStringLiteral("Text1"), QStringLiteral("1234"));
                                         drive::click(d, QStringLiteral("Command1"));
                                     },
                                     [](QDialog& d) {
                                         drive::type(d, QStringLiteral("Text14"), QStringLiteral("42"));
                                         drive::click(d, QStringLiteral("Command2"));
                                     }};
        drive::click(f.dialog, QStringLiteral("Command4"));
        QCOMPARE(f.windows().shown.size(), 0);
        QCOMPARE(f.requests(devlink::command::ProgrammingMode), 0);
        f.untouched();
        QVERIFY(f.dialog.isEnabled());
    }

    // The upload as a whole: its progress texts, the records each awaited, the clock and status.
    void upload_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<char>("acknowledgement");
        QTest::newRow("tcp, ~") << ScanFixture::Tcp << '~';
        QTest::newRow("serial, @") << ScanFixture::Pty << '@';
    }
    void upload() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(char, acknowledgement);
        ChangeFixture f(transport, eightSensor());
        f.logger.faults().acknowledgement = acknowledgement;
        // The serial line's flow control while frames and while records go out.
        QSet<int> framesFlow, recordsFlow;
        const auto flow = [&f](QSet<int>& seen) { seen << f.scan.link.VCcomm(0)->port().flowControl(); };
        f.wire.answer = [&](const QByteArray&) -> std::optional<sim::Reply> {
            flow(framesFlow);
            return std::nullopt;
        };
        f.wire.onRaw = [&] { flow(recordsFlow); };
        QVERIFY(f.change(renumber));
        if (transport == ScanFixture::Pty) {
            QCOMPARE(framesFlow, QSet<int>{QSerialPort::NoFlowControl});
            QCOMPARE(recordsFlow, QSet<int>{QSerialPort::SoftwareControl});
        }
        QCOMPARE(f.windows().shown.size(), 0);
        QCOMPARE(f.logger.settings().image(), f.encoded());
        QCOMPARE(f.logger.settings().systemNumber(), 42);
        QCOMPARE(f.scan.value(QStringLiteral("SELECT SyI_Locationnumber FROM Systems_Info")).toInt(), 42);
        QStringList upload = f.progress.mid(f.progress.indexOf(editor::UploadProgressText(0)));
        upload.removeDuplicates();
        QStringList expected;
        for (int percent :
             {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
              21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
              42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,
              63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 90, 100})
            expected << editor::UploadProgressText(percent);
        QCOMPARE(upload, expected + QStringList{QString()});
        QCOMPARE(f.wire.records, 257);
        QVERIFY(!f.scan.link.IsSerialChannelOpen(0));
        // What changed, in the copy's transaction: the clock set with it is no change of settings.
        const QJsonObject renumbered{{QStringLiteral("field"), QStringLiteral("systemNumber")},
                                     {QStringLiteral("before"), QStringLiteral("1")},
                                     {QStringLiteral("after"), QStringLiteral("42")}};
        const QJsonObject details{{QStringLiteral("source"), QStringLiteral("editor")},
                                  {QStringLiteral("changes"), QJsonArray{renumbered}}};
        QCOMPARE(f.recorded(audit::action::Settings), QList<QJsonObject>{details});
        QCOMPARE(f.recorded(audit::action::UploadFailed), QList<QJsonObject>{});
    }

    // The database refuses the copy after the logger stored the settings: the operator is told why,
    // and nothing of the copy is kept.
    void databaseRefusesTheCopy() {
        ChangeFixture f(ScanFixture::Tcp, eightSensor());
        QVERIFY(f.scan.app.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Systems_Info BEGIN "
                                               "SELECT RAISE(ABORT, 'refused'); END")));
        QVERIFY(!f.change(renumber));
        QCOMPARE(f.logger.settings().image(), f.encoded());
        QCOMPARE(f.windows().shown.size(), 1);
        QCOMPARE(f.windows().shown[0].icon, ui::Icon::Error);
        QCOMPARE(f.windows().shown[0].caption, Title);
        QVERIFY2(f.windows().shown[0].text.startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:")) &&
                     f.windows().shown[0].text.contains(QStringLiteral("refused")),
                 qPrintable(f.windows().shown[0].text));
        QCOMPARE(f.rows(), f.rowsBefore);
        QCOMPARE(f.progress.last(), QString());
        // No settings entry without the copy; the failure in a transaction of its own.
        QCOMPARE(f.recorded(audit::action::Settings), QList<QJsonObject>{});
        const QList<QJsonObject> failed = f.recorded(audit::action::UploadFailed);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][QStringLiteral("stage")].toString(), QStringLiteral("database"));
        QVERIFY(failed[0][QStringLiteral("reason")].toString().contains(QStringLiteral("refused")));
    }

    // Names through the settings file: one the name entry dialog can compose is written into the
    // logger as the dialog codes it and comes back as written, in the logger and in the database;
    // any other is refused with its field (a sensor as the operator counts it) and the reason,
    // before anything is sent to the logger.
    void settingsFileNames_data() {
        QTest::addColumn<int>("sensor"); // 1..8; 0: the system's name, -1: the first voltage's
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // the message's field and reason; empty: accepted
        const auto row = [](const char* title, int sensor, const QString& name, const QString& refusal) {
            QTest::newRow(title) << sensor << name << refusal;
        };
        const auto refused = [](const QString& field, const QString& reason) {
            return QStringLiteral("\" στο πεδίο %1 δεν μπορεί να γραφτεί στο σύστημα: %2.")
                .arg(field, reason);
        };
        const auto character = [&](const QString& field, const QString& c) {
            return refused(field,
                           QStringLiteral("ο χαρακτήρας %1 δεν υπάρχει στα ονόματα του συστήματος").arg(c));
        };
        const auto blank = [&](const QString& field) {
            return refused(
                field,
                QStringLiteral("ένα κενό, και μόνο ένα, χωρίζει μόνο τις λέξεις του λεξικού ονομάτων"));
        };
        const QString third = QStringLiteral("'name' του αισθητηρίου 3");
        row("letters, digits and a word", 3, QStringLiteral("Α1 ΘΑΛΑΜΟΣ"), {});
        row("words with blanks of their own", 0, QStringLiteral("ΑΠΟΘΗΚΗ ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ -2/Β"), {});
        row("the Latin words", -1, QStringLiteral("CLEAN ROOM 2/ CAMPYLOBACTER"), {});
        row("twelve items", 8, QStringLiteral("ΝΕΡΟ ΥΓΡΟ ΠΑΝΩ ΚΑΤΩ ΝΕΡΟ ΥΓΡΟ 123456"), {});
        row("a word inside letters", 1, QStringLiteral("ΑΝΕΡΟ"), {});
        row("Latin letters", 3, QStringLiteral("Freezer 1"),
            character(third, QStringLiteral("\"F\" (U+0046)")));
        row("lower-case Greek", 3, QStringLiteral("καταψυκτης"),
            character(third, QStringLiteral("\"κ\" (U+03BA)")));
        row("an accented capital", 2, QStringLiteral("ΨΥΓΕΊΟ"),
            character(QStringLiteral("'name' του αισθητηρίου 2"), QStringLiteral("\"Ί\" (U+038A)")));
        row("an underscore", 0, QStringLiteral("_"),
            character(QStringLiteral("'systemName'"), QStringLiteral("\"_\" (U+005F)")));
        row("a tab", 3, QStringLiteral("Α\tΒ"), character(third, QStringLiteral("U+0009")));
        row("a line break", 8, QStringLiteral("ΘΑΛΑΜΟΣ\r\nΑ"),
            character(QStringLiteral("'name' του αισθητηρίου 8"), QStringLiteral("U+000D")));
        // A byte-order mark at a text's start is one that QJsonDocument alone would drop.
        row("a byte-order mark first", -1, QStringLiteral("\uFEFFΨΥΓΕΙΟ"),
            QStringLiteral(
                "Το πεδίο 'voltageNames' της τάσης 1 του αρχείου ρυθμίσεων περιέχει σημάδι διάταξης "
                "byte (BOM, U+FEFF)."));
        row("a byte-order mark within", 3, QStringLiteral("ΨΥΓΕΙΟ\uFEFF1"),
            QStringLiteral("Το πεδίο 'name' του αισθητηρίου 3 του αρχείου ρυθμίσεων περιέχει σημάδι διάταξης "
                           "byte (BOM, U+FEFF)."));
        row("a leading blank", 3, QStringLiteral(" ΘΑΛΑΜΟΣ"), blank(third));
        row("a trailing blank", 3, QStringLiteral("ΘΑΛΑΜΟΣ "), blank(third));
        row("a double blank", 3, QStringLiteral("ΘΑΛΑΜΟΣ  Α"), blank(third));
        row("a blank between letters", 3, QStringLiteral("Α 1"), blank(third));
        row("thirteen items", 3, QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝ"),
            third +
                QStringLiteral(" δεν μπορεί να γραφτεί στο σύστημα: έχει περισσότερες από 12 λέξεις (κάθε "
                               "γράμμα, ψηφίο ή σημείο μετρά ως λέξη)."));
        row("more than 40 characters", 3, QStringLiteral("ΑΙΜΟΚΑΛΛΙΕΡΓΕΙΑ ΑΝΤΙΔΡΑΣΤΗΡΙΑ ΕΠΙΤΗΡΗΤΗΣ ΤΑΣΗΣ"),
            refused(third, QStringLiteral("έχει περισσότερους από 40 χαρακτήρες")));
    }
    void settingsFileNames() {
        QFETCH(int, sensor);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        ChangeFixture f(ScanFixture::Tcp, eightSensor());
        // The logger's settings as --export-settings writes them, with the name changed.
        editor::SystemRow system;
        system.serialNumber = f.logger.serialNumber();
        system.model = f.logger.model();
        QJsonObject file =
            QJsonDocument::fromJson(
                editor::SettingsFileText(editor::FillSettingsValues(f.logger.settings().layout(),
                                                                    system.model, f.before, QLocale::c()),
                                         system))
                .object();
        int offset = f.offsets().systemName;
        QString column = QStringLiteral("SyI_Systemname FROM Systems_Info");
        if (sensor > 0) {
            QJsonArray sensors = file[QStringLiteral("sensors")].toArray();
            QJsonObject s = sensors[sensor - 1].toObject();
            s[QStringLiteral("name")] = name;
            sensors[sensor - 1] = s;
            file[QStringLiteral("sensors")] = sensors;
            offset = f.offsets().sensorName(sensor - 1);
            column =
                QStringLiteral("SeI_Sensorname FROM Sensors_Info WHERE SeI_Sensornumber = %1").arg(sensor);
        } else if (sensor < 0) {
            file[QStringLiteral("voltageNames")] = QJsonArray{name};
            offset = f.offsets().voltageName(0);
            column = QStringLiteral("PmI_Powername FROM Powermonitoring_Info WHERE PmI_Powernumber = 2");
        } else {
            file[QStringLiteral("systemName")] = name;
        }
        const qint64 received = f.peer->endpoint->bytesReceived();
        const bool stored = f.apply(QJsonDocument(file).toJson());
        if (refusal.isEmpty()) {
            QVERIFY(stored);
            const QByteArray image = f.logger.settings().image();
            QCOMPARE(registry::NameBytesToHex(image, offset), registry::ComposeName(name).tag);
            QCOMPARE(registry::DecodeName(image, offset), name);
            QCOMPARE(f.scan.value(QStringLiteral("SELECT ") + column).toString(), name);
            return;
        }
        QVERIFY(!stored);
        QCOMPARE(f.windows().shown.size(), 1);
        const ui::Message& shown = f.windows().shown[0];
        QCOMPARE(shown.caption, Title);
        QVERIFY2(shown.text.contains(refusal), qPrintable(shown.text));
        QCOMPARE(f.peer->endpoint->bytesReceived(), received);
        f.untouched();
    }

    // The clock block: the computer's clock when the clock box is ticked, else the editor's lists.
    void clockBlock_data() {
        QTest::addColumn<bool>("fromComputer");
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("computer's clock, 2010-03-15 12:18") << true << QByteArray::fromHex("624F030A");
        QTest::newRow("lists: 31.12.2255 23:59") << false << QByteArray::fromHex("BF7F0CFF");
    }
    void clockBlock() {
        QFETCH(bool, fromComputer);
        QFETCH(QByteArray, block);
        SettingsValues form;
        form.Check6 = fromComputer;
        form.Combo4 = {30, 11, 255};
        form.Combo5 = {23, 59};
        const editor::ClockBlock b =
            editor::ClockBlockOf(form, base::naive(QDate(2010, 3, 15), QTime(12, 18)));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()), 4).toHex(), block.toHex());
    }

    // A close forced by the system while a record awaits its acknowledgement ends the wait at once,
    // with the link's own time constants.
    void closeDuringUpload() {
        ChangeFixture f(ScanFixture::Tcp, eightSensor());
        f.scan.link.setTimings(devlink::LinkTimings{});
        f.wire.cutAfter = 10;
        f.wire.cut = [&f] { f.scan.link.abortWaits(); };
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!f.change(renumber));
        QVERIFY2(elapsed.elapsed() < f.scan.link.timings().recordAckNetworkMs / 2,
                 qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(shown(f.windows().shown),
                 (QStringList{Change + u'|' + RecordsFailed, Change + u'|' + MayBeIncomplete}));
        QCOMPARE(f.rows(), f.rowsBefore);
    }

    // The logger waits three times before it takes the programming request: four requests, the
    // first as a block, the three repetitions byte by byte. One that keeps waiting is given up.
    void programmingWaits_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<int>("waits");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("stored");
        QTest::newRow("three waits, tcp") << ScanFixture::Tcp << 3 << 4 << true;
        QTest::newRow("three waits, serial") << ScanFixture::Pty << 3 << 4 << true;
        QTest::newRow("waits without end")
            << ScanFixture::Tcp << 1000 << editor::ProgrammingWaitLimit + 1 << false;
    }
    void programmingWaits() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(int, waits);
        QFETCH(int, requests);
        QFETCH(bool, stored);
        ChangeFixture f(transport, eightSensor());
        f.logger.faults().programmingWaits = waits;
        QCOMPARE(f.change(renumber), stored);
        QCOMPARE(f.requests(devlink::command::ProgrammingMode), requests);
        QList<bool> byteMode(requests, true);
        byteMode[0] = false;
        QCOMPARE(f.wire.programmingByteMode, byteMode);
        if (stored) {
            QCOMPARE(f.logger.settings().image(), f.encoded());
        } else {
            QCOMPARE(shown(f.windows().shown), QStringList{Change + u'|' + Communication});
            QCOMPARE(f.wire.records, 0);
            f.untouched();
        }
    }

    // Every way the logger or the link fails or refuses: the operator is told, the database copy
    // stays as it was; the logger's settings too, unless it stored them before the failure.
    void failures_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<FixtureStep>("spoil");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stored");   // the logger stored the new settings all the same
        QTest::addColumn<QString>("stage"); // of the upload-failed entry; empty: the upload never began
        const auto fault = [](quint8 command, sim::Fault fault) {
            return FixtureStep(
                [=](ChangeFixture& f) { f.peer->layer().injectFault(command, fault, sim::Always); });
        };
        const auto row = [](const char* name, const char* stage, ScanFixture::Transport t, FixtureStep spoil,
                            QStringList messages, bool stored = false) {
            for (QString& m : messages)
                if (!m.contains(u'|'))
                    m = Change + u'|' + m;
            QTest::newRow(name) << t << spoil << messages << stored << QString::fromLatin1(stage);
        };
        const auto Tcp = ScanFixture::Tcp;
        const auto Pty = ScanFixture::Pty;
        using devlink::command::Identify;
        using devlink::command::ProgrammingMode;
        using devlink::command::ProgrammingStatus;
        using devlink::command::SetClock;
        row("identify: at its keypad", "", Pty, fault(Identify, sim::Fault::LocalProgramming), {Keypad});
        row("identify: not supported", "", Tcp, fault(Identify, sim::Fault::NotSupported), {NotSupported});
        row("identify: another logger", "", Pty,
            [](ChangeFixture& f) { f.logger.faults().reportedSerial = QStringLiteral("VC2-9999"); },
            {QStringLiteral(
                "Εντοπίστηκε σύστημα με διαφορετικό αριθμό σειράς (serial number) στο serial port 1 !")});
        row("programming: at its keypad", "programming", Tcp,
            fault(ProgrammingMode, sim::Fault::LocalProgramming), {KeypadAlready});
        row("programming: not supported", "programming", Pty,
            fault(ProgrammingMode, sim::Fault::NotSupported), {NotSupported});
        row("programming: no answer", "programming", Tcp, fault(ProgrammingMode, sim::Fault::Silent),
            {Communication});
        row("programming: wrong code", "programming", Pty,
            [](ChangeFixture& f) {
                f.wire.answer = [](const QByteArray& frame) -> std::optional<sim::Reply> {
                    if (quint8(frame[0]) == devlink::command::ProgrammingMode)
                        return sim::Reply{0xFC, QByteArray(1, '\0'), false};
                    return std::nullopt;
                };
            },
            {WrongCode});
        row("first record refused", "records", Tcp, [](ChangeFixture& f) { f.wire.refuse = 0; },
            {RecordsFailed});
        row("record 5 refused", "records", Pty, [](ChangeFixture& f) { f.wire.refuse = 5; },
            {RecordsFailed, MayBeIncomplete});
        row(
            "end record refused", "records", Tcp, [](ChangeFixture& f) { f.wire.refuse = 256; },
            {RecordsFailed, MayBeIncomplete}, true);
        row("line cut after record 100, tcp", "records", Tcp, [](ChangeFixture& f) { f.wire.cutAfter = 100; },
            {RecordsFailed, MayBeIncomplete});
        row("line cut after record 100, serial", "records", Pty,
            [](ChangeFixture& f) { f.wire.cutAfter = 100; }, {RecordsFailed, MayBeIncomplete});
        // After the last record: the logger may hold the new settings and code already.
        row("clock: at its keypad", "clock", Pty, fault(SetClock, sim::Fault::LocalProgramming),
            {KeypadAlready, MayHoldNewSettings}, true);
        row("clock: not supported", "clock", Tcp, fault(SetClock, sim::Fault::NotSupported),
            {Communication, MayHoldNewSettings}, true);
        row("clock: line cut mid-answer, tcp", "clock", Tcp, fault(SetClock, sim::Fault::DropMidReply),
            {Communication, MayHoldNewSettings}, true);
        row("clock: no answer, serial", "clock", Pty, fault(SetClock, sim::Fault::Silent),
            {Communication, MayHoldNewSettings}, true);
        row("status: at its keypad", "status", Tcp, fault(ProgrammingStatus, sim::Fault::LocalProgramming),
            {KeypadAlready, MayHoldNewSettings}, true);
        row("status: not supported", "status", Pty, fault(ProgrammingStatus, sim::Fault::NotSupported),
            {Communication, MayHoldNewSettings}, true);
        row("status: line cut mid-answer, tcp", "status", Tcp,
            fault(ProgrammingStatus, sim::Fault::DropMidReply), {Communication, MayHoldNewSettings}, true);
        row("status: not stored", "status", Tcp, [](ChangeFixture& f) { f.logger.faults().failStore = true; },
            {StoreFailed});
    }
    void failures() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(FixtureStep, spoil);
        QFETCH(QStringList, messages);
        QFETCH(bool, stored);
        QFETCH(QString, stage);
        ChangeFixture f(transport, eightSensor());
        spoil(f);
        QVERIFY(!f.change(renumber));
        QStringList stages;
        for (const QJsonObject& failed : f.recorded(audit::action::UploadFailed))
            stages << failed[QStringLiteral("stage")].toString();
        QCOMPARE(stages, stage.isEmpty() ? QStringList() : QStringList{stage});
        QCOMPARE(f.recorded(audit::action::Settings), QList<QJsonObject>{});
        QCOMPARE(shown(f.windows().shown), messages);
        QVERIFY(f.progress.isEmpty() || f.progress.last().isEmpty());
        QCOMPARE(f.rows(), f.rowsBefore);
        QCOMPARE(f.logger.settings().image(), stored ? f.encoded() : f.before);
        // The end record went out after a failed record: the logger leaves programming mode.
        QTRY_COMPARE(f.logger.inProgrammingMode(), f.wire.cutAfter >= 0);
        QVERIFY(!f.scan.link.IsSerialChannelOpen(0));
        QVERIFY(!f.scan.link.VCethernet(0)->usable());
    }
};

QTEST_MAIN(TestSettingsChange)
#include "test_settings_change.moc"
