/*
 * The Greek messages that the notification set-up pages and the outbox show to administrators, as
 * shared string constants. Texts with %1 to %3 take their values by position, so the values must
 * be supplied in the order each comment gives.
 */
#pragma once

#include <QString>

// The Greek texts of the notifications' set-up and delivery that administrators read: the refusals of
// the set-up's pages (each names its field), the outbox's states and its errors.
namespace station::notify::text {

// %1: the field as the pages name it.
inline const QString UnknownField = QStringLiteral("Άγνωστο πεδίο «%1».");
inline const QString NameField = QStringLiteral(
    "Το πεδίο «Όνομα» χρειάζεται 1 έως 100 χαρακτήρες, χωρίς χαρακτήρες ελέγχου (αλλαγή γραμμής, "
    "στηλοθέτη).");
// %1 is the field's name and %2 its greatest length in characters.
inline const QString TextField = QStringLiteral("Το πεδίο «%1» δέχεται κείμενο έως %2 χαρακτήρων.");
// %1 is the field, and %2 and %3 are the smallest and largest whole numbers allowed.
inline const QString WholeField = QStringLiteral("Το πεδίο «%1» δέχεται ακέραιο αριθμό από %2 έως %3.");
inline const QString ToggleField = QStringLiteral("Το πεδίο «%1» δέχεται true ή false.");
// %1 is the rejected value, shown after the colon.
inline const QString EmailField =
    QStringLiteral("Το πεδίο «E-mail» δεν είναι διεύθυνση ηλεκτρονικού ταχυδρομείου (όνομα@τομέας): %1");
// %1 is the rejected address. The text also states that the address may not carry a user name or
// password.
inline const QString WebhookField = QStringLiteral(
    "Το πεδίο «Webhook» χρειάζεται διεύθυνση http:// ή https:// χωρίς όνομα χρήστη και κωδικό: %1");
inline const QString NoChannel =
    QStringLiteral("Ο παραλήπτης χρειάζεται διεύθυνση e-mail ή webhook (ή και τα δύο).");
// The text states the rule of 16 to 256 ASCII characters without spaces. It must stay in step with
// the check that refuses the secret.
inline const QString SecretField =
    QStringLiteral("Το πεδίο «Μυστικό κλειδί» χρειάζεται 16 έως 256 χαρακτήρες ASCII χωρίς κενά.");
inline const QString NoSchedule = QStringLiteral("Το πεδίο «Ωράριο» αναφέρει ωράριο που δεν υπάρχει: %1");
// %1 is the step's number and %2 the recipient that was not found.
inline const QString NoRecipient = QStringLiteral("Το βήμα %1 αναφέρει παραλήπτη που δεν υπάρχει: %2");
inline const QString NoPolicy = QStringLiteral("Το πεδίο «Πολιτική» αναφέρει πολιτική που δεν υπάρχει: %1");
inline const QString PolicyNeeded =
    QStringLiteral("Ο κανόνας χρειάζεται πολιτική («policy»: τον αριθμό της).");
inline const QString NoSystem =
    QStringLiteral("Το πεδίο «Σύστημα» αναφέρει σύστημα που δεν είναι καταχωρισμένο: %1");
// %1 is the field and %2 the value that did not match the date-and-time form.
inline const QString TimeField =
    QStringLiteral("Το πεδίο «%1» χρειάζεται ημερομηνία και ώρα της μορφής ΕΕΕΕ-ΜΜ-ΗΗTΩΩ:ΛΛ:ΔΔ: %2");
inline const QString EndBeforeStart =
    QStringLiteral("Το τέλος της συντήρησης («Έως») πρέπει να είναι μετά την αρχή της («Από»).");
inline const QString NoteField = QStringLiteral(
    "Το πεδίο «Αιτία» δέχεται κείμενο έως 500 χαρακτήρων, χωρίς χαρακτήρες ελέγχου πέρα από την "
    "αλλαγή γραμμής.");
// %1 names the policy whose steps still use the recipient.
inline const QString RecipientInUse =
    QStringLiteral("Ο παραλήπτης χρησιμοποιείται στην πολιτική «%1»: αφαιρέστε τον πρώτα από τα βήματά της.");
// %1 names the recipient that uses the schedule.
inline const QString ScheduleInUse =
    QStringLiteral("Το ωράριο χρησιμοποιείται από τον παραλήπτη «%1»: αλλάξτε πρώτα το ωράριό του.");
// %1 names the rule that uses the policy.
inline const QString PolicyInUse =
    QStringLiteral("Η πολιτική χρησιμοποιείται από τον κανόνα «%1»: αλλάξτε ή αφαιρέστε πρώτα τον κανόνα.");
inline const QString RecipientNeeded =
    QStringLiteral("Χρειάζεται ο παραλήπτης («recipient»: ο αριθμός του).");
inline const QString NoSuchRecipient = QStringLiteral("Ο παραλήπτης δεν υπάρχει.");
// Unlike NoSuchRecipient, this says the recipient existed but no longer does.
inline const QString RecipientGone = QStringLiteral("Ο παραλήπτης δεν υπάρχει πια.");
inline const QString NoAddress = QStringLiteral("Ο παραλήπτης δεν έχει πια διεύθυνση για αυτό το κανάλι.");
inline const QString RecipientDisabled = QStringLiteral("Ο παραλήπτης είναι απενεργοποιημένος.");

// The outbox's states, as the page shows them.
inline const QString Pending = QStringLiteral("Σε αναμονή");
inline const QString Sent = QStringLiteral("Στάλθηκε");
// The failed state is worded as abandoned, matching a message given up after its tries.
inline const QString Failed = QStringLiteral("Εγκαταλείφθηκε");

} // namespace station::notify::text
