/*
 * Builds the Greek reasons for failures. Known system error numbers come from the OsReasons table,
 * and other numbers and texts get a generic lead around their own wording. Database faults are
 * chosen by kind: a SQLite file by the file's state and then its result code, a PostgreSQL server
 * by the cause code taken from its error. DatabasePlace names the database inside those sentences.
 */
#include "station/Reasons.h"

#include "db/ErrorExplanation.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace station {

namespace {

// The numbers this code can put in Greek; OsReason and OsReasonOf both search it in order, so the
// first match wins.
constexpr struct {
    int error;
    const char* text;
} OsReasons[] = {
    {ENOENT, "δεν υπάρχει τέτοιο αρχείο ή φάκελος"},
    {EACCES, "δεν επιτρέπεται η πρόσβαση"},
    {EPERM, "η ενέργεια δεν επιτρέπεται"},
    {EISDIR, "είναι φάκελος, όχι αρχείο"},
    {ENOTDIR, "μέρος της διαδρομής δεν είναι φάκελος"},
    {EROFS, "το σύστημα αρχείων είναι μόνο για ανάγνωση"},
    {ENOSPC, "δεν υπάρχει ελεύθερος χώρος στον δίσκο"},
    {EDQUOT, "εξαντλήθηκε το όριο χώρου του χρήστη"},
    {EIO, "σφάλμα ανάγνωσης ή εγγραφής στον δίσκο"},
    {ENAMETOOLONG, "το όνομα του αρχείου είναι πολύ μεγάλο"},
    {ELOOP, "πάρα πολλοί συμβολικοί σύνδεσμοι στη διαδρομή"},
    {EMFILE, "η διεργασία έχει ανοίξει πάρα πολλά αρχεία"},
    {ENFILE, "το σύστημα έχει ανοίξει πάρα πολλά αρχεία"},
    {ENOMEM, "δεν επαρκεί η μνήμη"},
    {EBUSY, "το αρχείο ή η συσκευή χρησιμοποιείται"},
    {ETXTBSY, "το αρχείο χρησιμοποιείται"},
    {EEXIST, "υπάρχει ήδη"},
    {EINVAL, "μη έγκυρη τιμή"},
    {EADDRINUSE, "η διεύθυνση και η θύρα χρησιμοποιούνται ήδη από άλλο πρόγραμμα"},
    {EADDRNOTAVAIL, "η διεύθυνση δεν ανήκει σε αυτόν τον υπολογιστή"},
    {ECONNREFUSED, "η σύνδεση απορρίφθηκε"},
    {ECONNRESET, "η σύνδεση διακόπηκε από την άλλη πλευρά"},
    {ETIMEDOUT, "έληξε ο χρόνος αναμονής"},
    {EHOSTUNREACH, "ο υπολογιστής δεν είναι προσβάσιμος"},
    {ENETUNREACH, "το δίκτυο δεν είναι προσβάσιμο"},
};

QString unknown(const QString& text) {
    return QStringLiteral("σφάλμα του συστήματος (%1)").arg(text);
}

// A database's failure this system has no words for.
QString databaseSaid(const QString& description) {
    return QStringLiteral("άγνωστο σφάλμα (%1)").arg(DatabaseMessage(description));
}

} // namespace

QString DatabaseMessage(const QString& description) {
    return QStringLiteral("μήνυμα της βάσης δεδομένων: ") + description;
}

// A number missing from the table keeps the system's own strerror text, in the local encoding,
// inside the generic lead.
QString OsReason(int error) {
    for (const auto& r : OsReasons) {
        if (r.error == error)
            return QString::fromUtf8(r.text);
    }
    return unknown(QString::fromLocal8Bit(std::strerror(error)));
}

QString OsReasonOf(const QString& text) {
    // Qt hands the system's texts on as they are: they lead back to their numbers.
    for (const auto& r : OsReasons) {
        // Matching goes through strerror of each known number, so a text is recognised only when
        // it has the same wording the C library gives in this process.
        if (text.compare(QString::fromLocal8Bit(std::strerror(r.error)), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(r.text);
    }
    return unknown(text);
}

QString FileReason(const QString& path) {
    const QFileInfo info(path);
    // A missing file in an existing folder is ENOENT; when the folder itself is missing, the
    // absolute folder path is named instead.
    if (!info.exists())
        return info.dir().exists() ? OsReason(ENOENT)
                                   : QStringLiteral("δεν υπάρχει ο φάκελος ") + info.absolutePath();
    if (info.isDir())
        return OsReason(EISDIR);
    if (!info.isReadable())
        return OsReason(EACCES);
    // Empty means the file exists, is no folder and is readable, and the caller has to look
    // elsewhere for the reason.
    return {};
}

QString SocketReason(QAbstractSocket::SocketError error, const QString& text) {
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return OsReason(EADDRINUSE);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return OsReason(EADDRNOTAVAIL);
    case QAbstractSocket::SocketAccessError:
        // Access errors get their own text pointing at ports below 1024, instead of the table's
        // plain EACCES wording.
        return QStringLiteral("δεν επιτρέπεται η πρόσβαση (οι θύρες κάτω από 1024 θέλουν δικαίωμα του "
                              "συστήματος)");
    default:
        return OsReasonOf(text);
    }
}

QString DatabasePlace(const db::ConnectionParameters& p) {
    switch (p.kind) {
    case db::DbKind::File:
        return QStringLiteral("το αρχείο SQLite ") + QFileInfo(p.file).absoluteFilePath();
    case db::DbKind::PostgreSql:
        // A service name, when set, replaces the data source and address in the description.
        if (!p.pgService.isEmpty())
            return QStringLiteral("η βάση PostgreSQL της υπηρεσίας ") + p.pgService;
        // An empty server IP is described as this computer; otherwise the IP and port appear as
        // "ip:port".
        return QStringLiteral("η βάση PostgreSQL %1 %2")
            .arg(p.dataSource, p.serverIp.isEmpty()
                                   ? QStringLiteral("σε αυτόν τον υπολογιστή")
                                   : QStringLiteral("στον διακομιστή %1:%2").arg(p.serverIp, p.serverPort));
    // Oracle breaks out to the Oracle wording after the switch, which also covers any kind not
    // listed.
    case db::DbKind::Oracle:
        break;
    }
    return QStringLiteral("η βάση Oracle ") + p.dataSource;
}

namespace {

QString fileFault(const QString& file, const db::DbError& error) {
    // A missing file is reported before anything else, whatever SQLite returned.
    if (!QFileInfo::exists(file))
        return QStringLiteral("Δεν βρέθηκε το αρχείο βάσης δεδομένων: ") + file;
    const QString lead = QStringLiteral("Το αρχείο βάσης δεδομένων %1 δεν ανοίγει: ").arg(file);
    // File-system reasons (missing, folder, unreadable) take priority over SQLite's own code.
    if (const QString reason = FileReason(file); !reason.isEmpty())
        return lead + reason;
    // SQLite's primary result codes.
    switch (error.number & 0xff) {
    // Masking with 0xff reduces an extended SQLite result code to its primary code, so extended
    // variants of busy or I/O errors land in these cases.
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return lead + QStringLiteral("το κρατά κλειδωμένο άλλο πρόγραμμα");
    case 8: // SQLITE_READONLY
        return lead + QStringLiteral("επιτρέπεται μόνο η ανάγνωσή του");
    case 10: // SQLITE_IOERR
        return lead + OsReason(EIO);
    case 11: // SQLITE_CORRUPT
        return lead + QStringLiteral("το αρχείο είναι κατεστραμμένο");
    case 13: // SQLITE_FULL
        return lead + OsReason(ENOSPC);
    case 14: // SQLITE_CANTOPEN
        return lead + QStringLiteral("δεν επιτρέπεται η πρόσβαση στο αρχείο ή στον φάκελό του");
    case 26: // SQLITE_NOTADB
        return lead + QStringLiteral("δεν είναι βάση δεδομένων SQLite");
    default:
        // Any other code keeps SQLite's own description after a generic Greek lead.
        return lead + databaseSaid(error.description);
    }
}

// What a PostgreSQL failure means, by the cause it has in the server's explanations
// (db::postgresCauseCode); %1: the database and its server.
constexpr struct {
    // Cause codes as db::postgresCauseCode returns them, compared as text.
    const char* cause;
    const char* text;
} ServerFaults[] = {
    {"12170",
     "Ο διακομιστής της βάσης δεδομένων δεν απαντά (%1): δεν λειτουργεί, ή η IP ή η θύρα του είναι λάθος"},
    {"12541", "Η βάση δεδομένων δεν λειτουργεί σε αυτόν τον υπολογιστή (%1)"},
    {"12505", "Δεν υπάρχει η βάση δεδομένων (%1)"},
    {"01017", "Ο διακομιστής της βάσης δεδομένων δεν δέχεται τον χρήστη ή τον κωδικό του (%1)"},
    {"12528", "Η βάση δεδομένων ξεκινά (%1)"},
    {"01089", "Η βάση δεδομένων τερματίζεται (%1)"},
    {"12545", "Ο διακομιστής της βάσης δεδομένων δεν είναι προσβάσιμος μέσω δικτύου (%1)"},
    {"12560", "Ο διακομιστής της βάσης δεδομένων δεν είναι προσβάσιμος μέσω δικτύου (%1)"},
    {"03135", "Η σύνδεση με τον διακομιστή της βάσης δεδομένων χάθηκε (%1)"},
};

// When no cause matches, falls back to a generic sentence with the place and the server's own
// description.
QString serverFault(const db::ConnectionParameters& p, const db::DbError& error) {
    const QString cause = db::postgresCauseCode(error.sqlState, error.description);
    for (const auto& f : ServerFaults) {
        if (cause == QLatin1String(f.cause))
            return QString::fromUtf8(f.text).arg(DatabasePlace(p));
    }
    return QStringLiteral("Η βάση δεδομένων δεν ανοίγει (%1): %2")
        .arg(DatabasePlace(p), databaseSaid(error.description));
}

} // namespace

QString DatabaseFault(const db::ConnectionParameters& p, const db::DbError& error) {
    switch (p.kind) {
    case db::DbKind::File:
        return fileFault(QFileInfo(p.file).absoluteFilePath(), error);
    case db::DbKind::PostgreSql:
        return serverFault(p, error);
    case db::DbKind::Oracle:
        break;
    }
    // Oracle parameters, and any unlisted kind, get this sentence whatever the error says.
    return QStringLiteral("Ο σταθμός δεν λειτουργεί σε βάση δεδομένων Oracle");
}

} // namespace station
