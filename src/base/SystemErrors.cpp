/*
 * Turns a system error into the reason the operator reads. A fixed table pairs errno codes with
 * Greek texts. One overload looks a code up directly. The other recognises the system's own
 * strerror text by comparing it with the strerror of each table entry. Anything not in the table
 * falls back to the system's text.
 */
#include "base/SystemErrors.h"

#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>

namespace base {

namespace {

// One table row: an errno code and its Greek text, held as UTF-8 bytes.
struct Reason {
    int errnum;
    const char* greek;
};

// Each errno appears once, so the order of rows never changes a result; ENODEV and ENXIO share one
// text.
constexpr std::array Reasons{
    Reason{ENOENT, "δεν υπάρχει τέτοιο αρχείο ή φάκελος"},
    Reason{EACCES, "δεν επιτρέπεται η πρόσβαση"},
    Reason{EPERM, "δεν επιτρέπεται η ενέργεια"},
    Reason{EISDIR, "είναι φάκελος"},
    Reason{ENOTDIR, "μέρος της διαδρομής δεν είναι φάκελος"},
    Reason{EBUSY, "η συσκευή ή το αρχείο χρησιμοποιείται ήδη"},
    Reason{EROFS, "το σύστημα αρχείων είναι μόνο για ανάγνωση"},
    Reason{ENOSPC, "δεν υπάρχει ελεύθερος χώρος στον δίσκο"},
    Reason{EDQUOT, "εξαντλήθηκε ο χώρος που επιτρέπεται στον χρήστη"},
    Reason{EEXIST, "υπάρχει ήδη"},
    Reason{ENODEV, "δεν υπάρχει τέτοια συσκευή"},
    Reason{ENXIO, "δεν υπάρχει τέτοια συσκευή"},
    Reason{EIO, "σφάλμα εισόδου/εξόδου της συσκευής"},
    Reason{ENAMETOOLONG, "το όνομα είναι πολύ μεγάλο"},
};

} // namespace

QString SystemErrorText(int errnum) {
    for (const Reason& r : Reasons) {
        if (r.errnum == errnum)
            return QString::fromUtf8(r.greek);
    }
    // strerror's text is in the locale's encoding, hence fromLocal8Bit; it is converted at once
    // because a later strerror call may overwrite the buffer.
    return QString::fromLocal8Bit(std::strerror(errnum));
}

QString SystemErrorText(const QString& systemText) {
    for (const Reason& r : Reasons) {
        // strerror is called anew for each row, so the match follows the current locale's wording;
        // a text in another wording, or with extra words, passes through unchanged.
        if (systemText == QString::fromLocal8Bit(std::strerror(r.errnum)))
            return QString::fromUtf8(r.greek);
    }
    return systemText;
}

} // namespace base
