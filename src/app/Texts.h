/*
 * Holds the operator-facing texts of the application shell as shared constants: messages,
 * questions, captions, menu entries and grid headers. Many come in numbered parts that end or
 * begin with a blank, colon or period, so that a name, path or reason can be set between them. A
 * few carry %1/%2 places for arg().
 */
#pragma once

#include "audit/AuditTrail.h"

#include <QString>

// The operator-facing texts of the application shell, exactly as the operator reads them.
namespace app::text {

// Ends in a blank, so the text set after it reads on without joining words.
inline const QString WelcomeLine1 = QStringLiteral("Καλωσορίσατε στην εφαρμογή ");
inline const QString WelcomeLine2 =
    QStringLiteral("Παρακαλώ πατήστε 'ΟΚ' για να καθορίσετε τις παραμέτρους λειτουργίας της εφαρμογής.");
// CannotStart2 begins with a blank to continue whatever follows CannotStart1; CannotStart3 then
// offers OK to set the parameters or Cancel to end.
inline const QString CannotStart1 = QStringLiteral("H εφαρμογή ");
inline const QString CannotStart2 =
    QStringLiteral(" δεν μπορεί να ξεκινήσει εάν δεν καθοριστούν οι παράμετροι λειτουργίας της.");
inline const QString CannotStart3 =
    QStringLiteral("Πατήστε 'ΟΚ' για καθορισμό ή 'Άκυρο' για να τερματίσετε την εφαρμογή.");
// Ends with a blank, ready for the settings file's path.
inline const QString SettingsNotSaved =
    QStringLiteral("Οι παράμετροι δεν αποθηκεύτηκαν: δεν ήταν δυνατή η εγγραφή στο αρχείο ");
// The one text here wholly in English rather than Greek.
inline const QString UnknownCommand = QStringLiteral("System command not supported. Please call service !");
// AlreadyRunning2 opens with a blank and AlreadyRunning3 with a period, so each continues the text
// before it.
inline const QString AlreadyRunning1 = QStringLiteral("Η εφαρμογή ");
inline const QString AlreadyRunning2 = QStringLiteral(" εκτελείται ήδη με αυτές τις παραμέτρους");
inline const QString AlreadyRunning3 = QStringLiteral(". Τερματίστε την και δώστε ξανά την εντολή.");
// The settings file and key that hold a server back, after CannotStart1/2.
inline const QString InitMissing1 =
    QStringLiteral("Λείπει η γραμμή Init=1 στην ενότητα [AppSettings] του αρχείου ");
// Opens with a colon, so it follows the settings file's path given after InitMissing1.
inline const QString InitMissing2 = QStringLiteral(
    ": προστίθεται όταν επιβεβαιωθούν οι παράμετροι στο παράθυρο της εφαρμογής, ή γράψτε την.");
// The two parts surround the settings path that names a folder; the second also shows how a file
// is given with --settings.
inline const QString SettingsIsFolder1 = QStringLiteral("Το αρχείο παραμέτρων της εφαρμογής ");
inline const QString SettingsIsFolder2 = QStringLiteral(
    " είναι φάκελος: δώστε το αρχείο (π.χ. --settings /var/lib/valcorin-server/valcorin-server/"
    "settings.ini).");
inline const QString SettingsUnreadable1 = QStringLiteral("Το αρχείο παραμέτρων της εφαρμογής ");
// Ends with ": " so the reason the file could not be read comes after it.
inline const QString SettingsUnreadable2 = QStringLiteral(" δεν μπορεί να διαβαστεί: ");
// Another server runs on the same settings file: the file and its process, after AlreadyRunning2.
inline const QString AlreadyRunningProcess = QStringLiteral(" (αρχείο %1, διεργασία %2)");
// A database without the audit trail, said on the window's and the service's status line.
inline const QString NoAuditTrail =
    audit::MissingTrailText(QStringLiteral("valcorin-server --upgrade-database"));
// upgradeDatabase appends the schema script's failure reason after the colon.
inline const QString NotUpgraded =
    QStringLiteral("Η βάση δεδομένων δεν αναβαθμίστηκε, δεν άλλαξε τίποτα σε αυτήν: ");
// The window without a display.
inline const QString NoDisplay =
    QStringLiteral("Δεν υπάρχει οθόνη για το παράθυρο της εφαρμογής (δεν έχει οριστεί DISPLAY ή "
                   "WAYLAND_DISPLAY). Χωρίς οθόνη η εφαρμογή εκτελείται ως υπηρεσία: valcorin-server "
                   "--service (ή valcorin-server -platform offscreen για το παράθυρο χωρίς οθόνη).");
// %1 takes the display that could not be used; like NoDisplay, it points to running as a service
// or on the offscreen platform.
inline const QString DisplayUnusable =
    QStringLiteral("Το παράθυρο της εφαρμογής δεν μπορεί να ανοίξει στην οθόνη %1. Χωρίς οθόνη η εφαρμογή "
                   "εκτελείται ως υπηρεσία: valcorin-server --service (ή valcorin-server -platform offscreen "
                   "για το παράθυρο χωρίς οθόνη).");
// Both end in ": " for the database file's path.
inline const QString DatabaseCreated = QStringLiteral("Δημιουργήθηκε νέο αρχείο βάσης δεδομένων: ");
inline const QString DatabaseNotCreated = QStringLiteral("Δεν δημιουργήθηκε αρχείο βάσης δεδομένων: ");
// What a site without a window has still to set up, and the new file the settings dialog offers.
inline const QString SettingsFileMissing = QStringLiteral("Δεν βρέθηκε το αρχείο παραμέτρων της εφαρμογής: ");
// Ends in a blank for the settings file's path.
inline const QString DatabaseFileNotSet =
    QStringLiteral("Δεν έχει οριστεί αρχείο βάσης δεδομένων (DBFile) στο αρχείο παραμέτρων ");
inline const QString DatabaseFileMissing = QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: ");
inline const QString DatabaseFileHint = QStringLiteral("Δημιουργήστε το με την εντολή: ");
// A yes/no question, with the missing file's path set between the two parts.
inline const QString CreateDatabase1 = QStringLiteral("Το αρχείο ");
inline const QString CreateDatabase2 =
    QStringLiteral(" δεν υπάρχει. Να δημιουργηθεί σε αυτό νέα βάση δεδομένων ;");
// removeSystem follows it with the serial number and " !".
inline const QString NoSuchSystem = QStringLiteral("Δεν υπάρχει καταχωρημένο σύστημα με serial number ");
// PausingService is printed while a command waits for the service to pause. ServiceBusy and
// ServiceDidNotPause are the refusals takeTheSettings returns for a busy service and a failed
// pause.
inline const QString PausingService =
    QStringLiteral("Η υπηρεσία διακόπτει τη συλλογή για την εντολή. Παρακαλώ περιμένετε");
inline const QString ServiceBusy =
    QStringLiteral("Η υπηρεσία εκτελεί ήδη άλλη εντολή. Δώστε ξανά την εντολή όταν ολοκληρωθεί.");
inline const QString ServiceDidNotPause =
    QStringLiteral("Η υπηρεσία δεν διέκοψε τη συλλογή για την εντολή. Δώστε ξανά την εντολή.");
inline const QString PleaseWait = QStringLiteral("Παρακαλώ περιμένετε");
inline const QString ConfirmExit1 = QStringLiteral("Είστε βέβαιοι ότι θέλετε να τερματίσετε την εφαρμογή ");
inline const QString Terminating = QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε");
// Checks on the parameter fields: an empty file, data source or port, a port that is not a number,
// and protection codes that are missing or differ.
inline const QString MissingFile =
    QStringLiteral("Δεν έχετε συμπληρώσει τo πεδίo 'Αρχείο βάσης δεδομένων (vcdb.db)'");
inline const QString MissingDataSource =
    QStringLiteral("Δεν έχετε συμπληρώσει τo πεδίo 'Όνομα βάσης δεδομένων (data source)'");
inline const QString MissingPort =
    QStringLiteral("Δεν έχετε συμπληρώσει τo πεδίo 'Port διακομιστή (server Port)'");
inline const QString PortNotNumber =
    QStringLiteral("To πεδίo 'Port διακομιστή (server Port)' πρέπει να είναι αριθμός.");
inline const QString MissingCodes = QStringLiteral(
    "Δεν έχετε συμπληρώσει τα πεδία 'Κωδικός προστασίας παραμέτρων' και 'Επιβεβαίωση κωδικού'");
inline const QString CodesDiffer =
    QStringLiteral("Tα πεδία 'Κωδικός προστασίας παραμέτρων' και 'Επιβεβαίωση κωδικού' δεν συμφωνούν");
// Both begin with " / " so they can be appended to a window title.
inline const QString SettingsCaptionSuffix = QStringLiteral(" / Παράμετροι εφαρμογής");
inline const QString ChangeCaptionSuffix = QStringLiteral(" / Αλλαγή παραμέτρων εφαρμογής");
// The protection-code prompt and its outcomes: a wrong code, and the note that changes take effect
// on the next run.
inline const QString EnterProtectionCode =
    QStringLiteral("Παρακαλώ εισάγετε τον κωδικό προστασίας παραμέτρων");
inline const QString WrongCode = QStringLiteral("Λάθος κωδικός !");
inline const QString PressOkToEnd = QStringLiteral("Πατήστε 'ΟΚ' για να τερματίσετε την εφαρμογή.");
inline const QString ChangesNextRun =
    QStringLiteral("Οι αλλαγές θα ισχύσουν απο την επόμενη φορά που θα εκτελεστεί η εφαρμογή ");
inline const QString DbFailureQuestion = QStringLiteral(
    "Πατήστε 'Ναι' για να αλλάξετε τις παραμέτρους της εφαρμογής ή 'Όχι' για να τερματίσετε την εφαρμογή.");
// Progress and connection texts, the connect and disconnect labels with their confirmation, and a
// suffix for a connected title.
inline const QString OpeningFile = QStringLiteral("Άνοιγμα αρχείου βάσης δεδομένων.");
inline const QString ConnectingServer = QStringLiteral("Επιχειρείται σύνδεση με τον διακομιστή.");
inline const QString Connect = QStringLiteral("Σύνδεση");
inline const QString Disconnect = QStringLiteral("Αποσύνδεση");
inline const QString ConnectedSuffix = QStringLiteral(" / Σε σύνδεση");
inline const QString ConfirmDisconnect = QStringLiteral("Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;");
inline const QString Disconnecting = QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε");
inline const QString MenuManage = QStringLiteral("Διαχείριση");
inline const QString MenuSettings = QStringLiteral("Παράμετροι εφαρμογής");
inline const QString MenuSystems = QStringLiteral("Διαχείριση συστημάτων");
inline const QString MenuAutoConnect = QStringLiteral("Αυτόματη σύνδεση κατά την εκκίνηση");
inline const QString MenuExit = QStringLiteral("Έξοδος");
// Read by ParseGridHeader: "^" centres every column, and the blanks padding each caption set its
// width, so changing the spacing changes the layout.
inline const QString GridHeaderStart = QStringLiteral(
    "^Σειριακός αριθμός|^Μοντέλο                       |^Software Ver.|^Hardware Ver.|^Θύρα επικ.            "
    "         |^Ταχύτητα (bps) |^Αρ. Συστήματος |^Περιγραφή                |^Σε σύνδεση");
// The same nine columns with other widths.
inline const QString GridHeaderAfterDialog = QStringLiteral(
    "^Σειριακός αριθμός |^Μοντέλο          |^Software Ver.|^Hardware Ver.|^Θύρα επικ.                        "
    "|^Ταχύτητα (bps) |^Αρ. Συστήματος |^Περιγραφή                   |^Σε σύνδεση ");
// The online column's texts, chosen by onlineCell from the link state.
inline const QString OnlineYes = QStringLiteral("ΝΑΙ");
inline const QString OnlineNo = QStringLiteral("ΟΧΙ");
inline const QString OnlineProgramming = QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ");
// Captions of the database parameters form: kind, file and browse, the server's data source, IP
// and port with the local hint, and the protection code with its confirmation.
inline const QString KindHeading = QStringLiteral("Τύπος βάσης δεδομένων");
inline const QString FileCaption = QStringLiteral("Αρχείο βάσης δεδομένων");
inline const QString Browse = QStringLiteral("Αναζήτηση");
inline const QString DataSourceCaption = QStringLiteral("Όνομα βάσης δεδομένων διακομιστή (data source)");
inline const QString ServerIpCaption = QStringLiteral("IP διακομιστή (server IP)");
inline const QString ServerPortCaption = QStringLiteral("Port διακομιστή (server Port)");
inline const QString LocalHint =
    QStringLiteral("(Αφήστε το πεδίο κενό εάν η βάση δεδομένων βρίσκεται σε αυτόν τον Η/Υ)");
inline const QString ProtectionCodeCaption = QStringLiteral("Κωδικός προστασίας παραμέτρων");
inline const QString ConfirmCodeCaption = QStringLiteral("Επιβεβαίωση κωδικού");
inline const QString Cancel = QStringLiteral("Άκυρο");
// A code-entry caption, and a line asking for the phone alert delay in hours.
inline const QString PromptCaption = QStringLiteral("Εισαγωγή κωδικού");
inline const QString PromptDesignLine =
    QStringLiteral("Παρακαλώ εισάγετε την καθυστέρηση τηλεφωνικής ειδοποίησης σε ΩΡΕΣ");

} // namespace app::text
