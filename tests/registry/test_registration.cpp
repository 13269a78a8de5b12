// Registration end to end, driven through the systems dialog and the scripted window seam against
// stand-in loggers on TCP listeners and pseudo-terminals: the rows written, a logger registered
// again, a removed serial number reused, another logger at a used address, the security code, the
// address entry, and every way the logger or the database can fail half-way.
#include "../scan/ScanFixture.h"

#include "codec/ValueDecoders.h"
#include "registry/SystemsList.h"
#include "sim/program/RegistrySql.h"
#include "support/DialogDriver.h"
#include "support/TestEnv.h"

#include <QDialog>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <cmath>

// Registers the transport and fault enums with Qt's meta-type system so they can be data columns.
Q_DECLARE_METATYPE(ScanFixture::Transport)
Q_DECLARE_METATYPE(sim::Fault)

namespace {

// The caption every message box of the dialog is expected to carry.
const QString Title = QStringLiteral("VALCORIN Server");

// Shared data function: a test that uses it runs once over TCP and once over a pseudo-terminal.
void transports() {
    QTest::addColumn<ScanFixture::Transport>("transport");
    QTest::newRow("tcp") << ScanFixture::Tcp;
    QTest::newRow("serial") << ScanFixture::Pty;
}

// Every row of the three registry tables in a fixed order, each as its column texts.
QStringList registryRows(const QSqlDatabase& db) {
    // Column names are lower-cased and NULL is spelled out, so SQLite and PostgreSQL give
    // comparable texts. ORDER BY keeps the row order fixed.
    QStringList rows;
    const std::pair<const char*, const char*> tables[] = {
        {"Systems_Info", "SyI_Serialnumber"},
        {"Sensors_Info", "SeI_SyI_Serialnumber, SeI_Sensornumber"},
        {"Powermonitoring_Info", "PmI_SyI_Serialnumber, PmI_Powernumber"}};
    for (const auto& [table, order] : tables) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, order)))
            return {query.lastError().text()};
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < query.record().count(); ++i)
                cells << query.record().fieldName(i).toLower() + u'=' +
                             (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
            // Each row is prefixed with its table's name, so rows of different tables never
            // compare equal.
            rows << QLatin1String(table) + u' ' + cells.join(u'|');
        }
    }
    return rows;
}

// A logger that stops answering after `pages` settings pages: taken off its line half-way.
struct LostAfterPages final : sim::FrameResponder {
    LostAfterPages(sim::Logger& logger, int pages)
        : logger(logger)
        , pagesLeft(pages) {}
    sim::Reply respond(const QByteArray& frame) override {
        // The decrement is post-fix, so the test is against the value before it. Every request
        // past the limit still lowers the count, which lets a test tell how often the missing page
        // was asked for.
        if (quint8(frame[0]) == devlink::command::SettingsPage && pagesLeft-- <= 0)
            return sim::Reply{0, {}, true};
        return logger.respond(frame);
    }
    sim::Logger& logger;
    int pagesLeft;
};

// The scan's world with the systems dialog open over it.
struct RegistrationFixture {
    // The dialog is built on the scan's database, link and scripted windows. scan is declared
    // before dialog, so it is constructed first.
    RegistrationFixture()
        : dialog(scan.app.db, scan.link, scan.app.windows, Title) {}

    ScriptedWindowSystem& windows() { return scan.app.windows; }

    ScanFixture::SimLogger& logger(const sim::LoggerSetup& setup, ScanFixture::Transport transport) {
        return scan.addLogger(setup, transport, false);
    }

    // The address the operator types for a logger.
    static QString address(const ScanFixture::SimLogger& l) {
        // TCP loggers are typed as the loopback host and their listener's port; serial loggers as
        // their COM number.
        return l.transport == ScanFixture::Tcp ? QStringLiteral("127.0.0.1:%1").arg(l.tcpPort)
                                               : QString::number(l.comPort);
    }
    // The Aux1 text is the typed address with the baud suffix, as the simulator's SQL writes it
    // for both transports.
    static QString aux1(const ScanFixture::SimLogger& l) { return address(l) + QStringLiteral("-115200"); }

    // The operator types the code into the next code-entry dialog and presses "ΟΚ" (or "Άκυρο"
    // for no code). What the dialog showed is recorded.
    void enterCode(const QString& code) {
        // The script runs on the next modal dialog shown. It records that dialog's field and the
        // progress label before typing, so later checks see what the operator saw. An empty code
        // presses the other button, which the tests use to cancel.
        windows().dialogScripts.append([this, code](QDialog& d) {
            fieldAtCodeEntry << drive::text(d, QStringLiteral("Text1"));
            progressAtCodeEntry << dialog.progressLabel()->text();
            drive::type(d, QStringLiteral("Text1"), code);
            drive::click(d, code.isEmpty() ? QStringLiteral("Command2") : QStringLiteral("Command1"));
        });
    }

    // Presses the add command of the kind and enters the address; the codes as scripted before.
    void add(ScanFixture::Transport transport, const QString& entered) {
        // The address answer must be queued before the click, because the input box is asked for
        // during the click.
        windows().inputAnswers.append(entered);
        // The add command's index selects the kind: 0 for a network logger, 1 for a serial one.
        drive::click(dialog, transport == ScanFixture::Tcp ? QStringLiteral("Command1(0)")
                                                           : QStringLiteral("Command1(1)"));
    }
    // Queues the code dialog first, then adds; the default code is the one the tests' loggers
    // accept.
    void add(const ScanFixture::SimLogger& l, const QString& code = QStringLiteral("1234")) {
        enterCode(code);
        add(l.transport, address(l));
    }

    QStringList rows() { return registryRows(scan.app.db.database()); }
    int count(const QString& what) { return scan.app.count(what); }
    // Gives an empty string when no message was shown, so callers need not check.
    QString lastText() { return windows().shown.isEmpty() ? QString() : windows().shown.last().text; }

    // The rows the simulator's own SQL gives for its loggers, in a database of their own.
    QStringList expectedRows(const QList<const ScanFixture::SimLogger*>& loggers) {
        // A fresh connection name for each call keeps this database apart from the application's
        // connection.
        const QString name = QUuid::createUuid().toString();
        QStringList rows;
        {
            const QString path = scan.app.path(QStringLiteral("expected.db"));
            // A database that cannot be created gives a single marker row, so the comparison
            // fails.
            if (!testenv::createSqliteDatabase(path))
                return {QStringLiteral("no database")};
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.open();
            for (const ScanFixture::SimLogger* l : loggers)
                for (const QString& statement :
                     sim::RegistryInserts(*l->logger, l->transport == ScanFixture::Tcp ? 0 : 1, aux1(*l)))
                    QSqlQuery(db).exec(statement);
            rows = registryRows(db);
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    ScanFixture scan;
    registry::SystemsList dialog;
    QStringList fieldAtCodeEntry;
    QStringList progressAtCodeEntry;
};

// The confirmation expected after registering the twenty-sensor logger VC1F-0001.
const QString AddedTwenty = QStringLiteral(
    "Το σύστημα τύπου VALCORIN-1F με serial number VC1F-0001 προστέθηκε στη λίστα των διαθέσιμων "
    "συστημάτων !");

} // namespace

class TestRegistration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new logger of each layout: the rows are those the simulator registers its loggers with,
    // names and limits from the settings image; the channel is closed afterwards.
    void newSystem_data() { transports(); }
    // Registers a twenty-sensor and then an eight-sensor logger on the same transport. It checks
    // the messages, the stored rows, the frames sent and the state left behind.
    void newSystem() {
        QFETCH(ScanFixture::Transport, transport);
        RegistrationFixture f;
        auto& twenty = f.logger(sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0001")), transport);
        f.add(twenty);
        // Exactly one message box, and only the code-entry dialog: a new address raises no
        // question.
        QCOMPARE(f.windows().texts(), QStringList{AddedTwenty});
        QCOMPARE(f.windows().shown.last().icon, ui::Icon::Information);
        QCOMPARE(f.windows().dialogsShown, QStringList{QStringLiteral("PasswordInputFrm")});
        auto& eight = f.logger(sim::LoggerSetup::EightSensor(QStringLiteral("VC2-0002")), transport);
        f.add(eight);
        QCOMPARE(f.lastText(),
                 QStringLiteral("Το σύστημα τύπου VALCORIN-2 με serial number VC2-0002 προστέθηκε "
                                "στη λίστα των διαθέσιμων συστημάτων !"));
        QCOMPARE(f.rows(), f.expectedRows({&twenty, &eight}));
        // The sensor name ΥΓΡΟΥ ΑΖΩΤΟΥ comes from a name field of the settings image, so decoding
        // reached the rows.
        QCOMPARE(f.count(QStringLiteral("Sensors_Info WHERE SeI_Sensorname='ΥΓΡΟΥ ΑΖΩΤΟΥ'")), 1);

        // 16 pages with the code, then model, types, each sensor and the power monitoring.
        int pages = 0;
        // Only the first logger's frames are checked. Each page request carries the code with a
        // zero at bytes 1 to 5, and its offset at byte 10: page n asks for 256·n, from 0 to 3840.
        for (const QByteArray& frame : twenty.layer().frames())
            if (quint8(frame[0]) == devlink::command::SettingsPage) {
                QCOMPARE(frame.mid(1, 5), QByteArray("1234\0", 5));
                QCOMPARE(devlink::ReadU16(frame, 10), 256 * pages++);
            }
        QCOMPARE(pages, 16);
        // One sensor-configuration frame per sensor of each layout: 20 for the first logger and 8
        // for the second.
        QCOMPARE(f.scan.frames(0, devlink::command::SensorConfiguration), 20);
        QCOMPARE(f.scan.frames(1, devlink::command::SensorConfiguration), 8);
        // Once the work ends, the progress line is blank again, both loggers are listed and the
        // dialog takes input.
        QCOMPARE(f.dialog.progressLabel()->text(), QString());
        QCOMPARE(f.dialog.grid()->rowCount(), 2);
        QVERIFY(f.dialog.isEnabled());
        // The channel of the last logger is closed on both transports after registration.
        QVERIFY(!f.scan.link.IsSerialChannelOpen(0));
        QVERIFY(!f.scan.link.VCethernet(0)->usable());
    }

    // The same logger at the same address again: nothing asked, its download bookkeeping kept,
    // versions, code, limits and names refreshed, and the rows beyond its layout deleted by the
    // layout, whatever the model text says and in whatever letter case.
    void sameLoggerAgain_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("postgresql");
        QTest::newRow("VALCORIN-2") << QStringLiteral("VALCORIN-2") << 8 << 2 << false;
        QTest::newRow("an eight-sensor model of another name")
            << QStringLiteral("VALCORIN-3") << 8 << 2 << false;
        QTest::newRow("a twenty-sensor model in lower case")
            << QStringLiteral("valcorin-1f") << 20 << 4 << false;
        QTest::newRow("VALCORIN-3, PostgreSQL") << QStringLiteral("VALCORIN-3") << 8 << 2 << true;
    }
    // Registers a logger, changes its stored state and adds rows outside its layout, then
    // registers it again at the same address. The model text varies per row, but the layout
    // decides the counts.
    void sameLoggerAgain() {
        QFETCH(QString, model);
        QFETCH(int, sensors);
        QFETCH(int, channels);
        QFETCH(bool, postgresql);
        // The PostgreSQL row is skipped only when no server is available and none is required.
        if (postgresql && !testenv::pgServer() && !testenv::pgRequired())
            QSKIP("no PostgreSQL server");
        RegistrationFixture f;
        if (postgresql) {
            // The default database is closed before the PostgreSQL configuration is opened in its
            // place.
            f.scan.app.db.close();
            QVERIFY(f.scan.app.configurePostgresDatabase(QStringLiteral("vc_registration")));
            QVERIFY(f.scan.app.openDatabase());
        }
        const sim::LoggerSetup setup = sensors == 20
                                           ? sim::LoggerSetup::TwentySensor(QStringLiteral("S1"), model)
                                           : sim::LoggerSetup::EightSensor(QStringLiteral("S1"), model);
        auto& l = f.logger(setup, ScanFixture::Tcp);
        f.add(l);
        QCOMPARE(f.count(QStringLiteral("Sensors_Info")), sensors);
        // The bookkeeping columns (LastrecSN, Lastpagesn) must survive re-registration. The other
        // columns are made stale so their refresh shows.
        QVERIFY(
            f.scan.app.exec(QStringLiteral("UPDATE Systems_Info SET SyI_EventsTable_LastrecSN=41, "
                                           "SyI_EventsTable_Lastpagesn=7, SyI_Softver='0.1', "
                                           "SyI_SecurityPIN='0000', SyI_Systemname='ΠΑΛΙΟ', SyI_Online=1")));
        QVERIFY(f.scan.app.exec(QStringLiteral(
            "UPDATE Sensors_Info SET SeI_RecordsTable_LastrecSN=SeI_Sensornumber * 100, SeI_Maxlimit=999, "
            "SeI_Sensorname='ΠΑΛΙΟ'")));
        // Rows beyond the layout: 9..20 of an eight-sensor logger among them.
        for (int n : sensors == 8 ? QList<int>{0, 9, 20, 21} : QList<int>{0, 21, 22})
            QVERIFY(f.scan.app.exec(
                QStringLiteral("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber) "
                               "VALUES ('S1', %1)")
                    .arg(n)));
        // Power rows outside the layout: one past the channel count, and 5.
        QVERIFY(f.scan.app.exec(QStringLiteral("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, "
                                               "PmI_Powernumber) VALUES ('S1', %1), ('S1', 5)")
                                    .arg(channels + 1)));
        // The expected rows come from the simulator's SQL, computed before the second registration
        // and independent of what it does.
        const QStringList first = f.expectedRows({&l});
        // The messages are cleared so the next count covers the second registration alone.
        f.windows().shown.clear();
        f.add(l);
        QCOMPARE(f.windows().shown.size(), 1); // the final message alone: no question
        QCOMPARE(f.count(QStringLiteral("Systems_Info")), 1);
        QCOMPARE(f.count(QStringLiteral("Sensors_Info")), sensors);
        QCOMPARE(f.count(QStringLiteral("Powermonitoring_Info")), channels);
        QCOMPARE(f.scan.value(QStringLiteral("SELECT SyI_EventsTable_LastrecSN FROM Systems_Info")).toInt(),
                 41);
        QCOMPARE(f.scan.value(QStringLiteral("SELECT SyI_EventsTable_Lastpagesn FROM Systems_Info")).toInt(),
                 7);
        QCOMPARE(
            f.count(QStringLiteral("Sensors_Info WHERE SeI_RecordsTable_LastrecSN=SeI_Sensornumber * 100")),
            sensors);
        // Everything else as a first registration leaves it.
        QVERIFY(f.scan.app.exec(QStringLiteral("UPDATE Systems_Info SET SyI_EventsTable_LastrecSN=0, "
                                               "SyI_EventsTable_Lastpagesn=0")));
        QVERIFY(f.scan.app.exec(QStringLiteral("UPDATE Sensors_Info SET SeI_RecordsTable_LastrecSN=0")));
        QCOMPARE(f.rows(), first);
    }

    // A removed system's serial number registers into its old row again.
    void removedSystemReused() {
        // A removed system has SyI_Used=0. It disappears from the grid, and adding it again must
        // reuse its row.
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::EightSensor(QStringLiteral("S2")), ScanFixture::Pty);
        f.add(l);
        const QStringList registered = f.rows();
        QVERIFY(f.scan.app.exec(
            QStringLiteral("UPDATE Systems_Info SET SyI_Used=0, SyI_EventsTable_LastrecSN=9")));
        f.dialog.FillSystemList();
        QCOMPARE(f.dialog.grid()->rowCount(), 0);
        f.add(l);
        // The LastrecSN of 9 survives, so the old row was updated rather than a new one inserted.
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Used=1 AND SyI_EventsTable_LastrecSN=9")), 1);
        // After the bookkeeping is reset, every column matches the first registration.
        QVERIFY(f.scan.app.exec(QStringLiteral("UPDATE Systems_Info SET SyI_EventsTable_LastrecSN=0")));
        QCOMPARE(f.rows(), registered);
        QCOMPARE(f.dialog.grid()->rowCount(), 1);
    }

    // Another system is registered at the address: the four-line question; No writes nothing, Yes
    // takes the old system out of use and registers the new one.
    void otherSystemAtTheAddress_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<bool>("yes");
        QTest::newRow("tcp, no") << ScanFixture::Tcp << false;
        QTest::newRow("tcp, yes") << ScanFixture::Tcp << true;
        QTest::newRow("serial, no") << ScanFixture::Pty << false;
        QTest::newRow("serial, yes") << ScanFixture::Pty << true;
    }
    void otherSystemAtTheAddress() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(bool, yes);
        RegistrationFixture f;
        // Same address in different form: a leading zero on the port or COM number, and, for TCP,
        // another baud. These still count as the same address.
        auto& l = f.logger(sim::LoggerSetup::EightSensor(QStringLiteral("NEW-2")), transport);
        // The old system was registered there with the same address written another way.
        const QString stored = transport == ScanFixture::Tcp
                                   ? QStringLiteral("127.0.0.1:0%1-9600").arg(l.tcpPort)
                                   : QStringLiteral("0%1-115200").arg(l.comPort);
        QVERIFY(f.scan.app.exec(
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                           "SyI_Used) VALUES ('OLD-1', %1, '%2', 1)")
                .arg(transport == ScanFixture::Tcp ? 0 : 1)
                .arg(stored)));
        const QStringList before = f.rows();
        // The answer is queued before the add, because the question is asked during it.
        f.windows().answers.append(yes ? ui::Answer::Yes : ui::Answer::No);
        f.add(l);
        const QString where = transport == ScanFixture::Tcp
                                  ? QStringLiteral("Στη διεύθυνση 127.0.0.1")
                                  : QStringLiteral("Στο serial port %1").arg(l.comPort);
        const QString same = transport == ScanFixture::Tcp ? QStringLiteral("Η ίδια διεύθυνση")
                                                           : QStringLiteral("Το ίδιο serial port");
        // The expected question has four lines joined by CR LF. It names the new and the old
        // serial number, and where the logger was found.
        const ui::Message question{
            ui::Icon::Warning, ui::Buttons::YesNo, Title,
            where + QStringLiteral(" εντοπίστηκε ένα σύστημα τύπου VALCORIN-2 με serial number NEW-2.\r\n") +
                same +
                QStringLiteral(" χρησιμοποιείται ήδη από το σύστημα με serial number OLD-1.\r\n"
                               "Για να προσθέσετε το καινούριο σύστημα με serial number NEW-2 πρέπει να "
                               "καταργήσετε το σύστημα με serial number OLD-1.\r\n"
                               "Θέλετε να συνεχίσετε ;")};
        QCOMPARE(f.windows().shown.first(), question);
        // Answering No ends the command after the question: no code dialog, no message, no row
        // changed.
        if (!yes) {
            QCOMPARE(f.windows().shown.size(), 1);
            QCOMPARE(f.rows(), before);
            return;
        }
        // Answering Yes keeps the old row but marks it unused, and the grid lists only the new
        // system.
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Serialnumber='OLD-1' AND SyI_Used=0")), 1);
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Serialnumber='NEW-2' AND SyI_Used=1")), 1);
        QCOMPARE(f.dialog.grid()->rowCount(), 1);
    }

    // A wrong code is reported and asked again without limit, the progress line empty meanwhile; a
    // malformed code gets its own box; cancelling ends the command silently.
    void securityCode_data() {
        QTest::addColumn<QStringList>("codes"); // the last one is cancelled when it is empty
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("registered");
        const QString wrong = QStringLiteral("Λάθος κωδικός !");
        const QString invalid = QStringLiteral(
            "Ο κωδικός πρέπει να αποτελείται από 4 έως 8 αριθμητικά ψηφία.\r\nΠαρακαλώ ξαναπροσπαθήστε.");
        // "12345" has a valid form (four to eight digits) but is not the logger's code, so it is
        // wrong rather than malformed.
        QTest::newRow("wrong, wrong, right")
            << QStringList{QStringLiteral("9999"), QStringLiteral("12345"), QStringLiteral("1234")}
            << QStringList{wrong, wrong, AddedTwenty} << true;
        // "123" is too short, and the cancel after it shows nothing more.
        QTest::newRow("malformed, then cancelled")
            << QStringList{QStringLiteral("123"), QString()} << QStringList{invalid} << false;
        QTest::newRow("wrong, then cancelled")
            << QStringList{QStringLiteral("4321"), QString()} << QStringList{wrong} << false;
    }
    // Each code is queued as one code dialog, in order. Every answer that does not register opens
    // the dialog again, until a code is right or the dialog is cancelled.
    void securityCode() {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, texts);
        QFETCH(bool, registered);
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0001")), ScanFixture::Tcp);
        for (const QString& code : codes)
            f.enterCode(code);
        // add with an address only, since the codes are already queued.
        f.add(l.transport, RegistrationFixture::address(l));
        QCOMPARE(f.windows().texts(), texts);
        // The code entry shows anew each time, empty, with no progress under it.
        QCOMPARE(f.fieldAtCodeEntry, QStringList(codes.size(), QString()));
        QCOMPARE(f.progressAtCodeEntry, QStringList(codes.size(), QString()));
        // On success, the code that opened the logger is the code stored.
        QCOMPARE(f.count(QStringLiteral("Systems_Info")), registered ? 1 : 0);
        if (registered)
            QCOMPARE(f.scan.value(QStringLiteral("SELECT SyI_SecurityPIN FROM Systems_Info")).toString(),
                     QStringLiteral("1234"));
    }

    // The address entry's checks, and the channel that cannot be reached.
    void addressEntry_data() {
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("text");
        const QString port = QStringLiteral("Ο αριθμός serial port που δώσατε δεν είναι έγκυρος !");
        const QString ip = QStringLiteral("Η διεύθυνση IP που δώσατε δεν είναι έγκυρη !");
        const QString tcpPort = QStringLiteral("Το port που δώσατε δεν είναι έγκυρο !");
        // COM numbers outside 1 to 16 are refused. So are a cancelled entry and a number with a
        // blank, all with the same message.
        QTest::newRow("COM 0") << ScanFixture::Pty << QStringLiteral("0") << port;
        QTest::newRow("COM 17") << ScanFixture::Pty << QStringLiteral("17") << port;
        QTest::newRow("COM cancelled") << ScanFixture::Pty << QString() << port;
        QTest::newRow("COM with a blank") << ScanFixture::Pty << QStringLiteral(" 3") << port;
        // 16 passes the check, but the fixture gives it no pseudo-terminal, so opening fails.
        QTest::newRow("COM 16 does not open")
            << ScanFixture::Pty << QStringLiteral("16")
            << QStringLiteral(
                   "Το serial port που επιλέξατε δεν είναι διαθέσιμο ή χρησιμοποιείται από άλλη εφαρμογή !");
        // Without a host before the colon, or without any colon, the IP message is given.
        QTest::newRow("no host") << ScanFixture::Tcp << QStringLiteral(":x") << ip;
        QTest::newRow("no colon") << ScanFixture::Tcp << QStringLiteral("10.0.0.1") << ip;
        QTest::newRow("address cancelled") << ScanFixture::Tcp << QString() << ip;
        // An empty port, one above 65535, or one with a sign gets the port message.
        QTest::newRow("no port") << ScanFixture::Tcp << QStringLiteral("host:") << tcpPort;
        QTest::newRow("port 65536") << ScanFixture::Tcp << QStringLiteral("host:65536") << tcpPort;
        QTest::newRow("port with a sign") << ScanFixture::Tcp << QStringLiteral("host:+80") << tcpPort;
        // Port 0 passes the checks. Connecting fails, and the message then names the device
        // server.
        QTest::newRow("port 0 is tried")
            << ScanFixture::Tcp << QStringLiteral("127.0.0.1:0")
            << QStringLiteral("Δεν αποκρίθηκε device server στη διεύθυνση 127.0.0.1 και port 0 !");
        // Takes a free port from the system and releases it, so nothing listens there when the row
        // runs.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 closed = probe.serverPort();
        probe.close();
        QTest::newRow("no device server")
            << ScanFixture::Tcp << QStringLiteral("127.0.0.1:%1").arg(closed)
            << QStringLiteral("Δεν αποκρίθηκε device server στη διεύθυνση 127.0.0.1 και port %1 !")
                   .arg(closed);
    }
    void addressEntry() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(QString, entered);
        QFETCH(QString, text);
        RegistrationFixture f;
        f.add(transport, entered);
        // Every row ends in one warning with the row's text. No code dialog opens, and the dialog
        // takes input again.
        QCOMPARE(f.windows().shown, (QList<ui::Message>{{ui::Icon::Warning, ui::Buttons::Ok, Title, text}}));
        QVERIFY(f.windows().dialogsShown.isEmpty());
        QVERIFY(f.dialog.isEnabled());
    }

    // Which registered system uses an entered address: the COM port and the TCP port by number,
    // the host as text (a name and a number for the same device server are two addresses).
    void addressInUse_data() {
        // commport is 1 for a serial system and 0 for a network one. aux1 is the stored address
        // with its baud suffix.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<int>("commport");
        QTest::addColumn<QString>("aux1");
        QTest::addColumn<bool>("uses");
        const int serial = int(registry::LoggerKind::Serial);
        const int network = int(registry::LoggerKind::Network);
        QTest::newRow("same COM") << serial << "3" << 1 << "3-115200" << true;
        // The COM number is compared as a number, so "03" matches 3.
        QTest::newRow("COM written with a zero") << serial << "3" << 1 << "03-115200" << true;
        QTest::newRow("other COM") << serial << "3" << 1 << "13-115200" << false;
        // A serial entry never matches a network system, even with the same digits.
        QTest::newRow("COM against a network system") << serial << "3" << 0 << "3:3-115200" << false;
        QTest::newRow("same host and port")
            << network << "plant-gw:4001" << 0 << "plant-gw:4001-115200" << true;
        // The port is compared by number and the baud suffix is ignored.
        QTest::newRow("port written with a zero")
            << network << "plant-gw:4001" << 0 << "plant-gw:04001-9600" << true;
        QTest::newRow("other port") << network << "plant-gw:4001" << 0 << "plant-gw:4002-115200" << false;
        // The host is compared as text, so a number never matches a name.
        QTest::newRow("the host by number")
            << network << "10.0.0.5:4001" << 0 << "plant-gw:4001-115200" << false;
        QTest::newRow("host against a serial system") << network << "3:1" << 1 << "3-115200" << false;
    }
    void addressInUse() {
        QFETCH(int, kind);
        QFETCH(QString, entered);
        QFETCH(int, commport);
        QFETCH(QString, aux1);
        QFETCH(bool, uses);
        const registry::AddressEntry entry = registry::CheckAddressEntry(registry::LoggerKind(kind), entered);
        // Every row's entry is valid, so an address is present to compare.
        QVERIFY(entry.address);
        QCOMPARE(registry::UsesAddress(*entry.address, commport, aux1), uses);
    }

    // The logger fails before anything is written: the message of the case, no rows.
    void loggerFailures_data() {
        // command is the raw command byte the fault is injected on, for every exchange with that
        // byte.
        QTest::addColumn<ScanFixture::Transport>("transport");
        QTest::addColumn<int>("command");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        const QString noAnswerTcp =
            QStringLiteral("Δεν αποκρίθηκε σύστημα στη διεύθυνση 127.0.0.1 και port %1 !");
        const QString noAnswerCom = QStringLiteral("Δεν αποκρίθηκε σύστημα στο serial port 1 !");
        // With no answer to the identification, the message names only the address.
        QTest::newRow("identify, tcp")
            << ScanFixture::Tcp << 7 << sim::Fault::Silent << int(ui::Icon::Warning) << noAnswerTcp;
        QTest::newRow("identify, serial")
            << ScanFixture::Pty << 7 << sim::Fault::Silent << int(ui::Icon::Warning) << noAnswerCom;
        // A logger that answered the identification and its settings, then fell silent: where.
        const QString broke =
            QStringLiteral("\r\nΤο σύστημα είχε απαντήσει, αλλά η επικοινωνία διακόπηκε κατά την ανάγνωση ");
        // When the fault comes later, the no-answer text is followed by what was being read when
        // the link broke.
        QTest::newRow("a sensor, after the settings")
            << ScanFixture::Pty << 1 << sim::Fault::BadChecksum << int(ui::Icon::Warning)
            << noAnswerCom + broke + QStringLiteral("των ρυθμίσεων του αισθητηρίου 1.");
        QTest::newRow("power, after the settings")
            << ScanFixture::Tcp << 2 << sim::Fault::Silent << int(ui::Icon::Warning)
            << noAnswerTcp + broke + QStringLiteral("των ρυθμίσεων τροφοδοσίας.");
        QTest::newRow("page: not supported")
            << ScanFixture::Tcp << 20 << sim::Fault::NotSupported << int(ui::Icon::Warning)
            << QStringLiteral(
                   "Η τρέχουσα έκδοση λογισμικού του συστήματος δεν υποστηρίζει αλλαγή ρυθμίσεων από "
                   "τον Η/Υ !");
        QTest::newRow("page: at its keypad")
            << ScanFixture::Pty << 20 << sim::Fault::LocalProgramming << int(ui::Icon::Warning)
            << QStringLiteral("Το σύστημα βρίσκεται ήδη σε διαδικασία προγραμματισμού μέσω του ενσωματωμένου "
                              "μενού !\r\nΠαρακαλώ ξαναπροσπαθήστε όταν ολοκληρωθεί η διαδικασία.");
        // A page left unanswered gets an error box. The other failures here give warnings.
        QTest::newRow("page: no answer")
            << ScanFixture::Tcp << 20 << sim::Fault::Silent << int(ui::Icon::Error)
            << QStringLiteral(
                   "Παρουσιάστηκε πρόβλημα επικοινωνίας με το σύστημα !\r\nΒεβαιωθείτε ότι το σύστημα "
                   "βρίσκεται σε λειτουργία και ελέγξτε τη σύνδεσή του.");
    }
    void loggerFailures() {
        QFETCH(ScanFixture::Transport, transport);
        QFETCH(int, command);
        QFETCH(sim::Fault, fault);
        QFETCH(int, icon);
        QFETCH(QString, text);
        RegistrationFixture f;
        // One attempt per exchange is enough to fail here (the retries are the link's own).
        devlink::LinkTimings once = f.scan.link.timings();
        once.attempts = 1;
        f.scan.link.setTimings(once);
        auto& l = f.logger(sim::LoggerSetup::EightSensor(QStringLiteral("S3")), transport);
        l.layer().injectFault(quint8(command), fault, sim::Always);
        f.add(l);
        QCOMPARE(f.windows().shown.size(), 1);
        QCOMPARE(int(f.windows().shown[0].icon), icon);
        // Texts holding a placeholder take the logger's TCP port.
        QCOMPARE(f.windows().shown[0].text, text.contains(u'%') ? text.arg(l.tcpPort) : text);
        QCOMPARE(f.count(QStringLiteral("Systems_Info")), 0);
        // A failure leaves no row and a blank progress line.
        QCOMPARE(f.dialog.progressLabel()->text(), QString());
    }

    // The logger reports a read error, or its device server is taken by someone else while the
    // operator types the code.
    void readRefused() {
        // First attempt: the logger refuses the read of settings page 3 and the dialog reports a
        // read error. Second attempt: the device server disappears while the code dialog is open.
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::EightSensor(QStringLiteral("S4")), ScanFixture::Tcp);
        l.logger->faults().settingsReadErrorPage = 3;
        f.add(l);
        QCOMPARE(
            f.windows().shown.last(),
            (ui::Message{ui::Icon::Error, ui::Buttons::Ok, Title,
                         QStringLiteral("Παρουσιάστηκε σφάλμα κατά την ανάγνωση των ρυθμίσεων από το σύστημα "
                                        "!\r\nΠαρακαλώ επικοινωνήστε με το service.")}));
        f.windows().dialogScripts.append([&l](QDialog& d) {
            // Dropping the endpoint while the dialog is modal means the connection is gone by the
            // time OK is pressed.
            l.peer->endpoint.reset(); // the device server is gone meanwhile
            drive::type(d, QStringLiteral("Text1"), QStringLiteral("1234"));
            drive::click(d, QStringLiteral("Command1"));
        });
        f.add(l.transport, RegistrationFixture::address(l));
        QCOMPARE(f.lastText(),
                 QStringLiteral("Το σύστημα στη διεύθυνση 127.0.0.1 και port %1 είναι αυτή τη στιγμή "
                                "απασχολημένο !\r\nΠαρακαλώ ξαναδοκιμάστε αργότερα.")
                     .arg(l.tcpPort));
        // Neither attempt writes a row.
        QCOMPARE(f.count(QStringLiteral("Systems_Info")), 0);
    }

    // A logger lost after page 9 of its settings: nothing is written, the rows of its earlier
    // registration stay as they were.
    void loggerLostHalfWay_data() { transports(); }
    // A first registration succeeds. A second one reaches a peer built on LostAfterPages, and it
    // must leave the earlier rows as they were.
    void loggerLostHalfWay() {
        QFETCH(ScanFixture::Transport, transport);
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::TwentySensor(QStringLiteral("S5")), transport);
        f.add(l);
        // Stored values different from the logger's, so any write by the failed registration would
        // show.
        QVERIFY(f.scan.app.exec(
            QStringLiteral("UPDATE Sensors_Info SET SeI_Maxlimit=999, SeI_RecordsTable_LastrecSN=5")));
        const QStringList before = f.rows();
        LostAfterPages lost(*l.logger, 10);
        // A second peer serves the same logger through the page-counting wrapper.
        auto peer = transport::Open(transport, lost);
        QVERIFY(peer);
        // For serial, the COM number is pointed at the new peer's pseudo-terminal; for TCP, the
        // new peer's port is typed.
        if (transport == ScanFixture::Pty)
            f.scan.ptyPaths[l.comPort] = peer->ptyPath;
        f.enterCode(QStringLiteral("1234"));
        f.add(transport, transport == ScanFixture::Tcp ? QStringLiteral("127.0.0.1:%1").arg(peer->tcpPort)
                                                       : QString::number(l.comPort));
        QCOMPARE(f.windows().shown.last().icon, ui::Icon::Error);
        // Ten pages (0 to 9) were answered, then page 10 was asked three times.
        QCOMPARE(lost.pagesLeft, -3); // page 10 asked three times, never answered
        QCOMPARE(f.rows(), before);
    }

    // The database refuses a row half-way: nothing of the registration is kept, the replaced
    // system stays in use, and the operator reads why.
    void databaseFailsHalfWay() {
        // An old system at the same address forces the question. A trigger then aborts the insert
        // of sensor 5, part-way through the twenty sensor rows.
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::TwentySensor(QStringLiteral("S6")), ScanFixture::Tcp);
        QVERIFY(f.scan.app.exec(
            QStringLiteral("INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Commport, SyI_Aux1, "
                           "SyI_Used) VALUES ('OLD-1', 0, '%1', 1)")
                .arg(RegistrationFixture::aux1(l))));
        // SQLite's RAISE(ABORT) fails the statement with the given text, which the dialog must
        // pass on.
        QVERIFY(f.scan.app.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON Sensors_Info WHEN NEW.SeI_Sensornumber=5 BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END")));
        const QStringList before = f.rows();
        f.windows().answers.append(ui::Answer::Yes);
        f.add(l);
        QCOMPARE(f.windows().shown.last().icon, ui::Icon::Error);
        QVERIFY(f.lastText().startsWith(QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:")));
        QVERIFY(f.lastText().contains(QStringLiteral("disk full")));
        // The rows equal those before: no new system, and OLD-1 is still in use.
        QCOMPARE(f.rows(), before);
        QCOMPARE(f.dialog.grid()->rowCount(), 1);
        // Nothing is left half open: the next registration goes through.
        QVERIFY(f.scan.app.exec(QStringLiteral("DROP TRIGGER refuse")));
        // The question comes again because OLD-1 still holds the address, so Yes is queued again.
        f.windows().answers.append(ui::Answer::Yes);
        f.add(l);
        // All twenty sensor rows and a single system in use show that the earlier failure left no
        // open transaction.
        QCOMPARE(f.count(QStringLiteral("Sensors_Info")), 20);
        QCOMPARE(f.count(QStringLiteral("Systems_Info WHERE SyI_Used=1")), 1);
    }

    // Registered through the dialog, the logger is served by the scan at once.
    void scanServesTheNewSystem_data() { transports(); }
    // After registration through the dialog, a scan connection serves the new system without
    // further setup.
    void scanServesTheNewSystem() {
        QFETCH(ScanFixture::Transport, transport);
        RegistrationFixture f;
        auto& l = f.logger(sim::LoggerSetup::TwentySensor(QStringLiteral("VC1F-0001")), transport);
        f.add(l);
        QCOMPARE(f.lastText(), AddedTwenty);
        f.scan.connect();
        // The first grid row shows the system online.
        QCOMPARE(f.scan.onlineCell(0), QStringLiteral("ΝΑΙ"));
        QCOMPARE(
            f.count(QStringLiteral("Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber='VC1F-0001' AND "
                                   "SeCC_Currvalue IS NOT NULL")),
            20);
        // The stored current value is the live value rounded to one decimal: round(x·10)/10, so
        // 3.47 is stored as 3.5.
        QCOMPARE(f.scan
                     .value(QStringLiteral("SELECT SeCC_Currvalue FROM Sensors_Current_Condition WHERE "
                                           "SeCC_Sensornumber=1"))
                     .toDouble(),
                 std::round(l.logger->liveValue(0) * 10) / 10);
    }
};

QTEST_MAIN(TestRegistration)
#include "test_registration.moc"
