/*
 * Turns the codes the shared tables keep into Greek operator texts. sensorLabel is the building
 * block that faultText and eventWords reuse. eventWords fills the parts of an event in one of
 * three branches chosen by source, then joins only the parts that are not empty into one line.
 */
#include "db/RowTexts.h"

namespace db {

QString sensorLabel(int number, const QString& name) {
    // A name of only spaces counts as no name, so (4, "  ") gives "Αισθητήρας 4".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Αισθητήρας %1").arg(number)
                             : QStringLiteral("%1. %2").arg(number).arg(trimmed);
}

QString faultText(int type, const QString& info, const QString& sensorName) {
    bool ok = false;
    // When info is not a whole number, ok stays false. A sensor fault then shows info as it
    // stands, and a system fault reaches the default case through -1, for example info "x" gives
    // "Βλάβη συστήματος x".
    const int number = info.toInt(&ok);
    if (type == 1)
        return QStringLiteral("Βλάβη αισθητήρα: %1").arg(ok ? sensorLabel(number, sensorName) : info);
    // Any type other than 1, not only 0, is read as a system fault.
    switch (ok ? number : -1) {
    case 2:
        return QStringLiteral("Βλάβη συστήματος 2: η μνήμη καταγραφών δεν μπορεί να διαβαστεί");
    case 4:
        return QStringLiteral("Βλάβη συστήματος 4: το ρολόι του συστήματος δεν είναι έγκυρο");
    default:
        return QStringLiteral("Βλάβη συστήματος %1").arg(info);
    }
}

QString sensorEventText(int type) {
    // Every type other than 1 reads as back within limits, including unexpected codes.
    return type == 1 ? QStringLiteral("Εκτός ορίων") : QStringLiteral("Επιστροφή εντός ορίων");
}

QString powerEventText(int condition) {
    return QStringLiteral("Συμβάν τροφοδοσίας, κωδικός κατάστασης %1").arg(condition);
}

EventWords eventWords(const LoggedEventRow& row, const QString& sensorName) {
    EventWords w;
    if (row.source >= 1 && row.source <= 20) {
        w.source = sensorLabel(row.source, sensorName);
        // A NULL condition converts to 0 and so reads as back within limits.
        w.what = sensorEventText(row.condition.toInt());
        if (!row.value.isNull())
            w.value = valueText(row.value, sensorTypeOf(row.sensorType));
    } else if (row.source == 21) {
        // The mains condition byte is kept as the logger gives it; its bits are not defined here.
        w.source = QStringLiteral("Τροφοδοσία");
        w.what = QStringLiteral("Μεταβολή κατάστασης τροφοδοσίας");
        w.info = row.condition.isNull() ? QStringLiteral("κωδικός κατάστασης: —")
                                        : QStringLiteral("κωδικός κατάστασης: %1").arg(row.condition.toInt());
    } else {
        w.source = QStringLiteral("Σύστημα");
        // Sources of 0, below 0 or above 25 land here too, shown with their number as an unknown
        // origin.
        w.what = row.source >= 22 && row.source <= 25
                     ? QStringLiteral("Συμβάν συστήματος, είδος %1").arg(row.source)
                     : QStringLiteral("Άγνωστη προέλευση %1").arg(row.source);
        w.info = row.info.isEmpty() ? QStringLiteral("πληροφορία: κενή")
                                    : QStringLiteral("πληροφορία: %1").arg(row.info);
    }
    // Sensor 4 named "ΘΑΛΑΜΟΣ", condition 1, value 25.4 and type 0 give "4. ΘΑΛΑΜΟΣ: Εκτός ορίων,
    // 25,4 °C". Source 22 with info "3;1" gives "Σύστημα: Συμβάν συστήματος, είδος 22 (πληροφορία:
    // 3;1)".
    w.text = w.source + QStringLiteral(": ") + w.what;
    if (!w.value.isEmpty())
        w.text += QStringLiteral(", ") + w.value;
    if (!w.info.isEmpty())
        w.text += QStringLiteral(" (") + w.info + u')';
    return w;
}

QString requestReplyText(int reply) {
    switch (reply) {
    case 1:
        return QStringLiteral("Η εντολή εκτελέστηκε.");
    case 2:
        return QStringLiteral("Το σύστημα αρνήθηκε την εντολή (λάθος κωδικός;).");
    case 3:
        return QStringLiteral("Το σύστημα δεν είναι προσβάσιμο.");
    case 4:
        return QStringLiteral("Το σύστημα είναι απασχολημένο (προγραμματισμός από το πληκτρολόγιό του).");
    case 5:
        return QStringLiteral("Απρόσμενη απάντηση από το σύστημα.");
    case 6:
        return QStringLiteral("Ο διακομιστής δεν αναγνώρισε την αίτηση.");
    default:
        // A reply outside 1..6 keeps its number in the text.
        return QStringLiteral("Άγνωστη απάντηση %1.").arg(reply);
    }
}

} // namespace db
