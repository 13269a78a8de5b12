/*
 * Turns a failed database connection into a Greek text for the operator: a fixed heading with the
 * error number and description, then a list of possible causes and remedies. The causes are chosen
 * by a five-character Oracle code. ExplainDbError reads that code from an "ORA-" description, and
 * postgresCauseCode derives it from a PostgreSQL SQLSTATE and message. causesFor then maps the
 * code to its list of texts. ExplainFailure picks between the two paths by database kind, and a
 * non-empty holder takes the place of both with the DatabaseHeld text.
 */
#include "db/ErrorExplanation.h"

#include <QStringList>

namespace db {

namespace {

// Cause texts shared by several codes. Some carry their own list number; DatabaseStarting and
// DatabaseNotRunning carry none, so causesFor prefixes the number of the place they take.
const QString ServerDown = QStringLiteral(
    "1. Η σύνδεση του διακομιστή με το δίκτυο δεν είναι διαθέσιμη ή ο διακομιστής δεν λειτουργεί. "
    "Βεβαιωθείτε "
    "ότι ο διακομιστής βρίσκεται σε λειτουργία και η σύνδεση του με το δίκτυο είναι διαθέσιμη.");
const QString WrongIp =
    QStringLiteral("2. Έχετε καθορίσει λανθασμένη IP διακομιστή. Ελέγξτε τις παραμέτρους τις εφαρμογής.");
const QString WrongPort =
    QStringLiteral("3. Έχετε καθορίσει λανθασμένο PORT διακομιστή. Ελέγξτε τις παραμέτρους τις εφαρμογής.");
const QString LocalNetwork =
    QStringLiteral("1. Η σύνδεση του Η/Υ σας με το δίκτυο δεν είναι διαθέσιμη. Τερματίστε την εφαρμογή, "
                   "επαναφέρετε τη σύνδεση "
                   "του Η/Υ με το δίκτυο και στη συνέχεια εκτελέσετε και πάλι την εφαρμογή.");
const QString DatabaseNotRunning = QStringLiteral(
    "Η βάση δεδομένων του διακομιστή δεν λειτουργεί. Τερματίστε την εφαρμογή και περιμένετε μερικά λεπτά "
    "πριν "
    "εκτελέσετε και πάλι την εφαρμογή. Εάν το πρόβλημα παραμένει, ενδέχεται ο διακομιστής να χρειάζεται "
    "επανεκκίνηση.");
const QString DatabaseStarting = QStringLiteral("Η βάση δεδομένων του διακομιστή βρίσκεται σε διαδικασία "
                                                "εκκίνησης. Τερματίστε την εφαρμογή και περιμένετε "
                                                "μερικά λεπτά πριν εκτελέσετε και πάλι την εφαρμογή.");

// Compares the code exactly. An empty or unlisted code, including the empty text from
// postgresCauseCode, falls through to the unknown-error line.
QStringList causesFor(const QString& code) {
    if (code == QLatin1String("12170"))
        return {ServerDown, WrongIp, WrongPort};
    if (code == QLatin1String("12560"))
        return {LocalNetwork};
    // LocalNetwork is numbered "1." and WrongIp and WrongPort "2." and "3.", so every list keeps
    // them in that order.
    if (code == QLatin1String("12545"))
        return {LocalNetwork, WrongIp, WrongPort};
    if (code == QLatin1String("12505"))
        return {
            QStringLiteral("1. Έχετε καθορίσει λανθασμένο όνομα βάσης δεδομένων διακομιστή (data source). "
                           "Ελέγξτε τις παραμέτρους τις εφαρμογής."),
            QStringLiteral("2. ") + DatabaseStarting, QStringLiteral("3. ") + DatabaseNotRunning};
    if (code == QLatin1String("01017"))
        return {QStringLiteral(
            "1. Το όνομα ή/και ο κωδικός χρήστη για τη βάση δεδομένων του διακομιστή δεν είναι "
            "σωστά. Τερματίστε την εφαρμογή και επικοινωνήστε με το υπεύθυνο διαχείρισης της "
            "βάσης δεδομένων.")};
    if (code == QLatin1String("12541"))
        return {QStringLiteral("1. ") + DatabaseNotRunning};
    if (code == QLatin1String("01089"))
        return {
            QStringLiteral("1. Η βάση δεδομένων του διακομιστή βρίσκεται σε διαδικασία τερματισμού. "
                           "Τερματίστε την εφαρμογή και περιμένετε μερικά λεπτά πριν εκτελέσετε και πάλι την "
                           "εφαρμογή.")};
    if (code == QLatin1String("12528"))
        return {QStringLiteral("1. ") + DatabaseStarting};
    if (code == QLatin1String("03135"))
        return {QStringLiteral(
            "1. Ο διακομιστής ή/και ο Η/Υ σας αποσυνδέθηκε από το δίκτυο. Τερματίστε την εφαρμογή "
            "και επαναφέρεται τη σύνδεση του διακομιστή ή/και του Η/Υ σας με το δίκτυο πριν "
            "εκτελέσετε και πάλι την εφαρμογή.")};
    // This fallback points to the network and database administrators; a description without the
    // "ORA" prefix gets UnknownNonServer instead.
    return {QStringLiteral("- Άγνωστο σφάλμα. Επικοινωνήστε με τους υπεύθυνους διαχείρισης δικτύου και βάσης "
                           "δεδομένων.")};
}

const QString UnknownNonServer =
    QStringLiteral("- Άγνωστο σφάλμα. Επικοινωνήστε με την εταιρία που σας προμήθευσε την εφαρμογή.");

// Joins the heading lines, an empty line and the causes with CR LF, with nothing after the last
// line. For example, three causes give eight lines.
QString explain(qint32 number, const QString& description, const QStringList& causes) {
    QStringList lines = {
        QStringLiteral("Παρουσιάστηκε το παρακάτω σφάλμα:"),
        QStringLiteral("Error number: ") + QString::number(number),
        QStringLiteral("Error description: ") + description,
        QString(),
        QStringLiteral("Πιθανά αίτια και προτεινόμενες λύσεις:"),
    };
    lines += causes;
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// Left open at "(": ExplainFailure appends the holder and the closing ").".
const QString DatabaseHeld =
    QStringLiteral("Η βάση δεδομένων χρησιμοποιείται ήδη από άλλον διακομιστή της εφαρμογής (");

QString ExplainDbError(qint32 number, const QString& description) {
    // Only descriptions that begin with "ORA" get specific causes. mid(4, 5) takes the five
    // characters after "ORA-", so "ORA-12170: …" yields "12170". A shorter description yields a
    // shorter code that matches nothing.
    if (description.left(3) != QLatin1String("ORA"))
        return explain(number, description, {UnknownNonServer});
    return explain(number, description, causesFor(description.mid(4, 5)));
}

QString ExplainPostgresError(qint32 number, const QString& description, const QString& sqlState) {
    // The SQLSTATE and message only choose the causes; the heading shows PostgreSQL's own number
    // and description.
    return explain(number, description, causesFor(postgresCauseCode(sqlState, description)));
}

QString ExplainFailure(DbKind kind, const DbError& error) {
    // A holder takes precedence over the kind and the error, and the text then has no number and
    // no causes.
    if (!error.holder.isEmpty())
        return DatabaseHeld + error.holder + QStringLiteral(").");
    if (kind == DbKind::PostgreSql)
        return ExplainPostgresError(error.number, error.description, error.sqlState);
    // Every kind other than PostgreSql, the file database included, goes by the "ORA" prefix.
    return ExplainDbError(error.number, error.description);
}

QString postgresCauseCode(const QString& sqlState, const QString& message) {
    // Matching ignores case, so "connection refused" matches "Connection refused".
    const auto says = [&message](const char* text) {
        return message.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    // The groups are tested in order and the first match wins, so a message that fits two groups
    // takes the earlier one. The role test needs both of its phrases in the message.
    if (sqlState == QLatin1String("28P01") || sqlState == QLatin1String("28000") ||
        says("password authentication failed") || says("no pg_hba.conf entry") ||
        (says("role \"") && says("does not exist")) || says("no password supplied"))
        return QStringLiteral("01017");
    if (sqlState == QLatin1String("3D000") || (says("database \"") && says("does not exist")))
        return QStringLiteral("12505");
    if (sqlState == QLatin1String("57P03") || says("the database system is starting up") ||
        says("the database system is in recovery mode"))
        return QStringLiteral("12528");
    if (sqlState == QLatin1String("57P01") || says("the database system is shutting down") ||
        says("terminating connection due to administrator command"))
        return QStringLiteral("01089");
    if (says("could not translate host name") || says("Name or service not known") ||
        says("Temporary failure in name resolution"))
        return QStringLiteral("12545");
    if (says("Network is unreachable"))
        return QStringLiteral("12560");
    // A local socket that is missing: no server runs on this computer.
    if (says("No such file or directory") && says("socket"))
        return QStringLiteral("12541");
    // A refused or timed-out connection gets the causes of a server that cannot be reached: the
    // server is down, or its IP or port is wrong.
    if (says("Connection refused") || says("timeout expired") || says("timed out") ||
        says("No route to host"))
        return QStringLiteral("12170");
    if (says("server closed the connection unexpectedly") || says("connection to server was lost"))
        return QStringLiteral("03135");
    // With no match the result is empty, and causesFor turns that into the unknown-error cause.
    return {};
}

} // namespace db
