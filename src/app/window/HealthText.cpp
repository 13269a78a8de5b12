/*
 * Turns a scan::SystemHealth into Greek text: a tooltip of several lines and a single line keyed
 * by serial, both built from the same helpers for the link verdict, the last contact and the pages
 * pending. The collector appears only when one is named. The database error is shown differently:
 * the tooltip always has its line (with "none"), while the single line adds it only when there is
 * one.
 */
#include "app/window/HealthText.h"

#include <QStringList>

namespace app {

namespace {

QString verdictText(const scan::SystemHealth& h) {
    switch (h.verdict) {
    case scan::LinkVerdict::Online:
        return QStringLiteral("σε σύνδεση");
    case scan::LinkVerdict::NoAnswer:
        return QStringLiteral("δεν απαντά");
    case scan::LinkVerdict::LinkFailure:
        return QStringLiteral("σφάλμα επικοινωνίας");
    case scan::LinkVerdict::DeviceServerDown:
        return QStringLiteral("ο μετατροπέας δικτύου δεν απαντά");
    case scan::LinkVerdict::WrongSerial:
        // Only this verdict adds verdictDetail, in parentheses.
        return QStringLiteral("απαντά άλλο σύστημα (") + h.verdictDetail + u')';
    case scan::LinkVerdict::LocalProgramming:
        return QStringLiteral("προγραμματίζεται από το πληκτρολόγιό του");
    case scan::LinkVerdict::AddressUnusable:
        return QStringLiteral("μη έγκυρη διεύθυνση");
    // None, and any value the switch does not return for, ends at the "not checked yet" text
    // below.
    case scan::LinkVerdict::None:
        break;
    }
    return QStringLiteral("δεν έχει ελεγχθεί ακόμη");
}

QString lastContact(const scan::SystemHealth& h) {
    // An invalid time means there has been no contact and prints "none"; otherwise the time is
    // shown day first, on a 24-hour clock with seconds.
    return h.lastContact.isValid() ? h.lastContact.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                   : QStringLiteral("καμία");
}

// Pages still to download; before the memory was read once, that it was not read yet.
QString pagesText(const scan::SystemHealth& h) {
    return h.memoryRead ? QString::number(h.pagesPending)
                        : QStringLiteral("η μνήμη δεν έχει διαβαστεί ακόμη");
}

} // namespace

QString HealthTooltip(const scan::SystemHealth& h) {
    QStringList lines{
        QStringLiteral("Κατάσταση σύνδεσης: ") + verdictText(h),
        QStringLiteral("Τελευταία επικοινωνία: ") + lastContact(h),
        QStringLiteral("Διαδοχικά βήματα χωρίς απάντηση: ") + QString::number(h.failedSteps),
        QStringLiteral("Σελίδες μνήμης προς λήψη: ") + pagesText(h),
        QStringLiteral("Τελευταίο σφάλμα βάσης δεδομένων: ") +
            (h.lastDatabaseError.isEmpty() ? QStringLiteral("κανένα") : h.lastDatabaseError),
    };
    // prepend puts the collector line first, above the verdict.
    if (!h.collector.isEmpty())
        lines.prepend(QStringLiteral("Συλλέκτης: ") + h.collector);
    return lines.join(u'\n');
}

QString HealthLine(const QString& serial, const scan::SystemHealth& h) {
    // The fields follow the tooltip's order and are separated by " · "; the collector part is
    // empty when none is named.
    QString line =
        serial + QStringLiteral(": ") +
        (h.collector.isEmpty() ? QString()
                               : QStringLiteral("συλλέκτης ") + h.collector + QStringLiteral(" · ")) +
        verdictText(h) + QStringLiteral(" · τελευταία επικοινωνία ") + lastContact(h) +
        QStringLiteral(" · βήματα χωρίς απάντηση ") + QString::number(h.failedSteps) +
        QStringLiteral(" · σελίδες προς λήψη: ") + pagesText(h);
    if (!h.lastDatabaseError.isEmpty())
        line += QStringLiteral(" · σφάλμα βάσης: ") + h.lastDatabaseError;
    return line;
}

} // namespace app
