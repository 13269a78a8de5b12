#pragma once

#include <QString>

// The operator's texts of the station's answers ("error" of an error answer).
namespace station::text {

inline const QString BadRequest = QStringLiteral("Το αίτημα δεν είναι σωστό.");
inline const QString NotLoggedIn = QStringLiteral("Δεν έχετε συνδεθεί. Συνδεθείτε ξανά.");
inline const QString RoleTooLow = QStringLiteral("Δεν έχετε δικαίωμα για αυτή την ενέργεια.");
inline const QString CsrfFailed =
    QStringLiteral("Η σελίδα δεν είναι πια έγκυρη. Ανανεώστε τη σελίδα και δοκιμάστε ξανά.");
inline const QString NotFound = QStringLiteral("Δεν βρέθηκε.");
inline const QString MethodNotAllowed = QStringLiteral("Η ενέργεια δεν επιτρέπεται εδώ.");
inline const QString TooLarge = QStringLiteral("Το αίτημα είναι πολύ μεγάλο.");
inline const QString TooSlow = QStringLiteral("Το αίτημα δεν ολοκληρώθηκε εγκαίρως.");
inline const QString DatabaseUnavailable =
    QStringLiteral("Η βάση δεδομένων δεν είναι διαθέσιμη αυτή τη στιγμή. Δοκιμάστε ξανά σε λίγο.");
inline const QString Internal = QStringLiteral("Εσωτερικό σφάλμα του σταθμού.");
inline const QString BadLogin = QStringLiteral("Λάθος όνομα χρήστη ή κωδικός πρόσβασης.");
inline const QString Throttled =
    QStringLiteral("Πολλές αποτυχημένες προσπάθειες σύνδεσης. Δοκιμάστε ξανά αργότερα.");
inline const QString UserExists = QStringLiteral("Υπάρχει ήδη χρήστης με αυτό το όνομα.");
inline const QString UnknownUser = QStringLiteral("Ο χρήστης δεν υπάρχει.");
inline const QString LastAdministrator =
    QStringLiteral("Ο τελευταίος διαχειριστής δεν μπορεί να αφαιρεθεί ή να υποβιβαστεί.");
inline const QString WeakPassword =
    QStringLiteral("Ο κωδικός πρόσβασης πρέπει να έχει τουλάχιστον 8 χαρακτήρες.");

} // namespace station::text
