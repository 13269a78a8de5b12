/*
 * Turns a journal entry's event name and JSON details into words: the event's own words, plus an
 * acknowledgement's note, a shelving's end time and reason, or a notice's recipient, channel and
 * error.
 */
#include "alarms/JournalWords.h"

#include "alarms/AlarmWords.h"

#include <QDateTime>
#include <QStringList>

namespace alarms {

namespace {

QString textOf(const QJsonObject& details, const char* name) {
    const QJsonValue v = details.value(QLatin1String(name));
    // A number comes back as its integer digits, so 3 reads "3"; anything else, a missing field
    // included, gives an empty string.
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toInteger()) : QString();
}

// A recipient, the channel after it, and what went wrong: "Μαρία (email): 421 busy".
QString notice(const QJsonObject& details) {
    QString who = textOf(details, "recipient");
    if (const QString channel = textOf(details, "channel"); !channel.isEmpty())
        who += who.isEmpty() ? channel : QStringLiteral(" (%1)").arg(channel);
    const QString error = textOf(details, "error");
    return error.isEmpty() ? who : who.isEmpty() ? error : who + QStringLiteral(": ") + error;
}

} // namespace

JournalWords DescribeJournal(const QString& e, const QJsonObject& details) {
    JournalWords w{EventWords(e), {}};
    if (e == event::Ack) {
        w.note = textOf(details, "note");
    } else if (e == event::Shelved) {
        // An "until" that does not parse leaves the words bare, and the reason is still taken.
        const QDateTime until = QDateTime::fromString(textOf(details, "until"), Qt::ISODate);
        if (until.isValid())
            w.what += QStringLiteral(" έως ") + until.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        w.note = textOf(details, "reason");
    } else if (e == event::Notified || e == event::NotifyFailed) {
        w.note = notice(details);
    }
    return w;
}

} // namespace alarms
