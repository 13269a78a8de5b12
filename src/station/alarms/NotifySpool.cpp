/*
 * Keeps the messages to be sent without the database, and the state of a raised database alarm, in
 * memory, and rewrites a JSON file after every change. The constructor loads the file once. add()
 * queues messages that are due at once, due() picks those whose next try has come and that are not
 * being sent, and record() counts an attempt, then reschedules the message through alarms::NextTry
 * or drops it. A mutex guards the public methods, and save() runs while it is held.
 */
#include "station/alarms/NotifySpool.h"

#include "station/Logging.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>

namespace station::notify {

namespace {

// Times are written in UTC with milliseconds and a literal Z. timeOf reads the same format and
// marks the result as UTC, so comparing it with now is not shifted by the local zone.
const QString Utc = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'");

QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Utc);
}

QDateTime timeOf(const QJsonValue& v) {
    QDateTime t = QDateTime::fromString(v.toString(), Utc);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// JSON holds text, so the payload bytes are stored as UTF-8 text and turned back with toUtf8 in
// outgoing(). The next try is stored beside the message.
QJsonObject json(const Outgoing& m, const QDateTime& nextTry) {
    return {{QStringLiteral("key"), m.key},
            {QStringLiteral("channel"), m.channel},
            {QStringLiteral("created"), timeText(m.created)},
            {QStringLiteral("attempts"), m.attempts},
            {QStringLiteral("nextTry"), timeText(nextTry)},
            {QStringLiteral("name"), m.name},
            {QStringLiteral("address"), m.address},
            {QStringLiteral("secret"), m.secret},
            {QStringLiteral("subject"), m.subject},
            {QStringLiteral("text"), m.text},
            {QStringLiteral("html"), m.html},
            {QStringLiteral("payload"), QString::fromUtf8(m.payload)}};
}

// Missing fields read as empty strings or zero attempts; the constructor then drops entries that
// have no key or an unreadable creation time.
Outgoing outgoing(const QJsonObject& o) {
    Outgoing m;
    const auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
    m.key = text("key");
    m.channel = text("channel");
    m.created = timeOf(o.value(QStringLiteral("created")));
    m.attempts = o.value(QStringLiteral("attempts")).toInt();
    m.name = text("name");
    m.address = text("address");
    m.secret = text("secret");
    m.subject = text("subject");
    m.text = text("text");
    m.html = text("html");
    m.payload = text("payload").toUtf8();
    return m;
}

} // namespace

NotifySpool::NotifySpool(QString path)
    : path_(std::move(path)) {
    QFile file(path_);
    // With no path or no readable file the spool starts empty; content that is not a JSON object
    // also yields no alarm and no messages.
    if (path_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    if (const QJsonObject r = all.value(QStringLiteral("databaseAlarm")).toObject(); !r.isEmpty()) {
        Raised raised{timeOf(r.value(QStringLiteral("since"))), {}};
        for (const QJsonValue& id : r.value(QStringLiteral("told")).toArray())
            raised.told.append(id.toInteger());
        // A raised alarm whose since time cannot be read is ignored.
        if (raised.since.isValid())
            raised_ = raised;
    }
    for (const QJsonValue& v : all.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e{outgoing(o), timeOf(o.value(QStringLiteral("nextTry")))};
        if (!e.message.key.isEmpty() && e.message.created.isValid())
            entries_.append(e);
    }
    if (!entries_.isEmpty())
        qCInfo(lcStationAlarms).noquote() << "messages waiting in" << path_ << ":" << entries_.size();
}

std::optional<NotifySpool::Raised> NotifySpool::raised() const {
    QMutexLocker lock(&mutex_);
    return raised_;
}

void NotifySpool::setRaised(const std::optional<Raised>& raised) {
    QMutexLocker lock(&mutex_);
    raised_ = raised;
    save();
}

// Each new message is due at once, since its next try equals now, and the file is rewritten before
// the lock is released.
void NotifySpool::add(const QList<Outgoing>& messages, const QDateTime& now) {
    QMutexLocker lock(&mutex_);
    for (const Outgoing& m : messages)
        entries_.append({m, now});
    save();
}

QList<Outgoing> NotifySpool::due(const QDateTime& now, const QSet<QString>& busy) const {
    QMutexLocker lock(&mutex_);
    QList<Outgoing> out;
    for (const Entry& e : entries_) {
        // busy holds the keys of messages being sent, so a message still in flight is not handed
        // out a second time.
        if (e.nextTry <= now && !busy.contains(e.message.key))
            out.append(e.message);
    }
    return out;
}

void NotifySpool::record(const Outgoing& message, const Outcome& outcome, const QDateTime& now,
                         const alarms::DeliveryTimes& times) {
    QMutexLocker lock(&mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.message.key == message.key; });
    // An outcome for a message no longer in the spool, such as one recorded twice, changes
    // nothing.
    if (it == entries_.end())
        return;
    const int attempts = it->message.attempts + 1;
    // A sent or final outcome ends the entry. Otherwise NextTry gets the creation time and the new
    // attempt count, and when it returns no time the message is given up and removed as well.
    const std::optional<QDateTime> next = outcome.sent || outcome.final
                                              ? std::nullopt
                                              : alarms::NextTry(it->message.created, attempts, now, times);
    if (outcome.sent)
        qCInfo(lcStationAlarms).noquote()
            << "sent without the database:" << message.channel << message.name << message.key;
    else
        qCWarning(lcStationAlarms).noquote() << "not sent without the database:" << message.channel
                                             << message.name << outcome.error << (next ? "" : "(given up)");
    if (next) {
        it->message.attempts = attempts;
        it->nextTry = *next;
    } else {
        entries_.erase(it);
    }
    save();
}

qsizetype NotifySpool::size() const {
    QMutexLocker lock(&mutex_);
    return entries_.size();
}

// Expects mutex_ to be held by the caller. When there is nothing to keep, the file is deleted
// rather than written empty.
void NotifySpool::save() {
    if (path_.isEmpty())
        return;
    if (entries_.isEmpty() && !raised_) {
        QFile::remove(path_);
        return;
    }
    QJsonArray messages;
    for (const Entry& e : entries_)
        messages.append(json(e.message, e.nextTry));
    QJsonObject all{{QStringLiteral("messages"), messages}};
    if (raised_) {
        QJsonArray told;
        for (qint64 id : raised_->told)
            told.append(id);
        all.insert(
            QStringLiteral("databaseAlarm"),
            QJsonObject{{QStringLiteral("since"), timeText(raised_->since)}, {QStringLiteral("told"), told}});
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous spool whole; the failure is only logged.
    QSaveFile file(path_);
    // The webhooks' secrets are in it: the owner alone reads it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(QJsonDocument(all).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        qCWarning(lcStationAlarms).noquote() << "the messages waiting without the database are not kept in"
                                             << path_ << ":" << file.errorString();
}

} // namespace station::notify
