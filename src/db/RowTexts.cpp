#include "db/RowTexts.h"

#include <QVariant>

namespace db {

namespace {

QString number(const QVariant& value) {
    // One decimal, as the loggers measure (tenths), with the decimal point operators read.
    return value.isNull() ? QStringLiteral("-") : QString::number(value.toDouble(), 'f', 1);
}

} // namespace

QString faultText(int type, const QString& info) {
    if (type == 1)
        return QStringLiteral("Βλάβη αισθητήρα %1").arg(info);
    bool ok = false;
    const int bit = info.toInt(&ok);
    switch (ok ? bit : -1) {
    case 2:
        return QStringLiteral("Βλάβη συστήματος 2: η μνήμη καταγραφών δεν μπορεί να διαβαστεί");
    case 4:
        return QStringLiteral("Βλάβη συστήματος 4: το ρολόι του συστήματος δεν είναι έγκυρο");
    default:
        return QStringLiteral("Βλάβη συστήματος %1").arg(info);
    }
}

QString sensorEventText(int type) {
    return type == 1 ? QStringLiteral("Είσοδος σε συναγερμό") : QStringLiteral("Έξοδος από συναγερμό");
}

QString powerEventText(int condition) {
    return QStringLiteral("Μεταβολή τροφοδοσίας (κατάσταση %1)").arg(condition);
}

QString eventLogText(int source, const QVariant& value, const QVariant& condition, const QString& info) {
    if (source >= 1 && source <= 20) {
        return condition.toInt() == 1
                   ? QStringLiteral("Αισθητήρας %1: συναγερμός, τιμή %2").arg(source).arg(number(value))
                   : QStringLiteral("Αισθητήρας %1: επιστροφή σε κανονική τιμή, τιμή %2")
                         .arg(source)
                         .arg(number(value));
    }
    const QString listed =
        info.isEmpty() ? QStringLiteral("καμία") : info.split(u';').join(QStringLiteral(", "));
    switch (source) {
    case 21:
        return QStringLiteral("Κατάσταση συστήματος: %1").arg(condition.isNull() ? -1 : condition.toInt());
    case 22:
        return QStringLiteral("Αισθητήρες σε βλάβη: %1").arg(listed);
    case 23:
        return QStringLiteral("Βλάβες συστήματος: %1").arg(listed);
    case 24:
        return QStringLiteral("Συμβάν συστήματος: %1").arg(info);
    case 25:
        return QStringLiteral("Ενέργεια στο σύστημα: %1").arg(info);
    default:
        return QStringLiteral("Άγνωστο συμβάν (προέλευση %1)").arg(source);
    }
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
        return QStringLiteral("Άγνωστη απάντηση %1.").arg(reply);
    }
}

} // namespace db
