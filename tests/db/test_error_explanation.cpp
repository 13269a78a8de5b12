/*
 * Checks the Greek explanation text built for a database error. The text is a fixed header
 * carrying the error number and description, then either numbered cause lines chosen by the error
 * code in the description, or one line for an unknown error. ExplainDbError picks the cause lines
 * from the ORA code at the start of the description. postgresCauseCode maps a PostgreSQL SQLSTATE
 * and message to one of those same codes, so ExplainPostgresError reuses the lines. The
 * causeStarts helper strips the header and keeps the first five words of each cause line, so data
 * rows can name lines briefly.
 */
#include "db/ErrorExplanation.h"

#include <QTest>

namespace {

// %1 takes the error number and %2 the description. Lines end in CRLF, and the cause lines follow
// the last header line directly.
const QString Head =
    QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:\r\nError number: %1\r\nError description: %2\r\n\r\n"
                   "Πιθανά αίτια και προτεινόμενες λύσεις:\r\n");

// The cause lines by their first words, enough to tell every line apart.
QStringList causeStarts(const QString& explanation) {
    // Skips the nine UTF-16 units of the header's closing marker: six letters, the colon, CR and
    // LF.
    const QString causes = explanation.mid(explanation.indexOf(QStringLiteral("λύσεις:\r\n")) + 9);
    QStringList starts;
    // section(' ', 0, 4) keeps fields 0 through 4, so "1." plus the next four words. Because the
    // explanation has no trailing CRLF, the split yields no empty last entry.
    for (const QString& line : causes.split(QStringLiteral("\r\n")))
        starts.append(line.section(u' ', 0, 4));
    return starts;
}

} // namespace

class TestErrorExplanation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A negative number is printed as given, and the text stops at the final full stop without a
    // line break.
    void headerAndNoTrailingBreak() {
        const QString text =
            db::ExplainDbError(-2147217843, QStringLiteral("ORA-01017: invalid username/password"));
        QVERIFY(text.startsWith(
            Head.arg(QStringLiteral("-2147217843"), QStringLiteral("ORA-01017: invalid username/password"))));
        QVERIFY(text.endsWith(QStringLiteral("βάσης δεδομένων.")));
        QVERIFY(!text.endsWith(QStringLiteral("\r\n")));
    }

    // Each row gives a description and the expected opening words of every cause line, in order.
    // Lines repeated across codes, such as notRunning, share one constant.
    void causesByCode_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("starts");
        const QString serverDown = QStringLiteral("1. Η σύνδεση του διακομιστή");
        const QString wrongIp = QStringLiteral("2. Έχετε καθορίσει λανθασμένη IP");
        const QString wrongPort = QStringLiteral("3. Έχετε καθορίσει λανθασμένο PORT");
        const QString localNet = QStringLiteral("1. Η σύνδεση του Η/Υ");
        const QString notRunning = QStringLiteral("1. Η βάση δεδομένων του");
        QTest::newRow("12170") << "ORA-12170: TNS:Connect timeout occurred"
                               << QStringList{serverDown, wrongIp, wrongPort};
        QTest::newRow("12560") << "ORA-12560: TNS:protocol adapter error" << QStringList{localNet};
        QTest::newRow("12545") << "ORA-12545: Connect failed because target host"
                               << QStringList{localNet, wrongIp, wrongPort};
        QTest::newRow("12505") << "ORA-12505: TNS:listener does not currently know of SID"
                               << QStringList{QStringLiteral("1. Έχετε καθορίσει λανθασμένο όνομα"),
                                              QStringLiteral("2. Η βάση δεδομένων του"),
                                              QStringLiteral("3. Η βάση δεδομένων του")};
        QTest::newRow("01017") << "ORA-01017: invalid username/password"
                               << QStringList{QStringLiteral("1. Το όνομα ή/και ο")};
        QTest::newRow("12541") << "ORA-12541: TNS:no listener" << QStringList{notRunning};
        QTest::newRow("01089") << "ORA-01089: immediate shutdown in progress" << QStringList{notRunning};
        QTest::newRow("12528") << "ORA-12528: TNS:listener: all handlers blocked" << QStringList{notRunning};
        QTest::newRow("03135") << "ORA-03135: connection lost contact"
                               << QStringList{QStringLiteral("1. Ο διακομιστής ή/και ο")};
        // An ORA code without its own causes gets the single unknown-error line.
        QTest::newRow("other ORA") << "ORA-00942: table or view does not exist"
                                   << QStringList{QStringLiteral("- Άγνωστο σφάλμα. Επικοινωνήστε με")};
        QTest::newRow("not ORA") << "file is not a database"
                                 << QStringList{QStringLiteral("- Άγνωστο σφάλμα. Επικοινωνήστε με")};
        // Matching is case-sensitive: "ora-" is not recognised as a code.
        QTest::newRow("lower-case ora")
            << "ora-12170 timeout" << QStringList{QStringLiteral("- Άγνωστο σφάλμα. Επικοινωνήστε με")};
    }
    // The number is 0 in every row, so only the description decides the cause lines.
    void causesByCode() {
        QFETCH(QString, description);
        QFETCH(QStringList, starts);
        const QString text = db::ExplainDbError(0, description);
        QVERIFY(text.startsWith(Head.arg(QStringLiteral("0"), description)));
        QCOMPARE(causeStarts(text), starts);
    }

    // An ORA error ends with the line for the network and database administrators, while the
    // SQLite file error ends with a differently worded unknown line.
    void unknownLinesTellServerFromFile() {
        QVERIFY(db::ExplainDbError(1, QStringLiteral("ORA-00942: x"))
                    .endsWith(QStringLiteral(
                        "- Άγνωστο σφάλμα. Επικοινωνήστε με τους υπεύθυνους διαχείρισης δικτύου και "
                        "βάσης δεδομένων.")));
        QVERIFY(db::ExplainDbError(26, QStringLiteral("file is not a database"))
                    .endsWith(QStringLiteral(
                        "- Άγνωστο σφάλμα. Επικοινωνήστε με την εταιρία που σας προμήθευσε την εφαρμογή.")));
    }

    // 12545 has three cause lines, the most of any code. The whole text is compared character for
    // character, including the CRLF between lines and none after the last.
    void exactTextsOfTheLongestRow() {
        const QString text = db::ExplainDbError(12545, QStringLiteral("ORA-12545"));
        const QString expected =
            Head.arg(QStringLiteral("12545"), QStringLiteral("ORA-12545")) +
            QStringLiteral(
                "1. Η σύνδεση του Η/Υ σας με το δίκτυο δεν είναι διαθέσιμη. Τερματίστε την εφαρμογή, "
                "επαναφέρετε τη "
                "σύνδεση του Η/Υ με το δίκτυο και στη συνέχεια εκτελέσετε και πάλι την εφαρμογή.\r\n"
                "2. Έχετε καθορίσει λανθασμένη IP διακομιστή. Ελέγξτε τις παραμέτρους τις εφαρμογής.\r\n"
                "3. Έχετε καθορίσει λανθασμένο PORT διακομιστή. Ελέγξτε τις παραμέτρους τις εφαρμογής.");
        QCOMPARE(text, expected);
    }

    // An empty expected code means postgresCauseCode finds no mapping. Some rows carry a SQLSTATE,
    // while others can only be recognised by their message text.
    void postgresMapping_data() {
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        // A refused connection and a timeout both map to the connect-timeout code 12170.
        QTest::newRow("refused") << ""
                                 << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused"
                                 << "12170";
        QTest::newRow("timeout") << ""
                                 << "connection to server at \"10.9.9.9\", port 5432 failed: timeout expired"
                                 << "12170";
        QTest::newRow("unknown host") << ""
                                      << "could not translate host name \"nohost\" to address"
                                      << "12545";
        QTest::newRow("password") << "28P01"
                                  << "FATAL:  password authentication failed for user \"valcorin\""
                                  << "01017";
        // A missing role maps to the same code as a wrong password, 01017.
        QTest::newRow("no role") << ""
                                 << "FATAL:  role \"valcorin\" does not exist"
                                 << "01017";
        QTest::newRow("no database") << "3D000"
                                     << "FATAL:  database \"vc\" does not exist"
                                     << "12505";
        QTest::newRow("starting") << "57P03"
                                  << "FATAL:  the database system is starting up"
                                  << "12528";
        QTest::newRow("shutting down") << ""
                                       << "FATAL:  the database system is shutting down"
                                       << "01089";
        QTest::newRow("local socket") << ""
                                      << "connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" "
                                         "failed: No such file or directory"
                                      << "12541";
        // A SQLSTATE outside the mapping, here an undefined table, gives no code.
        QTest::newRow("other") << "42P01"
                               << "relation \"x\" does not exist"
                               << "";
    }
    void postgresMapping() {
        QFETCH(QString, sqlState);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QCOMPARE(db::postgresCauseCode(sqlState, message), code);
    }

    // 57P03 gives the same single cause line as ORA-12528. section(CRLF, -1) takes the last line
    // of each text for the comparison.
    void postgresExplanationUsesTheSameLines() {
        const QString pg = db::ExplainPostgresError(
            0, QStringLiteral("FATAL:  the database system is starting up"), QStringLiteral("57P03"));
        QCOMPARE(causeStarts(pg), QStringList{QStringLiteral("1. Η βάση δεδομένων του")});
        QVERIFY(pg.endsWith(
            db::ExplainDbError(0, QStringLiteral("ORA-12528")).section(QStringLiteral("\r\n"), -1)));
        // A message with no mapping ends with the administrators' line, the same as an unknown ORA
        // error.
        QVERIFY(db::ExplainPostgresError(0, QStringLiteral("weird"), {})
                    .endsWith(QStringLiteral(
                        "Επικοινωνήστε με τους υπεύθυνους διαχείρισης δικτύου και βάσης δεδομένων.")));
    }
};

QTEST_GUILESS_MAIN(TestErrorExplanation)
#include "test_error_explanation.moc"
