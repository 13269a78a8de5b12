/*
 * Holds the operator-facing Greek texts that the station's error answers and its setup checks
 * send. It also holds LockTime, which turns a lock's remaining wait into the minutes phrase that
 * fills Throttled's %1. The constants are inline, so all translation units share one instance.
 * Some MissingSetup texts end ready for a path to be appended; others carry %1 and %2
 * placeholders.
 */
#pragma once

#include <QString>

#include <chrono>

// The operator's texts of the station's answers ("error" of an error answer).
namespace station::text {

// Sent with 400 for a malformed body or a field that fails validation; the specific cause travels
// separately as the answer's reason.
inline const QString BadRequest = QStringLiteral("Το αίτημα δεν είναι σωστό.");
inline const QString NotLoggedIn = QStringLiteral("Δεν έχετε συνδεθεί. Συνδεθείτε ξανά.");
inline const QString RoleTooLow = QStringLiteral("Δεν έχετε δικαίωμα για αυτή την ενέργεια.");
inline const QString CsrfFailed =
    QStringLiteral("Η σελίδα δεν είναι πια έγκυρη. Ανανεώστε τη σελίδα και δοκιμάστε ξανά.");
inline const QString NotFound = QStringLiteral("Δεν βρέθηκε.");
inline const QString MethodNotAllowed = QStringLiteral("Η ενέργεια δεν επιτρέπεται εδώ.");
inline const QString TooLarge = QStringLiteral("Το αίτημα είναι πολύ μεγάλο.");
inline const QString TooSlow = QStringLiteral("Το αίτημα δεν ολοκληρώθηκε εγκαίρως.");
// Sent with 503 whenever pool work reports the database unavailable.
inline const QString DatabaseUnavailable =
    QStringLiteral("Η βάση δεδομένων δεν είναι διαθέσιμη αυτή τη στιγμή. Δοκιμάστε ξανά σε λίγο.");
// Before what keeps the database from opening (station::DatabaseFault).
inline const QString DatabaseFaulty = QStringLiteral("Ο σταθμός δεν έχει πρόσβαση στη βάση δεδομένων. ");
inline const QString Internal = QStringLiteral("Εσωτερικό σφάλμα του σταθμού.");
// One text serves an unknown name, a disabled account and a wrong password alike, so the answer
// does not reveal which names exist.
inline const QString BadLogin = QStringLiteral("Λάθος όνομα χρήστη ή κωδικός πρόσβασης.");
// %1: how long, LockTime().
inline const QString Throttled =
    QStringLiteral("Πολλές αποτυχημένες προσπάθειες σύνδεσης με αυτό το όνομα χρήστη. Δοκιμάστε ξανά σε %1 "
                   "ή ζητήστε από έναν διαχειριστή να άρει το κλείδωμα.");
inline const QString NotLocked = QStringLiteral("Το όνομα χρήστη δεν είναι κλειδωμένο.");
inline const QString UserExists = QStringLiteral("Υπάρχει ήδη χρήστης με αυτό το όνομα.");
inline const QString UnknownUser = QStringLiteral("Ο χρήστης δεν υπάρχει.");
// Answered with 409 when a role change, disabling or removal would leave no enabled administrator.
inline const QString LastAdministrator =
    QStringLiteral("Ο τελευταίος διαχειριστής δεν μπορεί να αφαιρεθεί ή να υποβιβαστεί.");
inline const QString WeakPassword =
    QStringLiteral("Ο κωδικός πρόσβασης πρέπει να έχει τουλάχιστον 8 χαρακτήρες.");

// What the site has still to set up (MissingSetup): the program does not start.
inline const QString SettingsFileMissing = QStringLiteral("Δεν βρέθηκε το αρχείο παραμέτρων της εφαρμογής: ");
// %1 is the absolute path of the settings file; %2 is the reason FileReason gave.
inline const QString SettingsFileUnreadable = QStringLiteral("Το αρχείο παραμέτρων %1 δεν διαβάζεται: %2");
inline const QString SettingsNotConfirmed =
    QStringLiteral("Οι παράμετροι λειτουργίας δεν έχουν καθοριστεί στο αρχείο %1 (λείπει το Init=1 της "
                   "ενότητας [AppSettings]). Καθορίστε τις πρώτα στον διακομιστή (valcorin-server).");
// %1 is the absolute path of the settings file.
inline const QString NoOracle = QStringLiteral("Ο σταθμός δεν λειτουργεί σε βάση δεδομένων Oracle (DBType=1 "
                                               "στο αρχείο %1): χρειάζεται SQLite ή PostgreSQL.");
inline const QString DatabaseFileNotSet =
    QStringLiteral("Δεν έχει οριστεί αρχείο βάσης δεδομένων (DBFile) στο αρχείο παραμέτρων ");
inline const QString DatabaseFileMissing = QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: ");
// MissingSetup joins the missing path, a line break, this hint and the path again, so the hint
// reads as a complete command.
inline const QString DatabaseFileHint =
    QStringLiteral("Δημιουργήστε το με την εντολή: valcorin-server --init-database ");

// How long to wait, in whole minutes rounded up: "1 λεπτό", "15 λεπτά".
inline QString LockTime(std::chrono::seconds wait) {
    // Rounds up to whole minutes, with at least 1. For example, 61 s gives (61+59)/60 = 2 minutes,
    // 60 s gives 1, and 0 s gives 0, which the max raises to 1.
    const auto minutes = std::max<qint64>(1, (qint64(wait.count()) + 59) / 60);
    return minutes == 1 ? QStringLiteral("1 λεπτό") : QStringLiteral("%1 λεπτά").arg(minutes);
}

} // namespace station::text
